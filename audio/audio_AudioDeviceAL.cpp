/*
 * Runs the sound output on OpenAL. initialize reads the configuration, opens a device, makes a
 * context current, creates the listener and then measures by trial how many voices and buffers can
 * be had, lowering the limits to that. The getters and setters for Doppler, speed of sound and
 * distance model act on the current context; uninitialize takes things down in reverse order.
 * OpenAL holds an error until it is read, so the code clears it, makes the call and checks under
 * one ALLock. These locks nest on one thread, as initialize holds its own while calling methods
 * that take another.
 */
#include "audio/audio_AudioDeviceAL.h"
#include "audio/audio_ALLock.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <cmath>
#include <cstring>

#include "Core/da_Attribute.h"
#include "Core/da_DataTree.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/mem_Allocator.h"
#include "audio/audio_AudioBufferAL.h"
#include "audio/audio_AudioListenerAL.h"
#include "audio/audio_AudioSourceAL.h"
#include "audio/audio_ErrorText.h"
#include "audio/audio_MusicStream.h"
#include "audio/audio_MusicStreamOGG.h"
#include "audio/audio_MusicWorker.h"

namespace audio_device {

constexpr const char* Channel = "AudioDeviceAL";

ALenum model_to_al(int32_t model)
{
  switch (model) {
  case AudioDevice::ModelInverse: return AL_INVERSE_DISTANCE;
  case AudioDevice::ModelInverseClamped: return AL_INVERSE_DISTANCE_CLAMPED;
  case AudioDevice::ModelLinear: return AL_LINEAR_DISTANCE;
  case AudioDevice::ModelLinearClamped: return AL_LINEAR_DISTANCE_CLAMPED;
  case AudioDevice::ModelExponent: return AL_EXPONENT_DISTANCE;
  case AudioDevice::ModelExponentClamped: return AL_EXPONENT_DISTANCE_CLAMPED;
  default: return AL_NONE;
  }
}

int32_t model_from_al(ALint al)
{
  switch (al) {
  case AL_INVERSE_DISTANCE: return AudioDevice::ModelInverse;
  case AL_INVERSE_DISTANCE_CLAMPED: return AudioDevice::ModelInverseClamped;
  case AL_LINEAR_DISTANCE: return AudioDevice::ModelLinear;
  case AL_LINEAR_DISTANCE_CLAMPED: return AudioDevice::ModelLinearClamped;
  case AL_EXPONENT_DISTANCE: return AudioDevice::ModelExponent;
  case AL_EXPONENT_DISTANCE_CLAMPED: return AudioDevice::ModelExponentClamped;
  default: return AudioDevice::ModelNone;
  }
}

// A configuration key of the stated kind; another kind is the configuration's fault, asserted and skipped.
const da::Attribute* device_key(const DataNode* config, const char* name, uint32_t type)
{
  const da::Attribute* a = config->find_attribute(name);
  if (!a) return nullptr;
  bool ok = a->type() == type || (type == da::typeNumber && a->type() == da::typeBinaryFloat);
  TASSERT_MSG(ok, type == da::typeBool ? "_type == typeBool" : "_type == typeNumber || _type == typeBinaryFloat");
  return ok ? a : nullptr;
}

void read_int_key(const DataNode* config, const char* name, int32_t* out)
{
  // A missing or mistyped key leaves *out alone, so the member's present value stays as the
  // default.
  if (const da::Attribute* a = device_key(config, name, da::typeNumber)) *out = da::number_to_int32(a->get_number());
}

// Deletes what a probe generated, buffers detached first.
void delete_probe_objects(const ALuint* sources, uint32_t source_count, const ALuint* buffers, uint32_t buffer_count)
{
  ALLock al_lock;
  // OpenAL refuses to delete a buffer that a source still holds, hence a detaching pass of its
  // own.
  for (uint32_t i = 0; i < source_count; ++i) {
    if (alIsSource(sources[i])) alSourcei(sources[i], AL_BUFFER, 0);
  }
  alGetError();
  for (uint32_t i = 0; i < source_count; ++i) {
    if (alIsSource(sources[i])) alDeleteSources(1, &sources[i]);
  }
  for (uint32_t i = 0; i < buffer_count; ++i) {
    if (alIsBuffer(buffers[i])) alDeleteBuffers(1, &buffers[i]);
  }
  alGetError();
}

} // namespace audio_device

