/*
 * Drives one voice through an OpenAL source. Property accessors go through small helpers that
 * lock, clear the error, call and check. Two levels are kept apart: the gain scaled by the group
 * volume goes to AL_GAIN, while a fade goes to the gain of a direct low-pass filter, so neither
 * overwrites the other. generate_source() has to succeed before the accessors are used, and
 * step_fades() has to be called regularly for fades to move. Where locks nest, the order is the
 * list of sources, the OpenAL lock, then the list of fades.
 */
#include "audio/audio_AudioSourceAL.h"
#include "audio/audio_ALLock.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/efx.h>

#include <cmath>

#include "Core/core_Array.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/mt_CriticalSection.h"
#include "Core/mt_ScopedLock.h"
#include "Platform/os/os_Time.h"
#include "audio/audio_AudioBufferAL.h"
#include "audio/audio_Clamp.h"
#include "audio/audio_ErrorText.h"

namespace audio_source {

constexpr const char* Channel = "AudioSourceAL";

// True when the last call went through; otherwise logs the message with the error text.
bool source_ok(const char* message)
{
  // The error flag holds the first error since it was last read, so callers clear it before the
  // call they want judged. Reading it here clears it again.
  ALLock al_lock;
  ALenum err = alGetError();
  if (err == AL_NO_ERROR) return true;
  Log::error(Channel, message, al_error_text(err));
  return false;
}

// Sources with a fade to step or a faded level still to restore. The pointers are plain, so a
// source has to leave before it is destroyed; _fade_listed keeps it from being added twice.
struct FadeList {
  Array<AudioSourceAL*> sources{&mem::tmp_mem()};
  CriticalSection lock;
};

FadeList& fading()
{
  // The list is not destroyed at exit, so a source that goes late can still take its lock.
  static FadeList* list = new FadeList;
  return *list;
}

// Null gives 0, OpenAL's name for no buffer. The cast relies on the buffer being an AudioBufferAL.
ALuint buffer_name(AudioBuffer* b) { return b ? static_cast<AudioBufferAL*>(b)->al_buffer() : 0; }

} // namespace audio_source

#define TASSERT_VALID() TASSERT_MSG(is_valid(), "is_valid()")

AudioSourceAL::~AudioSourceAL()
{
  // Off the list before any of the object goes: a volume change would call into it half destroyed.
  unlist();
  ALLock al_lock;
  unlist_fade();
  // Only the filter is deleted here; the OpenAL source goes in release(), which zeroes _filter so
  // that it is not deleted twice.
  if (_filter) {
    alDeleteFilters(1, &_filter);
    alGetError();
  }
}

// Zero and the Released mark are turned away first, so OpenAL is asked only about a name that may
// be live.
bool AudioSourceAL::is_valid() const
{
  ALLock al_lock;
  return _al_source != 0 && _al_source != Released && alIsSource(_al_source);
}

