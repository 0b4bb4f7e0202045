/*
 * Keeps the variant names of one object's sounds per semantic and picks one of them at random on
 * request. load builds the entries from a record; each entry points at strings got from _names and
 * owns only its variants array, which unload frees. A State from create_state runs parallel to the
 * entries by index, so it fits only a set with the same entry count. pick finds the entry by key,
 * draws from the generator at the same index and notes the draw there.
 */
#include "audio/audio_AudioBufferSet.h"

#include "Core/core_HString.h"
#include "Core/core_HandleTable.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "audio/audio_AudioBuffer.h"
#include "resources/rc_ResourceCache.h"

namespace audio_buffer_set {

constexpr const char* Channel = "AudioBufferSet";

ResourcePool<AudioBufferSet>*& pool()
{
  static ResourcePool<AudioBufferSet>* p = nullptr;
  return p;
}

uint32_t bytes_left(const io::InStream& s) { return s.size() > s.tell() ? s.size() - s.tell() : 0; }

} // namespace audio_buffer_set

AudioBufferSet::AudioBufferSet(const char* name) : Resource(name)
{
  _handle = HandleTable::global().add(this, AudioBuffer::HandleType);
}

AudioBufferSet::~AudioBufferSet()
{
  unload();
  _names.clear();
  if (_handle) HandleTable::global().remove(_handle);
}

bool AudioBufferSet::unload()
{
  for (Entry& e : _audio) mem::std_mem().free(e.variants);
  _audio.clear();
  return true;
}

bool AudioBufferSet::load(io::InStream& s)
{
  using namespace audio_buffer_set;
  ResourceHeader h;
  if (!read_resource_header(s, *this, Channel, Version, &h)) return false;
  // Only a bad header leaves the old entries in place; from here on a failed load leaves the set
  // without entries.
  unload();
  if (!_names.read(s)) return false;
  if (bytes_left(s) < 4) {
    Log::error(Channel, "\"%s\": entry count cut short\n", _name.c_str());
    return false;
  }
  // The product below is formed in 64 bits: 357913942 entries of 12 bytes would wrap to 8 in 32
  // bits and pass.
  uint32_t n = s.read_uint32();
  // Each entry takes at least 12 bytes: a count that the record cannot hold is refused before any
  // storage is sized by it.
  if (uint64_t(n) * 12 > bytes_left(s)) {
    Log::error(Channel, "\"%s\": %u entries, %u bytes left\n", _name.c_str(), n, bytes_left(s));
    return false;
  }
  for (uint32_t i = 0; i < n; ++i) {
    // Variant lists use up bytes too: with 24 bytes left and n = 2, a first entry of 3 variants
    // takes 12 + 12, so the loop ends with one entry and load still succeeds.
    if (bytes_left(s) < 12) break;
    Entry e{};
    e.semantic = _names.get(s.read_uint32());
    e.key = s.read_uint32();
    e.variant_count = s.read_uint32();
    if (uint64_t(e.variant_count) * 4 > bytes_left(s)) {
      Log::error(Channel, "\"%s\": %u variants, %u bytes left\n", _name.c_str(), e.variant_count, bytes_left(s));
      unload();
      return false;
    }
    if (e.variant_count) {
      e.variants = static_cast<const char**>(mem::std_mem().alloc(sizeof(const char*) * e.variant_count));
      if (!e.variants) {
        unload();
        return false;
      }
      for (uint32_t v = 0; v < e.variant_count; ++v) e.variants[v] = _names.get(s.read_uint32());
    }
    _audio.add(1, &e);
  }
  return true;
}

void AudioBufferSet::dump(int)
{
  Log::print("%s:\n", _name.c_str());
  Log::print("  audio (%u) :\n", _audio.count());
  for (uint32_t i = 0; i < _audio.count(); ++i) {
    const Entry& e = _audio[i];
    Log::print("  [%u] \"%s\" (0x%08X) \n", i, e.semantic ? e.semantic : "", e.key);
    for (uint32_t v = 0; v < e.variant_count; ++v) Log::print("    \"%s\"\n", e.variants[v] ? e.variants[v] : "");
  }
}