AudioDeviceAL::~AudioDeviceAL()
{
  // initialize returns on failure without closing what it opened, so either pointer may still be
  // set here.
  if (_al_device || _al_context) uninitialize();
}

bool AudioDeviceAL::open_device()
{
  ALLock al_lock;
  if (_hardware) {
    static const char* const hardware_names[] = {"Generic Hardware", "DirectSound3D"};
    ALCdevice* d = nullptr;
    for (const char* n : hardware_names) {
      d = alcOpenDevice(n);
      if (d) break;
    }
    if (d) {
      // An implementation may answer a name with some other device, so the reported specifier
      // decides whether the hardware choice is kept; if not, the device is closed and the software
      // chain below is tried.
      const ALCchar* spec = alcGetString(d, ALC_DEVICE_SPECIFIER);
      bool kept = spec && (std::strcmp(spec, "Generic Hardware") == 0 || std::strcmp(spec, "DirectSound3D") == 0);
      if (kept) {
        _al_device = d;
        return true;
      }
      alcCloseDevice(d);
    }
    _hardware = 0;
  }
  // The named drivers exist only on some systems; the chain always ends at the default device.
  static const char* const software_names[] = {"DirectSound", "Generic Software", "MMSYSTEM", nullptr};
  for (const char* n : software_names) {
    _al_device = alcOpenDevice(n);
    if (_al_device) return true;
  }
  return false;
}

bool AudioDeviceAL::initialize(const DataNode* config)
{
  ALLock al_lock;
  using namespace audio_device;
  TASSERT_MSG(!_al_device, "!_al_device");
  TASSERT_MSG(!_al_context, "!_al_context");
  // An open device has to go through uninitialize first, even one left by an initialize that
  // failed halfway; otherwise its pointers would be overwritten and the device never closed.
  if (_al_device || _al_context) return false;

  if (config) {
    if (const da::Attribute* a = device_key(config, "hardware", da::typeBool)) _hardware = a->get_bool() ? 1 : 0;
    read_int_key(config, "mono_voices", &_mono_voices);
    read_int_key(config, "stereo_voices", &_stereo_voices);
    read_int_key(config, "sample_rate", &_sample_rate);
    read_int_key(config, "refresh", &_refresh);
  }

  if (!open_device()) {
    Log::error(Channel, "sound devices not found\n");
    return false;
  }

  // Pairs of attribute and value, ended by a 0. The voice counts are requests only; probe_voices
  // finds out what was granted.
  const ALCint attributes[] = {ALC_FREQUENCY,    _sample_rate,   ALC_SYNC,           0, ALC_REFRESH, _refresh,
                               ALC_MONO_SOURCES, _mono_voices,   ALC_STEREO_SOURCES, _stereo_voices, 0};
  _al_context = alcCreateContext(_al_device, attributes);
  if (!_al_context) {
    Log::error(Channel, "failed to create context with parameters");
    // The second try takes the device's own defaults. _sample_rate and _refresh keep the requested
    // values, and the getters go on reporting those.
    _al_context = alcCreateContext(_al_device, nullptr);
    if (!_al_context) {
      Log::error(Channel, "Failed to create default context");
      return false;
    }
  }

  alGetError();
  // Drops what a failed first alcCreateContext may have left, so that the check below speaks only
  // of alcMakeContextCurrent.
  alcGetError(_al_device);
  alcMakeContextCurrent(_al_context);
  ALCenum cerr = alcGetError(_al_device);
  if (cerr != ALC_NO_ERROR) {
    Log::error(Channel, "failed to make context current:\n%s\n", alc_error_text(cerr));
    return false;
  }

  // OpenAL calls act on the current context, so the listener and the probes have to come after it
  // is set.
  _listener = new AudioListenerAL;
  if (!_listener->reset()) {
    delete _listener;
    _listener = nullptr;
    Log::error(Channel, "failed to init listener:\n%s\n", alc_error_text(alcGetError(_al_device)));
    return false;
  }

  if (!probe_voices()) return false;
  _max_buffers = int32_t(probe_buffers());
  if (_max_buffers == 0) return false;

  // No configuration key sets _bits_per_sample, so it stays 16 and the figure becomes 43.
  _depth_figure = (_bits_per_sample == 24 || _bits_per_sample == 32) ? 72.0f : 43.0f;
  if (!process()) return false;

  // Set only once the steps above have succeeded, and before dump_details, which prints just a
  // notice without it.
  _valid = 1;
  dump_details();
  return true;
}