bool AudioSourceAL::generate_source()
{
  using namespace audio_source;
  {
    // The OpenAL lock only round the source's making: the setters below take the list of sources first,
    // as a volume change on the game's thread does, and holding this one over them deadlocked the two.
    ALLock al_lock;
    // A second source made over a live one would overwrite the only copy of the first one's name.
    TASSERT_MSG(!is_valid(), "!is_valid()");
    alGetError();
    ALuint name = 0;
    alGenSources(1, &name);
    ALenum err = alGetError();
    if (err != AL_NO_ERROR) {
      Log::error(Channel, "failed to create source:\n%s\n", al_error_text(err));
      return false;
    }
    _al_source = name;
    if (!alIsSource(name)) {
      Log::error(Channel, "Failed to create valid source:\n%s\n", al_error_text(alGetError()));
      return false;
    }
    // The direct filter carries the fade; a plain low-pass with no high-frequency cut is a pure gain.
    alGenFilters(1, &_filter);
    // The filter is optional. Without it the source still plays and the fade state still advances,
    // but apply_fade_factor() sends nothing to OpenAL.
    if (alGetError() == AL_NO_ERROR) {
      alFilteri(_filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
      alFilterf(_filter, AL_LOWPASS_GAINHF, 1.0f);
      if (alGetError() != AL_NO_ERROR) {
        alDeleteFilters(1, &_filter);
        alGetError();
        _filter = 0;
      }
    } else {
      _filter = 0;
    }
    if (!_filter) Log::warning(Channel, "no direct filter for fades:\n%s\n", al_error_text(AL_INVALID_OPERATION));
    _fade = FadeNone;
    // Attaches the new filter at full level. It needs _al_source to be set already, for it does
    // nothing on an invalid source.
    apply_fade_factor(1.0f);
  }

  // From here on a refused value is only logged; the source still counts as made.
  set_position(Vector3());
  set_velocity(Vector3());
  set_direction(Vector3(0.0f, 1.0f, 0.0f));
  set_pitch(1.0f);
  // Goes through the base class so that the source starts at its group's present volume: with
  // master and effects volumes both 0.5, a request of 1 reaches OpenAL as 0.25.
  set_group_gain(1.0f);
  set_min_gain(0.0f);
  set_max_gain(1.0f);
  set_cone_outer_gain(0.0f);
  // A full circle for both angles puts every listener inside the inner cone, so the direction set
  // above does not change the level.
  set_cone_angles(360.0f, 360.0f);
  set_reference_distance(0.000001f);
  set_max_distance(1.0f);
  return true;
}

bool AudioSourceAL::release()
{
  using namespace audio_source;
  // Off the list of sources before the OpenAL lock, in the order a volume change takes them.
  unlist();
  ALLock al_lock;
  unlist_fade();
  alGetError();
  alDeleteSources(1, &_al_source);
  // The name is kept on failure, so release() can be tried again, but by now the source is off
  // both lists.
  if (!source_ok("failed to delete source:\n%s\n")) return false;
  // From now on is_valid() is false without asking OpenAL, which may give the same name to a later
  // source.
  _al_source = Released;
  _attached = 0;
  if (_filter) {
    alDeleteFilters(1, &_filter);
    alGetError();
    _filter = 0;
  }
  return true;
}

// Getters and setters of one float property.
namespace audio_source {

// The lock spans clearing, call and check, so an error from another thread's call cannot be taken
// for this one's. A failed read returns the fallback, not whatever v holds.
float get_f(ALuint src, ALenum what, float fallback, const char* message)
{
  ALLock al_lock;
  alGetError();
  ALfloat v = fallback;
  alGetSourcef(src, what, &v);
  return source_ok(message) ? v : fallback;
}

// OpenAL leaves the property as it was when it refuses a value, so false means that the old one
// still holds. Any clamping is up to the caller.
bool set_f(ALuint src, ALenum what, float v, const char* message)
{
  ALLock al_lock;
  alGetError();
  alSourcef(src, what, v);
  return source_ok(message);
}

// Undoes the flip made by set_v(): (1, 2, 3) is held by OpenAL as (1, 2, -3) and comes back as (1,
// 2, 3). A failure gives Vector3().
Vector3 get_v(ALuint src, ALenum what, const char* message)
{
  ALLock al_lock;
  alGetError();
  ALfloat x = 0.0f, y = 0.0f, z = 0.0f;
  alGetSource3f(src, what, &x, &y, &z);
  if (!source_ok(message)) return Vector3();
  return Vector3(x, y, -z);
}

bool set_v(ALuint src, ALenum what, const Vector3& v, const char* message)
{
  ALLock al_lock;
  alGetError();
  alSource3f(src, what, v.x, v.y, -v.z);
  return source_ok(message);
}

// Callers that read an enum pass 0 as the fallback, which matches none of their cases, so a failed
// read ends as unknown or not playing.
ALint get_i(ALuint src, ALenum what, ALint fallback, const char* message)
{
  ALLock al_lock;
  alGetError();
  ALint v = fallback;
  alGetSourcei(src, what, &v);
  return source_ok(message) ? v : fallback;
}

bool set_i(ALuint src, ALenum what, ALint v, const char* message)
{
  ALLock al_lock;
  alGetError();
  alSourcei(src, what, v);
  return source_ok(message);
}

} // namespace audio_source

float AudioSourceAL::pitch()
{
  TASSERT_VALID();
  return audio_clamp(audio_source::get_f(_al_source, AL_PITCH, 0.1f, "get pitch:\n%s\n"), 0.1f, 5.0f);
}

// Kept within 0.1 to 5, since OpenAL wants a pitch above zero: 0 is sent as 0.1 and 8 as 5.
bool AudioSourceAL::set_pitch(float pitch)
{
  TASSERT_VALID();
  return audio_source::set_f(_al_source, AL_PITCH, audio_clamp(pitch, 0.1f, 5.0f), "set pitch:\n%s\n");
}

// Reads back what set_gain() sent, so the group volume is included. A running fade is not, as it
// sits on the filter.
float AudioSourceAL::gain()
{
  TASSERT_VALID();
  return audio_clamp(audio_source::get_f(_al_source, AL_GAIN, 0.0f, "get gain:\n%s\n"), 0.0f, 1.0f);
}

float AudioSourceAL::min_gain()
{
  TASSERT_VALID();
  return audio_clamp(audio_source::get_f(_al_source, AL_MIN_GAIN, 0.0f, "get min gain:\n%s\n"), 0.0f, 1.0f);
}

bool AudioSourceAL::set_min_gain(float gain)
{
  TASSERT_VALID();
  return audio_source::set_f(_al_source, AL_MIN_GAIN, audio_clamp(gain, 0.0f, 1.0f), "set gain:\n%s\n");
}

float AudioSourceAL::max_gain()
{
  TASSERT_VALID();
  return audio_clamp(audio_source::get_f(_al_source, AL_MAX_GAIN, 0.0f, "get max gain:\n%s\n"), 0.0f, 1.0f);
}

bool AudioSourceAL::set_max_gain(float gain)
{
  TASSERT_VALID();
  return audio_source::set_f(_al_source, AL_MAX_GAIN, audio_clamp(gain, 0.0f, 1.0f), "set max gain:\n%s\n");
}

// The fallback equals the distance that generate_source() sets.
float AudioSourceAL::reference_distance()
{
  TASSERT_VALID();
  return audio_source::get_f(_al_source, AL_REFERENCE_DISTANCE, 0.000001f, "get min distance:\n%s\n");
}

// Limited to 0 to 2000: -5 is sent as 0 and 5000 as 2000.
bool AudioSourceAL::set_reference_distance(float distance)
{
  TASSERT_VALID();
  return audio_source::set_f(_al_source, AL_REFERENCE_DISTANCE, std::fabs(audio_clamp(distance, 0.0f, 2000.0f)),
                             "failed to set ref distance:\n%s\n");
}

float AudioSourceAL::max_distance()
{
  TASSERT_VALID();
  return audio_source::get_f(_al_source, AL_MAX_DISTANCE, 1.0f, "failed to get max distance:\n%s\n");
}

bool AudioSourceAL::set_max_distance(float distance)
{
  TASSERT_VALID();
  return audio_source::set_f(_al_source, AL_MAX_DISTANCE, std::fabs(audio_clamp(distance, 0.0f, 2000.0f)),
                             "failed to set max distance:\n%s\n");
}

Vector3 AudioSourceAL::position()
{
  TASSERT_VALID();
  return audio_source::get_v(_al_source, AL_POSITION, "failed to get source position:\n%s\n");
}

bool AudioSourceAL::set_position(const Vector3& p)
{
  TASSERT_VALID();
  return audio_source::set_v(_al_source, AL_POSITION, p, "failed to set source position:\n%s\n");
}

Vector3 AudioSourceAL::velocity()
{
  TASSERT_VALID();
  return audio_source::get_v(_al_source, AL_VELOCITY, "failed to get source velocity:\n%s\n");
}

bool AudioSourceAL::set_velocity(const Vector3& v)
{
  TASSERT_VALID();
  return audio_source::set_v(_al_source, AL_VELOCITY, v, "failed to set source velocity:\n%s\n");
}

Vector3 AudioSourceAL::direction()
{
  TASSERT_VALID();
  return audio_source::get_v(_al_source, AL_DIRECTION, "failed to get source direction:\n%s\n");
}

// To OpenAL a zero vector means a source without direction, for which the cone settings do not
// count.
bool AudioSourceAL::set_direction(const Vector3& d)
{
  TASSERT_VALID();
  return audio_source::set_v(_al_source, AL_DIRECTION, d, "failed to set source direction:\n%s\n");
}

float AudioSourceAL::rolloff_factor()
{
  TASSERT_VALID();
  return audio_source::get_f(_al_source, AL_ROLLOFF_FACTOR, 1.0f, "failed to rolloff factor:\n%s\n");
}

// Not clamped: OpenAL refuses a negative factor, which is logged and returned as false.
bool AudioSourceAL::set_rolloff_factor(float factor)
{
  TASSERT_VALID();
  return audio_source::set_f(_al_source, AL_ROLLOFF_FACTOR, factor, "failed to set rolloff factor:\n%s\n");
}

bool AudioSourceAL::cone_angles(float* inner, float* outer)
{
  // Held over both reads, so the two angles belong together.
  ALLock al_lock;
  TASSERT_VALID();
  alGetError();
  ALfloat in = 0.0f, out = 0.0f;
  alGetSourcef(_al_source, AL_CONE_INNER_ANGLE, &in);
  bool ok = audio_source::source_ok("failed to get inside angle:\n%s\n");
  alGetSourcef(_al_source, AL_CONE_OUTER_ANGLE, &out);
  // The check stands before ok so that it runs even when the first read failed; otherwise the
  // second error would go unlogged.
  ok = audio_source::source_ok("failed to get outside angle:\n%s\n") && ok;
  // Written on failure too: an angle that could not be read comes out as 0.
  if (inner) *inner = audio_clamp(in, 0.0f, 360.0f);
  if (outer) *outer = audio_clamp(out, 0.0f, 360.0f);
  return ok;
}

bool AudioSourceAL::set_cone_angles(float inner, float outer)
{
  TASSERT_VALID();
  // If the inner angle is refused the outer one is not sent.
  return audio_source::set_f(_al_source, AL_CONE_INNER_ANGLE, inner, "failed to set inside angle:\n%s\n") &&
         audio_source::set_f(_al_source, AL_CONE_OUTER_ANGLE, outer, "failed to set outside angle:\n%s\n");
}

float AudioSourceAL::cone_outer_gain()
{
  TASSERT_VALID();
  return audio_source::get_f(_al_source, AL_CONE_OUTER_GAIN, 0.0f, "failed to outside gain:\n%s\n");
}

bool AudioSourceAL::set_cone_outer_gain(float gain)
{
  TASSERT_VALID();
  return audio_source::set_f(_al_source, AL_CONE_OUTER_GAIN, audio_clamp(gain, 0.0f, 1.0f),
                             "failed to set cone outside gain:\n%s\n");
}

bool AudioSourceAL::set_looping(bool on)
{
  return audio_source::set_i(_al_source, AL_LOOPING, on ? AL_TRUE : AL_FALSE, "failed to set loop:\n%s\n");
}

// AL_TRUE is 1; a failed read counts as not looping.
bool AudioSourceAL::looping()
{
  return audio_source::get_i(_al_source, AL_LOOPING, 0, "failed to get loop:\n%s\n") == 1;
}

// OpenAL settles the type when a buffer is attached or queued; until then it is undetermined and
// comes out as TypeUnknown.
uint32_t AudioSourceAL::source_type()
{
  switch (audio_source::get_i(_al_source, AL_SOURCE_TYPE, 0, "failed to get source type:\n%s\n")) {
  case AL_STATIC: return TypeStatic;
  case AL_STREAMING: return TypeStreaming;
  default: return TypeUnknown;
  }
}

uint32_t AudioSourceAL::state()
{
  switch (audio_source::get_i(_al_source, AL_SOURCE_STATE, 0, "failed to get source state:\n%s\n")) {
  case AL_INITIAL: return StateInitial;
  case AL_PLAYING: return StatePlaying;
  case AL_STOPPED: return StateStopped;
  case AL_PAUSED: return StatePaused;
  default: return StateUnknown;
  }
}

// A paused source is not playing, and a failed read also gives false.
bool AudioSourceAL::is_playing()
{
  TASSERT_VALID();
  return audio_source::get_i(_al_source, AL_SOURCE_STATE, 0, "faild to get is_plaing:\n%s\n") == AL_PLAYING;
}

bool AudioSourceAL::play()
{
  ALLock al_lock;
  TASSERT_VALID();
  // OpenAL restarts a source from its beginning when it is played while already playing, so a
  // repeated call stops here.
  if (is_playing()) return true;
  alGetError();
  alSourcePlay(_al_source);
  return audio_source::source_ok("failed to play source:\n%s\n");
}

// Fades run by the clock, so one already started goes on while the source is paused.
bool AudioSourceAL::pause()
{
  ALLock al_lock;
  TASSERT_VALID();
  alGetError();
  alSourcePause(_al_source);
  return audio_source::source_ok("failed to pause source:\n%s\n");
}

bool AudioSourceAL::stop()
{
  ALLock al_lock;
  TASSERT_VALID();
  alGetError();
  alSourceStop(_al_source);
  bool ok = audio_source::source_ok("failed to stop source:\n%s\n");
  // After the stop, so that the return to full level is not heard. It runs even if the stop
  // failed.
  reset_fade();
  return ok;
}

// Puts the source in the initial state, not the stopped one, so step_fades() does not reset its
// fade.
bool AudioSourceAL::rewind()
{
  ALLock al_lock;
  TASSERT_VALID();
  alGetError();
  alSourceRewind(_al_source);
  return audio_source::source_ok("failed to rewind source:\n%s\n");
}

bool AudioSourceAL::attach_buffer_handle(uint32_t handle) { return attach_buffer(AudioBuffer::from_handle(handle)); }

bool AudioSourceAL::attach_buffer(AudioBuffer* buffer)
{
  TASSERT_VALID();
  TASSERT_MSG(buffer, "buffer");
  if (!buffer) return false;
  // Clears _attached as well, so if the new buffer is then refused the flag rightly says there is
  // none. OpenAL refuses a change of buffer while the source is playing or paused.
  if (_attached) detach_buffer();
  if (!audio_source::set_i(_al_source, AL_BUFFER, ALint(audio_source::buffer_name(buffer)),
                           "failed to get attached buffer with source:\n%s\n"))
    return false;
  _attached = 1;
  return true;
}

// Setting buffer 0 lets go of a single buffer or a whole queue. The flag is cleared whether or not
// OpenAL agrees.
bool AudioSourceAL::detach_buffer()
{
  TASSERT_VALID();
  _attached = 0;
  return audio_source::set_i(_al_source, AL_BUFFER, 0, "failed to detach buffer(s) from a source:\n%s\n");
}

// Counts the whole queue, including buffers already played. processed_buffers() gives the part
// that can be taken off.
uint32_t AudioSourceAL::queued_buffers()
{
  return uint32_t(audio_source::get_i(_al_source, AL_BUFFERS_QUEUED, 0,
                                      "failed to get queued buffers attached with source:\n%s\n"));
}

uint32_t AudioSourceAL::processed_buffers()
{
  return uint32_t(audio_source::get_i(_al_source, AL_BUFFERS_PROCESSED, 0,
                                      "failed to get queued processed attached with source:\n%s\n"));
}

bool AudioSourceAL::queue_buffer_handle(uint32_t handle) { return queue_buffer(AudioBuffer::from_handle(handle)); }

// Queuing makes the source a streaming one for OpenAL. _attached stays as it is, for it tracks
// only attach_buffer().
bool AudioSourceAL::queue_buffer(AudioBuffer* buffer)
{
  ALLock al_lock;
  TASSERT_VALID();
  TASSERT_MSG(buffer, "buffer");
  if (!buffer) return false;
  ALuint name = audio_source::buffer_name(buffer);
  alGetError();
  alSourceQueueBuffers(_al_source, 1, &name);
  return audio_source::source_ok("source failed to equeue buffer:\n%s\n");
}

bool AudioSourceAL::unqueue_buffer_handle(uint32_t handle)
{
  ALLock al_lock;
  TASSERT_VALID();
  AudioBuffer* b = AudioBuffer::from_handle(handle);
  TASSERT_MSG(b, "buffer");
  if (!b) return false;
  ALuint name = audio_source::buffer_name(b);
  alGetError();
  alSourceUnqueueBuffers(_al_source, 1, &name);
  return audio_source::source_ok("failed to unqueue buffer with source:\n%s\n");
}

bool AudioSourceAL::unqueue_buffer(AudioBuffer* buffer)
{
  ALLock al_lock;
  TASSERT_VALID();
  TASSERT_MSG(buffer, "buffer");
  if (!buffer) return false;
  ALuint name = audio_source::buffer_name(buffer);
  alGetError();
  // OpenAL removes the oldest processed buffer and writes its name into this variable, so buffers
  // have to be unqueued in the order they were queued. With none processed the call fails.
  alSourceUnqueueBuffers(_al_source, 1, &name);
  ALenum err = alGetError();
  if (err == AL_NO_ERROR) return true;
  Log::error(audio_source::Channel, "failed to unqueue buffer with source %i :\n%s\n", int(name), al_error_text(err));
  return false;
}

// Only processed buffers come off, and errors for the others are dropped, so true does not prove
// an empty queue. Stopping the source first marks its whole queue as processed.
bool AudioSourceAL::unqueue_all()
{
  ALLock al_lock;
  uint32_t n = queued_buffers();
  for (uint32_t i = 0; i < n; ++i) {
    ALuint name = 0;
    alGetError();
    alSourceUnqueueBuffers(_al_source, 1, &name);
    alGetError();
  }
  return true;
}

// Leaves the requested gains alone, so a level set directly here lasts only until the next volume
// change sends the group gains again.
bool AudioSourceAL::set_gain(float gain)
{
  TASSERT_VALID();
  return audio_source::set_f(_al_source, AL_GAIN, audio_clamp(gain, 0.0f, 1.0f), "set gain:\n%s\n");
}

bool AudioSourceAL::set_gain_pair(float a, float b) { return set_gain(a > b ? a : b); }

// On a source that is not playing, OpenAL keeps the offset for the next play.
bool AudioSourceAL::set_sample_offset(int32_t offset)
{
  TASSERT_VALID();
  return audio_source::set_i(_al_source, AL_SAMPLE_OFFSET, offset, "failed to set (samples) source offset :\n%s\n");
}

int32_t AudioSourceAL::sample_offset()
{
  TASSERT_VALID();
  return audio_source::get_i(_al_source, AL_SAMPLE_OFFSET, 0, "failed to get (samples) source offset :\n%s\n");
}

void AudioSourceAL::dump()
{
  Log::print("  [AudioSource]:\n");
  // Checked first because the getters below assert a valid source.
  if (!is_valid()) {
    Log::print("    Invalid AudioSource.");
    return;
  }
  float inner = 0.0f, outer = 0.0f;
  cone_angles(&inner, &outer);
  Vector3 p = position(), d = direction(), v = velocity();
  Log::print("    playing            = %s\n", is_playing() ? "true" : "false");
  Log::print("    max_gain           = %f\n", double(max_gain()));
  Log::print("    min_gain           = %f\n", double(min_gain()));
  Log::print("    ref_distance       = %f\n", double(reference_distance()));
  Log::print("    max_distance       = %f\n", double(max_distance()));
  Log::print("    rolloff            = %f\n", double(rolloff_factor()));
  Log::print("    inside cone angle  = %f\n", double(inner));
  Log::print("    outside cone angle = %f\n", double(outer));
  Log::print("    outside gain       = %f\n", double(cone_outer_gain()));
  Log::print("    loop               = %s\n", looping() ? "sustain loop" : "no");
  Log::print("    position           = (%f,%f,%f)\n", double(p.x), double(p.y), double(p.z));
  Log::print("    direction          = (%f,%f,%f)\n", double(d.x), double(d.y), double(d.z));
  Log::print("    velocity           = (%f,%f,%f)\n", double(v.x), double(v.y), double(v.z));
  switch (source_type()) {
  case TypeStatic:
    Log::print("    type = Static\n");
    Log::print("    attached buffer = %s\n", _attached ? "yes" : "no");
    break;
  case TypeStreaming:
    Log::print("    type = Stream\n");
    Log::print("    queue attached  = %u\n", queued_buffers());
    Log::print("    queue processed = %u\n", processed_buffers());
    break;
  default: Log::print("    type = Unknown\n"); break;
  }
}

// Fades.

float AudioSourceAL::ramp_factor(uint64_t now) const
{
  // With no ramp the level is the target: 1 after reset_fade(), 0 after a finished fade-out.
  if (_fade == FadeNone || _fade_length == 0) return _fade_target;
  const os::Clock& c = os::clock();
  // A start later than now counts as no time passed; the unsigned difference would wrap and end
  // the fade at once.
  uint64_t elapsed_ticks = now > _fade_begin ? now - _fade_begin : 0;
  // Clock ticks become samples at FadeRate, the unit of _fade_length.
  double samples = double(elapsed_ticks) * FadeRate / double(c.frequency());
  double t = samples / double(_fade_length);
  if (t > 1.0) t = 1.0;
  // A fade-out taken over at 0.75 stands at 0.375 halfway through, and t stops at 1 so the level
  // cannot overshoot.
  return float(_fade_start + (_fade_target - _fade_start) * t);
}

void AudioSourceAL::apply_fade_factor(float f)
{
  ALLock al_lock;
  // Noted even when nothing can be sent, since reset_fade() compares it to decide whether there is
  // a level to restore.
  _fade_factor = f;
  if (!_filter || !is_valid()) return;
  alGetError();
  alFilterf(_filter, AL_LOWPASS_GAIN, f);
  // A source copies its filter's settings when the filter is set, so it is set again after each change.
  alSourcei(_al_source, AL_DIRECT_FILTER, ALint(_filter));
  audio_source::source_ok("failed to set fade:\n%s\n");
}

void AudioSourceAL::unlist_fade()
{
  if (!_fade_listed) return;
  audio_source::FadeList& l = audio_source::fading();
  // step_fades() gets here through reset_fade() with this lock already held, so the lock has to
  // allow re-entry by the same thread.
  ScopedLock<CriticalSection> hold(l.lock);
  for (uint32_t i = 0; i < l.sources.count(); ++i) {
    if (l.sources[i] == this) {
      l.sources.remove(i);
      break;
    }
  }
  _fade_listed = false;
}

void AudioSourceAL::start_fade(FadeKind kind, float start, float seconds)
{
  _fade = kind;
  _fade_start = start;
  _fade_target = kind == FadeIn ? 1.0f : 0.0f;
  // Zero or negative seconds give length 0, and so does a time shorter than one sample.
  _fade_length = seconds > 0.0f ? uint64_t(double(seconds) * FadeRate) : 0;
  _fade_begin = os::clock().ticks();
  if (_fade_length == 0) _fade = FadeNone;  // nothing to ramp: straight to the target
  apply_fade_factor(_fade == FadeNone ? _fade_target : _fade_start);
  // An immediate fade is listed too: a fade-out of 0 seconds leaves the level at 0, and
  // step_fades() has to see the source stop to bring it back.
  if (!_fade_listed) {
    audio_source::FadeList& l = audio_source::fading();
    ScopedLock<CriticalSection> hold(l.lock);
    AudioSourceAL* self = this;
    l.sources.add(1, &self);
    _fade_listed = true;
  }
}

void AudioSourceAL::fade_in(float seconds)
{
  // A repeated call does not restart the running ramp or change its length.
  if (_fade == FadeIn) return;
  // Taking over a running fade-out starts where it stands, so the level never jumps.
  float start = _fade == FadeOut ? ramp_factor(os::clock().ticks()) : 0.0f;
  start_fade(FadeIn, start, seconds);
}

void AudioSourceAL::fade_out(float seconds)
{
  if (_fade == FadeOut) return;
  // A fade-in that has reached 0.4 turns round at 0.4; with no fade running the ramp starts from
  // full level.
  float start = _fade == FadeIn ? ramp_factor(os::clock().ticks()) : 1.0f;
  start_fade(FadeOut, start, seconds);
}

// Also true when no fade was started, and after reset_fade() has cut one short.
bool AudioSourceAL::fade_finished() { return _fade == FadeNone; }

void AudioSourceAL::reset_fade()
{
  _fade = FadeNone;
  _fade_start = _fade_target = 1.0f;
  _fade_length = 0;
  // Skips the OpenAL calls when the level is already full.
  if (_fade_factor != 1.0f) apply_fade_factor(1.0f);
  unlist_fade();
}

// Moves the listed fades on to the present moment, with one clock reading shared by all of them.
// The OpenAL lock is taken before the list's, as in stop() and release(); the other order could
// deadlock with them.
void AudioSourceAL::step_fades()
{
  ALLock al_lock;
  audio_source::FadeList& l = audio_source::fading();
  uint64_t now = os::clock().ticks();
  ScopedLock<CriticalSection> hold(l.lock);
  // Walks backwards because reset_fade() removes the current entry; the entries still to come keep
  // their places.
  for (uint32_t i = l.sources.count(); i-- > 0;) {
    AudioSourceAL* s = l.sources[i];
    // Preset so that a failed query does not pass for a stopped source.
    ALint st = AL_INITIAL;
    alGetSourcei(s->_al_source, AL_SOURCE_STATE, &st);
    alGetError();
    if (st == AL_STOPPED) {
      // OpenAL stopped it (the sound ran out): a stopped source is back at full level.
      s->reset_fade();
      continue;
    }
    // A finished fade-out stays listed at level 0 and waits here for its source to stop.
    if (s->_fade == FadeNone) continue;
    float f = s->ramp_factor(now);
    uint64_t elapsed = now > s->_fade_begin ? now - s->_fade_begin : 0;
    if (double(elapsed) * FadeRate / double(os::clock().frequency()) >= double(s->_fade_length)) {
      // An exact comparison works, as the target is assigned as exactly 0 or 1. A finished fade-in
      // needs no more steps and leaves the list.
      if (s->_fade_target == 1.0f) {
        s->reset_fade();
        continue;
      }
      // The end of a fade-out makes fade_finished() true but does not stop the source; it plays on
      // silently until its owner stops it or the sound runs out.
      s->_fade = FadeNone;
      f = s->_fade_target;
    }
    s->apply_fade_factor(f);
  }
}
