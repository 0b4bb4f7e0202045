/*
 * Keeps one positional sound per part, hung on the entity's node, and the table of selection
 * states that parts share by cookie. construct fills a pooled part and takes its buffer from the
 * Desc; with an audio set the buffer waits for select_sound. The static calls go from a handle
 * through with_part to the part, and a fading stop only marks it, leaving update to end the sound.
 * teardown gives a share back without freeing the state, which is left to release_shared or the
 * destructor.
 */
#include "Engine/Game/g_EntityPart_Sound3D.h"

#include "Core/core_StringUtil.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "visual3d/v3_Scene.h"

namespace game {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void Sound3DPartDesc::da_describe(da::TypeDesc& d)
{
  d.set_base(&PartBaseDesc::da_desc);
  d.add_string32("audio_set", DA_OFFSET(Sound3DPartDesc, audio_set), "", "", "AudioBufferSet resource-name");
  d.add_string32("audio_set_cookie", DA_OFFSET(Sound3DPartDesc, audio_set_cookie), "");
  d.add_string32("rc_name", DA_OFFSET(Sound3DPartDesc, rc_name), "", "", "AudioBuffer resource name");
  d.add_string256("rc_name_list", DA_OFFSET(Sound3DPartDesc, rc_name_list), "", "",
                  "AudioBuffer resource-name list, comma-separated");
  d.add_bool("auto_play", DA_OFFSET(Sound3DPartDesc, auto_play), 0, "",
             "if TRUE, sound is played right after part/entity spawned");
  d.add_bool("is_looped", DA_OFFSET(Sound3DPartDesc, is_looped), 0);
  d.add_bool("is_static", DA_OFFSET(Sound3DPartDesc, is_static), 0, "", "if TRUE, 3d-sound velocity is never changed");
  d.add_float("initial_volume", DA_OFFSET(Sound3DPartDesc, initial_volume), da::float_default(1.0f));
  d.add_float("min_distance", DA_OFFSET(Sound3DPartDesc, min_distance), da::float_default(1.0f));
  d.add_float("max_distance", DA_OFFSET(Sound3DPartDesc, max_distance), da::float_default(2000.0f));
}
#pragma GCC diagnostic pop

DA_DESCRIBE_TYPE(Sound3DPartDesc, "part_Sound3D", "game.EntityPart.Sound3D.Desc")

uint32_t split_sound_names(const char* list, char* buf, size_t buf_size, char** names)
{
  uint32_t n = 0;
  StringUtil::tokenize(list, ",;", buf, buf_size, SoundNameListMax, names, &n);
  return n;
}

namespace EntityPart {

namespace {
constexpr float FadeThreshold = 0.000001f;

bool play_sound(Sound3DPart& p, float fade_in)
{
  p.sound._looped = p.looped;
  if (fade_in > FadeThreshold) p.sound.fade_in(fade_in);
  return p.sound.play();
}
} // namespace

Sound3D::Sound3D() : PartClassImpl("Sound3D") {}

Sound3D::~Sound3D()
{
  // The shared states go with the class at exit, whoever still points at them.
  auto* slots = _cookies.slots();
  for (uint32_t i = 0; slots && i < _cookies.slot_count(); ++i)
    if (slots[i].key) AudioBufferSet::destroy_state(slots[i].value.state);
}

Sound3D* Sound3D::get_class()
{
  static Sound3D the_class;
  return &the_class;
}

// Finds or makes the state for the Desc's cookie; p.set_handle must be set already. Null with
// foreign true means the cookie belongs to another set and the caller makes an own state; null
// with foreign false means that no state could be had.
AudioBufferSet::State* Sound3D::shared_selection(const Sound3DPartDesc& d, Sound3DPart& p, bool* foreign)
{
  *foreign = false;
  const uint32_t key = d.audio_set_cookie.hash();
  TASSERT_MSG(key != 0, "key != 0");
  if (auto* e = _cookies.find(key)) {
    // A state fits only the set it was made for: picking from another set would index past its end.
    if (e->value.set_handle != p.set_handle) {
      Log::error("game", "audio-set cookie \"%s\" belongs to another audio-set than \"%s\", the part gets a selection of its own\n",
                 d.audio_set_cookie.c_str(), d.audio_set.c_str());
      *foreign = true;
      return nullptr;
    }
    // The count and p.cookie change together, because teardown gives the share back through
    // p.cookie. Two parts with one cookie make users 2; after both are gone it is 0 and the entry
    // stays for the next part.
    ++e->value.users;
    p.cookie = key;
    return e->value.state;
  }
  const AudioBufferSet* set = AudioBufferSet::from_handle(p.set_handle);
  if (!set) return nullptr;
  AudioBufferSet::State* s = AudioBufferSet::create_state(*set);
  set->reset_state(s);
  if (_cookies.insert(key, SharedSelection{s, p.set_handle, 1}) == HashTab<SharedSelection>::NoEntry) {
    AudioBufferSet::destroy_state(s);
    return nullptr;
  }
  p.cookie = key;
  return s;
}

// The first filled source wins: audio_set, then rc_name_list, then rc_name. The set handle is
// resolved before shared_selection, which compares it with the cookie's.
void Sound3D::construct(Sound3DPart& p, const Sound3DPartDesc& d, const PartContext& ctx)
{
  // The entry may be reused: nothing of an earlier part survives, above all not a freed selection.
  p.set_handle = 0;
  p.cookie = 0;
  p.selection = nullptr;
  p.flags = 0;
  a_Sound3D& s = p.sound;
  s._flags = uint8_t(s._flags & ~(a_Sound3D::FlagFadeIn | a_Sound3D::FlagMoved));
  s._fade_in_time = 0.0f;
  bool has_set = false;
  if (!d.audio_set.empty()) {
    p.set_handle = AudioBufferSet::find_set_handle(d.audio_set.c_str());
    const AudioBufferSet* set = AudioBufferSet::from_handle(p.set_handle);
    has_set = set != nullptr;
    bool foreign = false;
    if (!d.audio_set_cookie.empty()) p.selection = shared_selection(d, p, &foreign);
    if (set && (d.audio_set_cookie.empty() || foreign)) {
      // No cookie, or a cookie of another set: a state of the part's own.
      p.selection = AudioBufferSet::create_state(*set);
      p.flags = uint8_t(p.flags | Sound3DPart::FlagOwnsSelection);
    }
    // No buffer yet: select_sound chooses one.
    s.set_buffer("");
  } else if (!d.rc_name_list.empty()) {
    TASSERT_MSG(d.rc_name.empty(), "desc->rc_name.is_empty()");
    char buf[256];
    char* names[SoundNameListMax];
    const uint32_t n = split_sound_names(d.rc_name_list.c_str(), buf, sizeof buf, names);
    // rand is asked only when there are names. With n = 0 the index 0 fails the test against n
    // below, so the unfilled names array is not read.
    const int32_t i = n ? _names_random.rand(int32_t(n)) : 0;
    s.set_buffer(i >= 0 && uint32_t(i) < n ? names[i] : "");
  } else {
    s.set_buffer(d.rc_name.c_str());
  }
  s.set_local_xform(Matrix4());
  s._looped = d.is_looped;
  s.set_static(d.is_static);
  // The sound's own distances, not the node's drawing distance of the same name.
  s._min_distance = d.min_distance;
  s._max_distance = d.max_distance;
  if (ctx.entity_node) ctx.entity_node->attach(&s);
  if (ctx.scene) ctx.scene->add(&s);
  p.looped = d.is_looped;
  // Started on the sound itself, not through play_sound, so _looped has to be set above. A part
  // whose set was found has no buffer yet and waits for select_sound.
  if (d.auto_play && !has_set) s.play();
  s.set_volume(d.initial_volume);
  s.set_pitch(1.0f);
}

void Sound3D::teardown(Sound3DPart& p, Handle, viz3::Scene* scene)
{
  // A part never has both a state of its own and a cookie. Flags and cookie must be read before
  // they are cleared below.
  if (p.owns_selection()) AudioBufferSet::destroy_state(p.selection);
  else if (p.cookie)
    if (auto* e = _cookies.find(p.cookie)) --e->value.users;
  p.selection = nullptr;
  p.cookie = 0;
  p.flags = 0;
  p.sound.stop();
  detach_part_node(&p.sound);
  if (scene) scene->remove(&p.sound);
}

void Sound3D::update(float)
{
  // Only parts marked by a fading stop are looked at. One still fading is left for a later call,
  // one faded out is stopped, and one that ended by itself just loses its mark.
  for_each_live([](Handle, Sound3DPart* p) {
    if (!p->stopping()) return;
    if (p->sound.is_playing()) {
      if (!p->sound.is_faded_out()) return;
      p->sound.stop();
    }
    p->flags = uint8_t(p->flags & ~Sound3DPart::FlagStopping);
  });
}

void Sound3D::release_shared()
{
  // Users are summed over the whole table first, so either every state is freed or none.
  uint32_t held = 0;
  auto* slots = _cookies.slots();
  for (uint32_t i = 0; slots && i < _cookies.slot_count(); ++i)
    if (slots[i].key) held += slots[i].value.users;
  if (held) {
    Log::warning("game", "Sound3D: shared selections not released, %u part(s) still use them\n", held);
    return;
  }
  for (uint32_t i = 0; slots && i < _cookies.slot_count(); ++i) {
    if (!slots[i].key) continue;
    AudioBufferSet::destroy_state(slots[i].value.state);
    // The loop goes on with the same slots pointer and index, so it relies on remove_entry leaving
    // the other entries where they are.
    _cookies.remove_entry(i);
  }
}

bool Sound3D::play(Handle part, float fade_in)
{
  return get_class()->with_part(part, false, [fade_in](Sound3DPart& p) { return play_sound(p, fade_in); });
}

void Sound3D::ensure_playing(Handle part, float fade_in)
{
  get_class()->with_part(part, 0, [fade_in](Sound3DPart& p) {
    if (!p.sound.is_playing()) {
      play_sound(p, fade_in);
    } else if (p.stopping()) {
      p.sound.fade_in(fade_in);
      // With the mark left set, update could still stop the sound that was just brought back.
      p.flags = uint8_t(p.flags & ~Sound3DPart::FlagStopping);
    }
    return 0;
  });
}

// With fade_out 0.5 the fade starts and update stops the sound once it has faded out; with 0 it
// stops here. A mark left by an earlier fading stop is then cleared by the next update.
void Sound3D::stop(Handle part, float fade_out)
{
  get_class()->with_part(part, 0, [fade_out](Sound3DPart& p) {
    if (!p.sound.is_playing()) return 0;
    if (fade_out > FadeThreshold) {
      p.sound.fade_out(fade_out);
      p.flags = uint8_t(p.flags | Sound3DPart::FlagStopping);
    } else {
      p.sound.stop();
    }
    return 0;
  });
}

void Sound3D::set_volume(Handle part, float volume)
{
  get_class()->with_part(part, 0, [volume](Sound3DPart& p) {
    p.sound.set_volume(volume);
    return 0;
  });
}

void Sound3D::set_pitch(Handle part, float pitch)
{
  get_class()->with_part(part, 0, [pitch](Sound3DPart& p) {
    p.sound.set_pitch(pitch);
    return 0;
  });
}

void Sound3D::select_sound(Handle part, const FixedName* semantic)
{
  get_class()->with_part(part, 0, [semantic](Sound3DPart& p) {
    const AudioBufferSet* set = AudioBufferSet::from_handle(p.set_handle);
    TASSERT_MSG(set && p.selection, "inst->_audio");
    if (!set || !p.selection || !semantic) return 0;
    // The pick goes through p.selection, so parts that share a cookie draw on one state.
    const char* name = set->pick(p.selection, semantic->hash(), semantic->c_str());
    p.sound.set_buffer(name ? name : "");
    return 0;
  });
}

a_Sound3D* Sound3D::sound(Handle part)
{
  // The pointer leads into the part itself and must not be kept beyond the part's life.
  return get_class()->with_part(part, static_cast<a_Sound3D*>(nullptr), [](Sound3DPart& p) { return &p.sound; });
}

AudioBufferSet::State* Sound3D::selection(Handle part)
{
  return get_class()->with_part(part, static_cast<AudioBufferSet::State*>(nullptr),
                                [](Sound3DPart& p) { return p.selection; });
}

} // namespace EntityPart
} // namespace game
