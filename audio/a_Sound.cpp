/*
 * Plays sounds at the listener through a process-wide registry with two lists: the sound objects,
 * and the play records that tie an id to one of them. A play takes a free record or adds one,
 * looks up the buffer and calls start, which borrows a source from the pool. update_all then has
 * to run regularly: it follows the listener, ends sounds that ran out or are too quiet, restarts
 * suspended loops, advances fades and frees the records of ended plays.
 */
#include "audio/a_Sound.h"

#include "Core/core_Array.h"
#include "Core/core_HString.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "audio/audio_AudioBuffer.h"
#include "audio/audio_AudioSource.h"
#include "audio/audio_AudioSourceManager.h"
#include "audio/audio_AudioSystem.h"

namespace a_sound {

constexpr const char* Channel = "Sound";
constexpr uint8_t FadingOut = 1;

// The constructor enters a sound in the first list, while the second holds those made by play.
// last_listener is the position given to the latest update_all; start places a source there.
struct Registry {
  Array<a_Sound*> sounds{&mem::tmp_mem()};
  Array<a_Sound::Instance> instances{&mem::tmp_mem()};
  uint32_t id_counter = 0;
  Vector3 last_listener{0.0f, 0.0f, 0.0f};
};

Registry& registry()
{
  // Kept for the whole process: sounds may be destroyed late in the shutdown.
  static Registry* r = new Registry;
  return *r;
}

// FreeId marks an unused record, so it must not be given out: after 0xFFFFFFFE the sum is
// 0xFFFFFFFF, which is skipped, and the next id is 0.
uint32_t next_id()
{
  Registry& r = registry();
  uint32_t id = r.id_counter + 1;
  if (id == a_Sound::FreeId) ++id;
  r.id_counter = id;
  return id;
}

} // namespace a_sound

a_Sound::a_Sound()
{
  a_Sound* self = this;
  a_sound::registry().sounds.add(1, &self);
}

a_Sound::~a_Sound()
{
  Array<a_Sound*>& list = a_sound::registry().sounds;
  for (uint32_t i = 0; i < list.count(); ++i) {
    if (list[i] == this) {
      list.remove(i);
      break;
    }
  }
}

const HString& a_Sound::type_name() const
{
  static const HString name("Sound");
  return name;
}

// OpenAL refuses to change the buffer of a playing source, so the stop comes before the detach.
// _state is left alone: the caller sets it, as only it knows whether the sound is stopped,
// finished or suspended.
void a_Sound::give_back_source()
{
  if (!_source) return;
  _source->stop();
  bool detached = _source->detach_buffer();
  TASSERT_MSG(detached, "_source->detach_buffer()");
  AudioSourceManager::instance().release(_source);
  _source = nullptr;
}

bool a_Sound::start()
{
  if (!AudioBuffer::from_handle(_buffer)) return false;
  if (!_source) {
    AudioSource* s = AudioSourceManager::instance().reserve();
    // The state stays as it was, so a Suspended loop that finds no source here tries again in the
    // next update.
    if (!s) return false;
    s->set_gain_group(AudioSource::GroupEffects);
    if (!s->attach_buffer_handle(_buffer)) {
      AudioSourceManager::instance().release(s);
      _state = Stopped;
      return false;
    }
    _source = s;
  } else if (_source->is_playing()) {
    _source->stop();
  }
  if (!_source->has_buffer()) return false;

  _source->set_max_distance(1000.0f);
  _source->set_position(a_sound::registry().last_listener);
  _source->set_min_gain(0.0f);
  _source->set_max_gain(1.0f);
  // With a rolloff factor of 0 distance does not weaken the sound in OpenAL.
  _source->set_rolloff_factor(0.0f);
  _source->set_pitch(_pitch);
  _source->set_looping((_flags & FlagLooped) != 0);

  if (!_source->play()) {
    give_back_source();
    _state = Stopped;
    return false;
  }
  _state = Playing;
  // The channel gains are what the sound is heard at, and decide when it is too quiet to keep; the
  // source gets the unscaled play volume, as its gain group applies master x effects itself (handing
  // it the scaled gains would scale twice).
  float heard = AudioSystem::get_master_volume() * AudioSystem::get_sfx_volume() * _volume;
  _gain_left = heard;
  _gain_right = heard;
  _source->set_group_gain_pair(_volume * _play_gain, _volume * _play_gain);
  return true;
}