bool AudioDeviceAL::probe_voices()
{
  ALLock al_lock;
  // Bytes in one second of mono sound: 44100 * 16 / 8 = 88200, and twice that, 176400, for stereo.
  // A rate of 0 leaves no data to probe with and fails.
  uint32_t second = uint32_t(_sample_rate) * uint32_t(_bits_per_sample) / 8;
  if (second == 0) return false;
  mem::Allocator& tmp = mem::tmp_mem();
  void* mono_block = tmp.alloc(second);
  void* stereo_block = tmp.alloc(size_t(second) * 2);
  if (!mono_block || !stereo_block) {
    if (mono_block) tmp.free(mono_block);
    if (stereo_block) tmp.free(stereo_block);
    return false;
  }
  // The contents are never heard; zeros keep the probe deterministic.
  std::memset(mono_block, 0, second);
  std::memset(stereo_block, 0, size_t(second) * 2);

  constexpr uint32_t MonoAttempts = 64, StereoAttempts = 32;
  ALuint sources[MonoAttempts + StereoAttempts] = {};
  ALuint buffers[MonoAttempts + StereoAttempts] = {};
  uint32_t source_count = 0, buffer_count = 0;

  // One attempt makes a source and a buffer, fills the buffer and attaches it; it counts as a
  // voice if all four steps succeed. Each count goes up right after its name is generated, so
  // names from an attempt that fails later still reach delete_probe_objects.
  auto attempt = [&](ALenum format, const void* block, uint32_t size) {
    alGetError();
    alGenSources(1, &sources[source_count]);
    if (alGetError() != AL_NO_ERROR) return false;
    ++source_count;
    alGenBuffers(1, &buffers[buffer_count]);
    if (alGetError() != AL_NO_ERROR) return false;
    ++buffer_count;
    alBufferData(buffers[buffer_count - 1], format, block, ALsizei(size), _sample_rate);
    if (alGetError() != AL_NO_ERROR) return false;
    alSourcei(sources[source_count - 1], AL_BUFFER, ALint(buffers[buffer_count - 1]));
    return alGetError() == AL_NO_ERROR;
  };

  bool sixteen = _bits_per_sample == 16;
  // The mono sources stay alive while stereo is tried, so stereo counts what is left beside them:
  // with 70 sources in all, mono reaches 64 and stereo 6.
  uint32_t mono = 0, stereo = 0;
  while (mono < MonoAttempts && attempt(sixteen ? AL_FORMAT_MONO16 : AL_FORMAT_MONO8, mono_block, second)) ++mono;
  while (stereo < StereoAttempts &&
         attempt(sixteen ? AL_FORMAT_STEREO16 : AL_FORMAT_STEREO8, stereo_block, second * 2))
    ++stereo;

  audio_device::delete_probe_objects(sources, source_count, buffers, buffer_count);
  tmp.free(mono_block);
  tmp.free(stereo_block);

  // The measured counts can only lower the limits. With 16 stereo voices asked for and 32
  // measured, hardware keeps 16 and software ends at 8. A count of 0 is no failure here.
  if (_mono_voices > int32_t(mono)) _mono_voices = int32_t(mono);
  if (_stereo_voices > int32_t(stereo)) _stereo_voices = int32_t(stereo);
  if (!_hardware) {
    if (_mono_voices > 64) _mono_voices = 64;
    if (_stereo_voices > 8) _stereo_voices = 8;
  }
  return true;
}