uint32_t AudioBufferSet::find_set_handle(const char* name)
{
  Resource* r = ResourceCache::instance().get(FixedName("AudioBufferSet"), HString(name ? name : ""));
  return r ? static_cast<AudioBufferSet*>(r)->handle() : 0;
}

AudioBufferSet* AudioBufferSet::from_handle(uint32_t handle)
{
  return static_cast<AudioBufferSet*>(HandleTable::global().get(handle));
}

AudioBufferSet::State* AudioBufferSet::create_state(const AudioBufferSet& set)
{
  auto* s = new State;
  for (uint32_t i = 0; i < set._audio.count(); ++i) {
    Selection* sel = &s->audio[s->audio.add(1)];
    // A zero recent_count tells pick that nothing has been drawn yet.
    new (sel) Selection{};
  }
  return s;
}

void AudioBufferSet::destroy_state(State* s) { delete s; }

void AudioBufferSet::reset_state(State* s) const
{
  TASSERT_MSG(s && s->audio.count() == _audio.count(), "s->audio.count() == _audio.count()");
  if (!s) return;
  for (Selection& sel : s->audio) sel.generator.seed(Random::DefaultChanceSeed);
}

const char* AudioBufferSet::pick(State* s, uint32_t key, const char* semantic) const
{
  bool fits = s && s->audio.count() == _audio.count();
  TASSERT_MSG(fits, "s->audio.count() == _audio.count()");
  const char* found = nullptr;
  for (uint32_t i = 0; fits && i < _audio.count(); ++i) {
    const Entry& e = _audio[i];
    if (e.key != key) continue;
    if (e.variant_count == 0) break;
    Selection& sel = s->audio[i];
    int32_t n = int32_t(e.variant_count);
    int32_t index = sel.generator.rand(n);
    if (n > 1) {
      if (sel.recent_count) {
        auto recent = [&](int32_t x) {
          for (uint32_t r = 0; r < sel.recent_count; ++r)
            if (sel.recent[r] == x) return true;
          return false;
        };
        // The tries are capped because every variant may be recent: with n = 3 and recent 0, 1, 2
        // each draw is refused, and after 100 the last one stands. From n = 4 on, three slots
        // leave at least one variant free.
        for (int tries = 0; tries < 100 && recent(index); ++tries) index = sel.generator.rand(n);
        for (uint32_t r = 1; r < sel.recent_count; ++r) sel.recent[r - 1] = sel.recent[r];
        sel.recent[sel.recent_count - 1] = index;
      } else {
        sel.recent_count = n > 2 ? 3 : 2;
        // The first draw fills all slots in use, so a zeroed slot does not pass for a pick of
        // variant 0.
        for (uint32_t r = 0; r < sel.recent_count; ++r) sel.recent[r] = index;
      }
    }
    found = e.variants[index];
    break;
  }
  // A misfit state and an entry without variants end up here too, not just an unknown key.
  if (!found)
    Log::warning(audio_buffer_set::Channel, "requesting \"%s\" sound of unknown semantic \"%s\"\n", _name.c_str(),
               semantic ? semantic : "");
  return found;
}

void AudioBufferSet::register_class()
{
  auto*& p = audio_buffer_set::pool();
  if (!p) p = new ResourcePool<AudioBufferSet>("AudioBufferSet");
  ResourceCache::instance().register_class(p);
}

void AudioBufferSet::unregister_class()
{
  auto*& p = audio_buffer_set::pool();
  if (!p) return;
  // The cache lets go of the pool before it is deleted; the null then lets register_class make a
  // new one.
  ResourceCache::instance().unregister_class(p);
  delete p;
  p = nullptr;
}