uint32_t a_Sound::play(const PlayRequest& request)
{
  a_sound::Registry& r = a_sound::registry();
  a_Sound* sound = nullptr;
  uint32_t id = 0;
  for (Instance& rec : r.instances) {
    if (rec.id != FreeId) continue;
    rec.id = id = a_sound::next_id();
    // A sound that ran out in the middle of a fade leaves this bit set in its freed record; kept,
    // it would fade the new play out with the old times.
    rec.flags = uint8_t(rec.flags & ~a_sound::FadingOut);
    rec.fade_gain = request.volume;
    sound = rec.sound;
    break;
  }
  if (!sound) {
    sound = new a_Sound;
    Instance rec{sound, a_sound::next_id(), 0, 0.0f, 0.0f, request.volume};
    id = rec.id;
    r.instances.add(1, &rec);
  }

  if (sound->_source) {
    sound->give_back_source();
    sound->_state = Stopped;
  }
  sound->_gain_left = sound->_gain_right = sound->_pitch = 1.0f;

  sound->_buffer = request.name ? AudioSystem::find_buffer(request.name) : AudioSystem::find_buffer_by_id(request.name_hash);
  AudioBuffer* b = AudioBuffer::from_handle(sound->_buffer);
  // Only a warning, and the sound still plays: OpenAL gives mono buffers a position in space,
  // while stereo ones go to the speakers as they are.
  if (b && b->channels() != 2) {
    if (request.name)
      Log::warning(a_sound::Channel, "invalid channel-count in \"%s\" (%u), must be stereo\n", request.name, b->channels());
    else
      Log::warning(a_sound::Channel, "invalid channel-count in \"%08X\" (%u), must be stereo\n", request.name_hash,
                   b->channels());
  }
  // The sound is then still Stopped or Finished and holds no source, so the next update frees the
  // record and the returned id ends there.
  if (!b) return id;

  // The bits differ: bit 0 of the request becomes FlagLooped, bit 1, in the sound.
  if (request.flags & 1) sound->_flags = uint8_t(sound->_flags | FlagLooped);
  else sound->_flags = uint8_t(sound->_flags & ~FlagLooped);
  if (sound->_source) sound->_source->set_looping((sound->_flags & FlagLooped) != 0);
  sound->_pitch = request.pitch;
  sound->_play_gain = request.volume;
  sound->start();
  if (sound->_source) sound->_source->set_group_gain(request.volume);
  return id;
}

void a_Sound::stop(uint32_t id, float fade)
{
  if (id == FreeId) return;
  for (Instance& rec : a_sound::registry().instances) {
    if (rec.id != id) continue;
    if (fade > 1e-6f) {
      // update_all carries out the fade, counting in the unit of its dt. It starts from the full
      // play volume, so a second stop with a fade begins it anew.
      rec.flags = uint8_t(rec.flags | a_sound::FadingOut);
      rec.fade_duration = fade;
      rec.fade_elapsed = 0.0f;
    } else if (rec.sound && rec.sound->_source) {
      rec.sound->give_back_source();
      rec.sound->_state = Stopped;
    }
    return;
  }
}

// The sounds come before the records, so a play that finishes in the first loop has its record
// freed by the second in the same call.
void a_Sound::update_all(float dt, const Vector3& listener)
{
  a_sound::Registry& r = a_sound::registry();
  for (uint32_t i = 0; i < r.sounds.count(); ++i) {
    a_Sound* s = r.sounds[i];
    if (s->_source) s->_source->set_position(listener);
    if (s->_state == Suspended) {
      Vector3 d = s->get_world_xform().translation() - r.last_listener;
      if (d.length() < s->_max_distance) s->start();
    }
    if (s->_state != Playing) continue;
    // The gains were computed at the start: master 0.1 and effects 0.05 give 0.005, and the sound
    // ends here. A loop becomes Suspended and reads the volumes again when it restarts.
    bool ended = !s->_source || !s->_source->is_playing() || (s->_gain_left < 0.01f && s->_gain_right < 0.01f);
    if (!ended) continue;
    s->give_back_source();
    s->_state = (s->_flags & FlagLooped) ? Suspended : Finished;
    break;  // the sounds behind it wait for the next update
  }

  for (Instance& rec : r.instances) {
    if (rec.id == FreeId) continue;
    a_Sound* s = rec.sound;
    if (rec.flags & a_sound::FadingOut) {
      rec.fade_elapsed += dt;
      if (rec.fade_elapsed < rec.fade_duration) {
        // With a duration of 2 and a volume of 0.8, an elapsed time of 0.5 gives 0.75 * 0.8 = 0.6.
        if (s->_source) s->_source->set_group_gain((1.0f - rec.fade_elapsed / rec.fade_duration) * rec.fade_gain);
      } else {
        if (s->_source) {
          s->give_back_source();
          s->_state = Stopped;
        }
        // With the bit cleared, the test below frees the record in this same pass.
        rec.flags = uint8_t(rec.flags & ~a_sound::FadingOut);
      }
    }
    // A stopped sound that holds no source will never sound again under this id: its record goes back
    // to the free pool with the finished ones, or a long session would grow the table by every stop.
    if (s->_state == Finished || (s->_state == Stopped && !s->_source && !(rec.flags & a_sound::FadingOut)))
      rec.id = FreeId;
  }
  // Set last: the distance test and the restarts above work with the position of the previous
  // call.
  r.last_listener = listener;
}

void a_Sound::clear_all()
{
  a_sound::Registry& r = a_sound::registry();
  // The destructor takes the sound out of the other list, so this loop over the records is not
  // disturbed.
  for (Instance& rec : r.instances) {
    delete rec.sound;
    rec.sound = nullptr;
  }
  r.instances.clear();
}

uint32_t a_Sound::instance_count() { return a_sound::registry().instances.count(); }

// Null past the end. The pointer leads into the table, so do not keep it over a play or clear_all;
// a later play may also reuse the record under another id.
const a_Sound::Instance* a_Sound::instance_at(uint32_t i)
{
  a_sound::Registry& r = a_sound::registry();
  return i < r.instances.count() ? &r.instances[i] : nullptr;
}

// An ended play is no longer found once update_all has freed its record.
const a_Sound::Instance* a_Sound::find_instance(uint32_t id)
{
  if (id == FreeId) return nullptr;
  for (const Instance& rec : a_sound::registry().instances)
    if (rec.id == id) return &rec;
  return nullptr;
}

uint32_t a_Sound::sound_count() { return a_sound::registry().sounds.count(); }

void a_Sound::set_id_counter(uint32_t value) { a_sound::registry().id_counter = value; }