uint32_t AudioDeviceAL::probe_buffers()
{
  ALLock al_lock;
  uint32_t second = uint32_t(_sample_rate) * uint32_t(_bits_per_sample) / 8;
  if (second == 0) return 0;
  mem::Allocator& tmp = mem::tmp_mem();
  void* block = tmp.alloc(second);
  if (!block) return 0;
  std::memset(block, 0, second);

  // Bounds the result below the 4096 that _max_buffers starts with, and the memory too: at 88200
  // bytes a buffer, a full run uploads about 90 MB before anything is deleted.
  constexpr uint32_t MaxProbe = 1024;
  ALuint* names = static_cast<ALuint*>(tmp.alloc(sizeof(ALuint) * MaxProbe));
  if (!names) {
    tmp.free(block);
    return 0;
  }
  ALenum format = _bits_per_sample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
  // generated counts the names to delete, filled the buffers that took their data; when an upload
  // fails, generated is one ahead.
  uint32_t generated = 0, filled = 0;
  while (generated < MaxProbe) {
    alGetError();
    alGenBuffers(1, &names[generated]);
    if (alGetError() != AL_NO_ERROR) break;
    ++generated;
    alBufferData(names[generated - 1], format, block, ALsizei(second), _sample_rate);
    if (alGetError() != AL_NO_ERROR) break;
    ++filled;
  }
  audio_device::delete_probe_objects(nullptr, 0, names, generated);
  tmp.free(names);
  tmp.free(block);
  return filled < uint32_t(_max_buffers) ? filled : uint32_t(_max_buffers);
}

bool AudioDeviceAL::uninitialize()
{
  ALLock al_lock;
  delete _listener;
  _listener = nullptr;
  if (_al_context) {
    // A context must not be current when it is destroyed, and a device does not close while it has
    // contexts, so the order is detach, destroy, close. The pointer tests let this also clean up
    // after a partly done initialize.
    if (alcGetCurrentContext() == _al_context) alcMakeContextCurrent(nullptr);
    alcDestroyContext(_al_context);
    _al_context = nullptr;
  }
  if (_al_device) {
    alcCloseDevice(_al_device);
    _al_device = nullptr;
  }
  _valid = 0;
  return true;
}

AudioBuffer* AudioDeviceAL::create_buffer(const char* name)
{
  TASSERT_MSG(is_usable(), "_is_valid()");
  // Counts buffers made, not those still alive. The new object has no OpenAL buffer yet: its
  // _al_buffer starts at 0.
  ++_buffer_counter;
  return new AudioBufferAL(name);
}

AudioListener* AudioDeviceAL::listener()
{
  return is_usable() && _listener && _listener->is_valid() ? _listener : nullptr;
}

AudioSource* AudioDeviceAL::create_source()
{
  TASSERT_MSG(is_usable(), "_is_valid()");
  if (!is_usable()) return nullptr;
  AudioSourceAL* s = new AudioSourceAL;
  if (!s->generate()) {
    delete s;
    return nullptr;
  }
  // Relaxed is enough for a plain tally that orders no other data; destroy_source does not lower
  // it.
  _source_counter.fetch_add(1, std::memory_order_relaxed);
  return s;
}

bool AudioDeviceAL::destroy_source(AudioSource* source)
{
  if (!source || !source->release()) return false;
  delete source;
  return true;
}

MusicStream* AudioDeviceAL::create_music_stream() { return new MusicStreamOGG; }

bool AudioDeviceAL::destroy_music_stream(MusicStream* stream, io::InStream* file)
{
  if (!stream) return false;
  // The worker owns the stream from here: it releases the source and buffers and deletes it.
  stream->set_doomed();
  music_worker::Argument a;
  a.pointer = file;
  // The cast relies on create_music_stream, which makes no other kind. The stream must not be
  // touched after the post, as the worker may delete it at once; true means queued, not destroyed.
  music_worker::post(static_cast<MusicStreamOGG*>(stream), music_worker::CmdDestroy, a);
  return true;
}

