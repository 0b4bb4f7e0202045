/*
 * Loads named animations from parsed data files, keeps them in one global hash table, and plays
 * them into a flat array of values. A player takes an animation with set_data(), maps its channels
 * to value slots by name with bind(), starts them with rewind() and moves them with update(). It
 * keeps the animation's hash and generation and looks the object up again for each operation, so
 * one that was re-read or removed stops playing instead of being used with outdated channel
 * states. The table has to exist before anything can be cached or found.
 */
#include "animation/ani_GenericAnimation.h"

#include <cmath>
#include <cstring>

#include "Core/core_Hash.h"
#include "Core/da_Attribute.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/dbg_Log.h"
#include "Core/io_FileSystem.h"

namespace ani2 {

namespace {

constexpr const char* GenericLog = "ani2.GenericAnimation";
constexpr uint32_t GenericFileSlot = 3;

// A slot is free when anim is null.
struct GenericTableEntry {
  uint32_t key;
  GenericAnimation* anim;
};

GenericTableEntry* g_data_tab = nullptr;
// Shared by all animations, so each load attempt gets a new number whichever object it runs on.
uint32_t g_generic_generation = 0;

// Enters the animation; one that cannot be entered (a full table, a key already taken) is freed.
bool generic_table_enter(uint32_t key, GenericAnimation* anim, const char* what)
{
  // Key 0 is refused here just as find_hash() never finds it. The function owns anim from the call
  // on, so after a false answer the caller must not touch it.
  if (!g_data_tab || key == 0) {
    delete anim;
    return false;
  }
  // Linear probing from the key's low bits, wrapping from the last slot to slot 0. The mask acts
  // as a modulo only while TableSize is a power of two, and counting n ends the walk when the
  // table is full.
  for (uint32_t n = 0, i = key & (GenericAnimation::TableSize - 1); n < GenericAnimation::TableSize;
       ++n, i = (i + 1) & (GenericAnimation::TableSize - 1)) {
    GenericTableEntry& e = g_data_tab[i];
    if (e.key == key && e.anim) {
      Log::warning(GenericLog, "animation \"%s\" is already in the table, dropped\n", what);
      delete anim;
      return false;
    }
    if (!e.anim) {
      e.key = key;
      e.anim = anim;
      return true;
    }
  }
  Log::warning(GenericLog, "animation table full, \"%s\" dropped\n", what);
  delete anim;
  return false;
}

} // namespace

void GenericAnimation::create_table()
{
  // Calling this again drops the earlier table with its animations. The parentheses below zero
  // every entry, which marks all slots free.
  destroy_all();
  g_data_tab = new GenericTableEntry[TableSize]();
}

void GenericAnimation::destroy_all()
{
  if (!g_data_tab) return;
  for (uint32_t i = 0; i < TableSize; ++i) delete g_data_tab[i].anim;
  delete[] g_data_tab;
  g_data_tab = nullptr;
}

bool GenericAnimation::table_exists() { return g_data_tab != nullptr; }

uint32_t GenericAnimation::table_count()
{
  uint32_t n = 0;
  if (g_data_tab)
    for (uint32_t i = 0; i < TableSize; ++i) n += g_data_tab[i].anim ? 1 : 0;
  return n;
}

GenericAnimation* GenericAnimation::find_hash(uint32_t key)
{
  if (!g_data_tab || key == 0) return nullptr;
  for (uint32_t n = 0, i = key & (TableSize - 1); n < TableSize; ++n, i = (i + 1) & (TableSize - 1)) {
    const GenericTableEntry& e = g_data_tab[i];
    // A free slot ends the search: entries are never removed singly, so a key's probe path has no
    // gaps before it.
    if (!e.anim) return nullptr;
    if (e.key == key) return e.anim;
  }
  return nullptr;
}

// Every file matching the pattern loaded and entered under its name; with reread, one entered under that
// name already takes the file again instead, because players hold the entered object.
void GenericAnimation::cache_files(const char* pattern, bool reread)
{
  io::FileSystem* fs = io::get_file_system(GenericFileSlot);
  if (!pattern || !fs || !g_data_tab) return;
  io::PathList files(&mem::tmp_mem());
  fs->list_files(pattern, &files);
  for (const io::PathString& f : files) {
    const char* path = f.count() ? f.begin() : "";
    // The file is loaded into a new object first because the name it is entered under may come
    // from its uid attribute, known only after parsing.
    GenericAnimation* anim = new GenericAnimation;
    if (!anim->load(path)) {
      delete anim;
      continue;
    }
    if (GenericAnimation* old = reread ? find_hash(anim->_name.hash()) : nullptr) {
      delete anim;
      // The file is read a second time into the old object, so its address and table slot stay,
      // while its new generation tells players to call set_data() again.
      if (old->load(path)) Log::note(GenericLog, "re-read \"%s\" animation (%s)\n", old->_name.c_str(), path);
      continue;
    }
    Log::note(GenericLog, "cached \"%s\" animation (%s)\n", anim->_name.c_str(), path);
    generic_table_enter(anim->_name.hash(), anim, anim->_name.c_str());
  }
}

void GenericAnimation::cache_all(const char* pattern) { cache_files(pattern, false); }

void GenericAnimation::recache_all(const char* pattern) { cache_files(pattern, true); }

GenericAnimation* GenericAnimation::find(const char* name)
{
  if (!g_data_tab || !name) return nullptr;
  uint32_t key = calc_hash(name);
  if (GenericAnimation* a = find_hash(key)) return a;
  // On a miss the name itself serves as the file path. The result is entered under the hash of
  // that name, even if the file's uid gives it another one, so the same request hits the table
  // next time.
  GenericAnimation* anim = new GenericAnimation;
  if (!anim->load(name)) {
    delete anim;
    Log::note(GenericLog, "animation \"%s\" not found\n", name);
    return nullptr;
  }
  Log::note(GenericLog, "loaded \"%s\" animation\n", name);
  return generic_table_enter(key, anim, name) ? anim : nullptr;
}

void GenericAnimation::release()
{
  _channel.reset();
  _channel_name.reset();
  _channel_count = 0;
}

bool GenericAnimation::load(const char* path)
{
  release();
  // Taken before anything can fail, since release() has already dropped the channels that players'
  // states belong to.
  _generation = ++g_generic_generation;
  io::FileSystem* fs = io::get_file_system(GenericFileSlot);
  if (!path || !fs) return false;
  io::InStream* in = fs->open_read(path);
  if (!in) return false;
  DataTree tree;
  DataParser parser;
  bool parsed = parser.parse(*in, tree);
  // Closed before the result is tested, so a failed parse does not leave the stream open.
  fs->close(in);
  if (!parsed) return false;

  const DataNode* root = tree.get_node("/channel_set");
  if (!root) {
    Log::error(GenericLog, "invalid file-format \"%s\" (missing channel_set root-node)\n", path);
    return false;
  }
  Array<DataNode*> nodes(&mem::tmp_mem());
  root->find_children("channel", &nodes);
  if (!nodes.count()) {
    Log::error(GenericLog, "invalid file-format \"%s\" (no channel nodes)\n", path);
    return false;
  }
  // The path is the name unless the root has a string uid.
  _name.assign(path);
  if (const da::Attribute* uid = root->find_attribute("uid"))
    if (uid->type() == da::typeString) _name.assign(uid->get_string());

  uint32_t n = nodes.count();
  _channel.reset(new Channel[n]);
  _channel_name.reset(new FixedString<ShortNameLength>[n]);
  _channel_count = n;
  for (uint32_t i = 0; i < n; ++i) {
    const da::Attribute* name = nodes[i]->find_attribute("name");
    if (name && name->type() == da::typeString) _channel_name[i].assign(name->get_string());
    if (!_channel[i].load(nodes[i])) {
      Log::error(GenericLog, "failed to construct channel[%u], aborting %s loading\n", i, path);
      // One bad channel discards those already built, so the animation has all its channels or
      // none.
      release();
      return false;
    }
  }
  return true;
}

const GenericAnimation* GenericAnimationPlayer::current() const
{
  if (!_chan_count) return nullptr;
  const GenericAnimation* a = GenericAnimation::find_hash(_data_hash);
  // The generation catches a reload that happens to give the same channel count. A null answer
  // makes update() and rewind() return early, leaving the values as they were.
  if (!a || a->generation() != _generation || a->channel_count() != _chan_count) return nullptr;
  return a;
}

void GenericAnimationPlayer::reset()
{
  _chan.reset();
  _chan_count = 0;
  _data_hash = 0;
  _data_name = nullptr;
  _duration = 0.0f;
  _time = 0.0f;
  _generation = 0;
}

bool GenericAnimationPlayer::set_data(const char* name)
{
  reset();
  GenericAnimation* a = GenericAnimation::find(name);
  if (!a) return false;
  // Hashed from the requested name, the key find() looked it up by, so current() reaches the same
  // entry. The channel states are only created here; rewind() begins them.
  _data_hash = calc_hash(name);
  _data_name = &a->name();
  _generation = a->generation();
  _chan_count = a->channel_count();
  _chan.reset(new PlayState[_chan_count]);
  for (uint32_t i = 0; i < _chan_count; ++i) _chan[i].channel = i;
  return true;
}

bool GenericAnimationPlayer::bind(uint32_t count, const ParamBinding* bindings)
{
  const GenericAnimation* a = current();
  if (!a) return false;
  // All bindings are checked before any state changes, so a refusal keeps the previous binding.
  // The sum is 64-bit so that many bindings cannot wrap it below MaxSize.
  uint64_t total = 0;
  for (uint32_t b = 0; b < count; ++b) {
    if (bindings[b].count < 1 || bindings[b].count > 4) {
      Log::error(GenericLog, "binding [%u] \"%s\" asks for %u values (1 to 4), nothing bound\n", b,
                 bindings[b].name ? bindings[b].name : "", bindings[b].count);
      return false;
    }
    total += bindings[b].count;
  }
  if (total > MaxSize) {
    Log::error(GenericLog, "%u bound values, more than %u, nothing bound\n", unsigned(total), MaxSize);
    return false;
  }
  for (uint32_t b = 0; b < count; ++b) {
    // Slots must lie within the total of all counts. With bindings of 3 and 1 values the total is
    // 4: the single value may use slot 3, but the triple at slot 2 would end at 5 and is refused.
    if (uint64_t(bindings[b].slot) + bindings[b].count > total) {
      Log::error(GenericLog, "binding [%u] \"%s\" reaches slot %u of %u values, nothing bound\n", b,
                 bindings[b].name ? bindings[b].name : "", bindings[b].slot + bindings[b].count - 1, unsigned(total));
      return false;
    }
  }
  for (uint32_t i = 0; i < _chan_count; ++i) {
    PlayState& p = _chan[i];
    // A channel that no binding names keeps count 0 and writes nothing. If several bindings share
    // its name, the first one wins.
    p.count = 0;
    const char* cname = a->channel_name(p.channel);
    for (uint32_t b = 0; b < count; ++b) {
      if (!bindings[b].name || std::strcmp(bindings[b].name, cname) != 0) continue;
      p.slot = bindings[b].slot;
      p.count = bindings[b].count;
      std::memcpy(p.init, bindings[b].init, sizeof(p.init));
      // Only bound channels count towards the loop length.
      float d = a->channel(p.channel).get_duration();
      if (d > _duration) _duration = d;
      break;
    }
  }
  values.count = uint32_t(total);
  std::memset(values.value, 0, sizeof(values.value));
  // Every bound slot starts at its initial value, which stays there when the animation has no
  // channel of that name.
  for (uint32_t b = 0; b < count; ++b)
    for (uint32_t w = 0; w < bindings[b].count; ++w) values.value[bindings[b].slot + w] = bindings[b].init[w];
  return true;
}

void GenericAnimationPlayer::write_values(const GenericAnimation&, const PlayState& p)
{
  for (uint32_t w = 0; w < p.count; ++w)
    if (p.slot + w < values.count) values.value[p.slot + w] = p.state._value[w];
}

void GenericAnimationPlayer::rewind()
{
  const GenericAnimation* a = current();
  if (!a) return;
  for (uint32_t i = 0; i < _chan_count; ++i) {
    PlayState& p = _chan[i];
    a->channel(p.channel).begin(&p.state);
    write_values(*a, p);
  }
  _time = 0.0f;
}

void GenericAnimationPlayer::update(float dt)
{
  const GenericAnimation* a = current();
  if (!a) return;
  _time += dt;
  float step = dt;
  // A duration this short cannot be wrapped in meaningful steps: such a loop holds its end instead.
  if (looped() && _duration > 1e-6f && _time > _duration) {
    // Channels only move forward, so a wrap begins them again and advances by the time into the
    // new round. With a duration of 2, a time of 1.75 and dt 0.5, the sum 2.25 becomes 0.25. An
    // exact multiple such as 4 gives a rest of 0 and shows the end, not the start.
    float rest = std::fmod(_time, _duration);
    _time = rest > 0.0f ? rest : _duration;
    for (uint32_t i = 0; i < _chan_count; ++i) a->channel(_chan[i].channel).begin(&_chan[i].state);
    step = _time;
  }
  for (uint32_t i = 0; i < _chan_count; ++i) {
    PlayState& p = _chan[i];
    a->channel(p.channel).advance(step, &p.state);
    write_values(*a, p);
  }
}

} // namespace ani2
