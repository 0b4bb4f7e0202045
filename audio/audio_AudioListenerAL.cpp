/*
 * Reads and writes the OpenAL listener's gain, position, velocity and orientation. Calls follow
 * one pattern: take the OpenAL lock, clear the old error, make the call, then check the error
 * before the lock goes. Vectors have z negated on the way in and out, so the program's front of
 * (0, 0, 1) is OpenAL's (0, 0, -1). Since the values live in the context, one must be current
 * before these methods are used.
 */
#include "audio/audio_AudioListenerAL.h"
#include "audio/audio_ALLock.h"

#include <AL/al.h>

#include "Core/dbg_Log.h"
#include "audio/audio_Clamp.h"
#include "audio/audio_ErrorText.h"

namespace audio_listener {

constexpr const char* Channel = "AudioListenerAL";

// True when the last call went through; otherwise logs the message with the error text.
bool listener_ok(const char* message)
{
  // Callers already hold this lock, so it has to allow a second entry by the same thread. Reading
  // the error also clears it, and the message needs one %s for the text.
  ALLock al_lock;
  ALenum err = alGetError();
  if (err == AL_NO_ERROR) return true;
  Log::error(Channel, message, al_error_text(err));
  return false;
}

} // namespace audio_listener

// A failed read is logged and gives 0, the value g starts with.
float AudioListenerAL::gain()
{
  ALLock al_lock;
  alGetError();
  ALfloat g = 0.0f;
  alGetListenerf(AL_GAIN, &g);
  audio_listener::listener_ok("Failed to get listener gain:\n%s\n");
  return audio_clamp(g, 0.0f, 1.0f);
}

bool AudioListenerAL::set_gain(float gain)
{
  ALLock al_lock;
  alGetError();
  alListenerf(AL_GAIN, audio_clamp(gain, 0.0f, 1.0f));
  ALenum err = alGetError();
  if (err == AL_NO_ERROR) return true;
  Log::error(audio_listener::Channel, "set gain failed:\n%i\n", int(err));
  return false;
}

Vector3 AudioListenerAL::position()
{
  ALLock al_lock;
  alGetError();
  ALfloat v[3] = {0.0f, 0.0f, 0.0f};
  alGetListenerfv(AL_POSITION, v);
  // A failure gives Vector3(), so only the log tells it from a real position.
  if (!audio_listener::listener_ok("Failed to get listener position :\n%s\n")) return Vector3();
  return Vector3(v[0], v[1], -v[2]);
}

bool AudioListenerAL::set_position(const Vector3& p)
{
  ALLock al_lock;
  alGetError();
  const ALfloat v[3] = {p.x, p.y, -p.z};
  alListenerfv(AL_POSITION, v);
  return audio_listener::listener_ok("Failde to set pos:\n%s\n");
}

Vector3 AudioListenerAL::velocity()
{
  ALLock al_lock;
  alGetError();
  ALfloat x = 0.0f, y = 0.0f, z = 0.0f;
  alGetListener3f(AL_VELOCITY, &x, &y, &z);
  if (!audio_listener::listener_ok("Failed to get velocity:\n%s\n")) return Vector3();
  return Vector3(x, y, -z);
}

bool AudioListenerAL::set_velocity(const Vector3& v)
{
  ALLock al_lock;
  alGetError();
  alListener3f(AL_VELOCITY, v.x, v.y, -v.z);
  return audio_listener::listener_ok("Failed to set velocity:\n%s\n");
}

// OpenAL keeps six floats, front then up. Either pointer may be null, and on failure neither
// target is written.
bool AudioListenerAL::orientation(Vector3* at, Vector3* up)
{
  ALLock al_lock;
  alGetError();
  ALfloat v[6] = {};
  alGetListenerfv(AL_ORIENTATION, v);
  if (!audio_listener::listener_ok("Failed to get orientation:\n%s\n")) return false;
  if (at) *at = Vector3(v[0], v[1], -v[2]);
  if (up) *up = Vector3(v[3], v[4], -v[5]);
  return true;
}

bool AudioListenerAL::set_orientation(const Vector3& at, const Vector3& up)
{
  ALLock al_lock;
  alGetError();
  const ALfloat v[6] = {at.x, at.y, -at.z, up.x, up.y, -up.z};
  alListenerfv(AL_ORIENTATION, v);
  return audio_listener::listener_ok("Failed to set orientation:\n%s\n");
}

void AudioListenerAL::dump()
{
  if (!is_valid()) return;
  Vector3 p = position(), v = velocity(), at, up;
  orientation(&at, &up);
  Log::print("  [AudioListener]:\n");
  Log::print("    position           = %f,%f,%f\n", double(p.x), double(p.y), double(p.z));
  Log::print("    velocity           = %f,%f,%f\n", double(v.x), double(v.y), double(v.z));
  Log::print("    orientation front  = %f,%f,%f\n", double(at.x), double(at.y), double(at.z));
  Log::print("    orientation top    = %f,%f,%f\n", double(up.x), double(up.y), double(up.z));
}

// The chain stops at the first failure: if the velocity is refused, position and orientation keep
// their old values.
bool AudioListenerAL::reset()
{
  return set_gain(1.0f) && set_velocity(Vector3()) && set_position(Vector3()) &&
         set_orientation(Vector3(0.0f, 0.0f, 1.0f), Vector3(0.0f, 1.0f, 0.0f));
}