namespace audio_device {

// message is a format with one %s for the error text. An error is logged only; the caller gets v
// either way.
float get_global(ALenum what, const char* message)
{
  ALLock al_lock;
  alGetError();
  float v = alGetFloat(what);
  ALenum err = alGetError();
  if (err != AL_NO_ERROR) Log::error(Channel, message, al_error_text(err));
  return v;
}

// Works only if the caller cleared the error flag before its set call and holds ALLock from there
// on; otherwise an older error, or another thread's, would be reported.
bool check_set(const char* message)
{
  ALLock al_lock;
  ALenum err = alGetError();
  if (err == AL_NO_ERROR) return true;
  Log::error(Channel, message, al_error_text(err));
  return false;
}

} // namespace audio_device

float AudioDeviceAL::doppler_factor()
{
  return std::fabs(audio_device::get_global(AL_DOPPLER_FACTOR, "get doppler factor:\n%s\n"));
}

bool AudioDeviceAL::set_doppler_factor(float f)
{
  ALLock al_lock;
  alGetError();
  alDopplerFactor(f);
  return audio_device::check_set("set doppler factor:\n%s\n");
}

float AudioDeviceAL::doppler_velocity()
{
  return std::fabs(audio_device::get_global(AL_DOPPLER_VELOCITY, "get doppler velocity:\n%s\n"));
}

bool AudioDeviceAL::set_doppler_velocity(float v)
{
  ALLock al_lock;
  alGetError();
  alDopplerVelocity(v);
  return audio_device::check_set("set doppler velocity:\n%s\n");
}

float AudioDeviceAL::speed_of_sound() { return audio_device::get_global(AL_SPEED_OF_SOUND, "get speed of sound:\n%s\n"); }

bool AudioDeviceAL::set_speed_of_sound(float s)
{
  ALLock al_lock;
  alGetError();
  alSpeedOfSound(s);
  return audio_device::check_set("set speed of sound:\n%s\n");
}

bool AudioDeviceAL::distance_model_disabled() { return distance_model() == ModelNone; }

bool AudioDeviceAL::enable_distance_model(bool on)
{
  ALLock al_lock;
  if (on) return set_distance_model(_enabled_model);
  // Read while the model is still on, as AL_NONE overwrites it. Linear clamped (4) switched off
  // leaves 4 in _enabled_model for the next switch-on; a second switch-off reads ModelNone and
  // keeps the 4.
  int32_t current = distance_model();
  alGetError();
  alDistanceModel(AL_NONE);
  if (!audio_device::check_set("set distance model:\n%s\n")) return false;
  if (current != ModelNone) _enabled_model = current;
  return true;
}

int32_t AudioDeviceAL::distance_model()
{
  ALLock al_lock;
  alGetError();
  ALint v = AL_NONE;
  alGetIntegerv(AL_DISTANCE_MODEL, &v);
  ALenum err = alGetError();
  if (err != AL_NO_ERROR) {
    Log::error(audio_device::Channel, "get distance model:\n%s\n", al_error_text(err));
    // A failed read looks like a disabled model to distance_model_disabled and
    // enable_distance_model.
    return ModelNone;
  }
  return audio_device::model_from_al(v);
}

bool AudioDeviceAL::set_distance_model(int32_t model)
{
  ALLock al_lock;
  alGetError();
  ALenum al = audio_device::model_to_al(model);
  alDistanceModel(al);
  if (!audio_device::check_set("set distance model:\n%s\n")) return false;
  // ModelNone, or a number outside the enum, switches the model off without forgetting the one to
  // restore.
  if (al != AL_NONE) _enabled_model = audio_device::model_from_al(al);
  return true;
}

bool AudioDeviceAL::process()
{
  ALLock al_lock;
  // Tests is_usable rather than _valid, because initialize calls this before _valid is set.
  TASSERT_MSG(is_usable(), "_is_valid()");
  if (!is_usable()) return false;
  alcProcessContext(_al_context);
  ALCenum err = alcGetError(_al_device);
  if (err == ALC_NO_ERROR) return true;
  Log::error(audio_device::Channel, "Failed to Process Context:\n%s\n", alc_error_text(err));
  return false;
}

bool AudioDeviceAL::suspend()
{
  ALLock al_lock;
  TASSERT_MSG(is_usable(), "_is_valid()");
  if (!is_usable()) return false;
  alcSuspendContext(_al_context);
  ALCenum err = alcGetError(_al_device);
  if (err == ALC_NO_ERROR) return true;
  Log::error(audio_device::Channel, "Failed to Suspend Context:\n%s\n", alc_error_text(err));
  return false;
}

void AudioDeviceAL::dump_details()
{
  ALLock al_lock;
  Log::note("AudioDevice", "details:\n");
  if (!_valid) {
    Log::print("    Invalid AudioDevice.\n");
    return;
  }
  Log::print("  hardware mixing            = %s\n", _hardware ? "yes" : "no");
  Log::print("  sample rate                = %u\n", unsigned(_sample_rate));
  Log::print("  bitrate                    = %u\n", unsigned(_bits_per_sample));
  Log::print("  buffer counter             = %u\n", _buffer_counter);
  Log::print("  source counter             = %u\n", source_counter());
  Log::print("  max mono/stereo voices     = %u/%u\n", unsigned(_mono_voices), unsigned(_stereo_voices));
  Log::print("  max buffers                = %u\n", unsigned(_max_buffers));
  Log::print("  doppler factor             = %f\n", double(doppler_factor()));
  Log::print("  speed of sound             = %f\n", double(speed_of_sound()));
  Log::print("  listeners                  = %u\n", listener_count());
  Log::print("  refresh rate               = %u hz\n", unsigned(_refresh));

  auto text = [](const char* s) { return s ? s : ""; };
  Log::print("OpenAL info: \n");
  Log::print("  DEFAULT_DEVICE_SPECIFIER: %s\n", text(alcGetString(_al_device, ALC_DEFAULT_DEVICE_SPECIFIER)));
  Log::print("  DEVICE_SPECIFIER: %s\n", text(alcGetString(_al_device, ALC_DEVICE_SPECIFIER)));
  Log::print("  EXTENSIONS: %s\n", text(alcGetString(_al_device, ALC_EXTENSIONS)));
  Log::print("  VERSION: %s\n", text(alGetString(AL_VERSION)));
  Log::print("  RENDERER: %s\n", text(alGetString(AL_RENDERER)));
  Log::print("  VENDOR: %s\n", text(alGetString(AL_VENDOR)));
  Log::print("  EXTENSIONS: %s\n", text(alGetString(AL_EXTENSIONS)));
  ALCint major = 0, attr_size = 0;
  alcGetIntegerv(_al_device, ALC_MAJOR_VERSION, 1, &major);
  alcGetIntegerv(_al_device, ALC_ATTRIBUTES_SIZE, 1, &attr_size);
  Log::print("  Major Version: %u\n", unsigned(major));
  Log::print("  Attribute list size: %u\n", unsigned(attr_size));
  // Five pairs of attribute and value and the closing 0 make 11. The values are picked by fixed
  // position, so a list of another length is not printed.
  if (attr_size == 11) {
    ALCint a[11] = {};
    alcGetIntegerv(_al_device, ALC_ALL_ATTRIBUTES, 11, a);
    Log::print("  Attribute ALC_FREQUENCY: %u\n", unsigned(a[1]));
    Log::print("  Attribute ALC_REFRESH: %u\n", unsigned(a[3]));
    Log::print("  Attribute ALC_SYNC: %s\n", a[5] ? "AL_TRUE" : "AL_FALSE");
    Log::print("  Attribute ALC_MONO_SOURCES: %u\n", unsigned(a[7]));
    Log::print("  Attribute ALC_STEREO_SOURCES: %u\n", unsigned(a[9]));
  }
  // Clears errors from the queries above, which process or suspend would otherwise report as their
  // own.
  alcGetError(_al_device);
}
