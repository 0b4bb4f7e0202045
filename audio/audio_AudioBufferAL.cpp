/*
 * Loads a PCM record into an OpenAL buffer. load checks the header, type and size, reads the
 * samples into temporary memory and then runs unload, set_format and fill; set_format calls
 * generate to make the buffer that fill writes to. _generated tells whether the object owns an
 * OpenAL name. The methods that call OpenAL hold the lock from the call to its error check.
 */
#include "audio/audio_AudioBufferAL.h"
#include "audio/audio_ALLock.h"

#include <AL/al.h>

#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/io_Stream.h"
#include "Core/mem_Allocator.h"
#include "audio/audio_ErrorText.h"

namespace audio_buffer {

constexpr const char* Channel = "AudioBufferAL";

// Built byte by byte, so neither alignment nor the byte order of the machine matters: 44 AC 00 00
// gives 44100.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

} // namespace audio_buffer

AudioBufferAL::~AudioBufferAL()
{
  ALLock al_lock;
  if (_generated && alIsBuffer(_al_buffer)) {
    // Drops an error left by an earlier call, so the check below sees only that of the deletion.
    alGetError();
    alDeleteBuffers(1, &_al_buffer);
    ALenum err = alGetError();
    if (err != AL_NO_ERROR) Log::error(audio_buffer::Channel, "failed to delete buffer:\n%s\n", al_error_text(err));
  }
}

// Having no buffer counts as success, so a first load gets through. After a failed deletion, as
// when a source still uses the buffer, the name is kept and can be deleted later.
bool AudioBufferAL::unload()
{
  ALLock al_lock;
  if (!_generated) return true;
  if (alIsBuffer(_al_buffer)) {
    alGetError();
    alDeleteBuffers(1, &_al_buffer);
    ALenum err = alGetError();
    if (err != AL_NO_ERROR) {
      Log::error(audio_buffer::Channel, "failed to delete buffer:\n%s\n", al_error_text(err));
      return false;
    }
  }
  _generated = 0;
  _al_buffer = 0;
  return true;
}

bool AudioBufferAL::load(io::InStream& s)
{
  using namespace audio_buffer;
  ResourceHeader h;
  if (!read_resource_header(s, *this, Channel, Version, &h)) return false;
  // Only PCM records exist; anything else is a record this build cannot play.
  uint32_t type = s.read_uint32();
  TASSERT_MSG(type == TypePCM, "type == typePCM");
  if (type != TypePCM) {
    Log::error(Channel, "unknown sample type %u in \"%s\"\n", type, _name.c_str());
    return false;
  }
  // The first block holds the rate at byte 0, the bits at 8, the channels at 10 and the data size
  // at 12. The second is read only to move the stream on to the samples.
  uint8_t format[16], second[16];
  if (s.read(16, format) != 16 || s.read(16, second) != 16) return false;
  uint32_t rate = le32(format);
  uint32_t bits = le16(format + 8);
  uint32_t channels = le16(format + 10);
  uint32_t size = le32(format + 12);

  // The size comes from the file: it must fit in what the record still holds before anything is taken.
  uint32_t left = s.size() > s.tell() ? s.size() - s.tell() : 0;
  // With 100 bytes in the stream and 60 read, 40 are left: a size of 41 is refused before memory
  // is taken for it.
  if (size > left) {
    Log::error(Channel, "pcm data of \"%s\" runs past its record (%u > %u)\n", _name.c_str(), size, left);
    return false;
  }
  mem::Allocator& tmp = mem::tmp_mem();
  // Never a null block: an empty record is refused by fill as "zero data-size", not as missing data.
  void* pcm = tmp.alloc(size ? size : 1);
  if (!pcm) return false;
  if (size && s.read(size, pcm) != size) {
    tmp.free(pcm);
    return false;
  }
  // The order matters: generate refuses while an old buffer exists, and fill compares its size
  // with the one set_format stored. Once unload has succeeded the old samples are gone, even if a
  // later step fails.
  bool ok = unload() && set_format(rate, bits, channels, size) && fill(pcm, size);
  // OpenAL has copied the samples by now, so the block can go whether or not the steps succeeded.
  tmp.free(pcm);
  return ok;
}

bool AudioBufferAL::set_format(uint32_t sample_rate, uint32_t bits, uint32_t channels, uint32_t size)
{
  using namespace audio_buffer;
  TASSERT_MSG(is_valid(), "is_valid()");
  _sample_rate = sample_rate;
  _bits_per_sample = bits;
  _channels = channels;
  _data_size = size;
  // fill chooses between 16-bit mono and 16-bit stereo alone, so other formats are turned away
  // before a buffer is made.
  if (bits != 16) {
    Log::error(Channel, "Incompatible bitrate. Must be 16.\n");
    return false;
  }
  if (sample_rate == 0) {
    Log::error(Channel, "zero samplerate.\n");
    return false;
  }
  if (channels != 1 && channels != 2) {
    Log::error(Channel, "Incompatible channel amount.\n");
    return false;
  }
  if (!generate()) {
    Log::error(Channel, "failed to create buffer (construct empty)\n");
    return false;
  }
  return true;
}

bool AudioBufferAL::generate()
{
  ALLock al_lock;
  using namespace audio_buffer;
  // A second name would overwrite the first, which could then never be deleted.
  if (_generated) {
    Log::error(Channel, "buffer already generated\n");
    return false;
  }
  alGetError();
  ALuint name = 0;
  alGenBuffers(1, &name);
  ALenum err = alGetError();
  if (err != AL_NO_ERROR) {
    Log::error(Channel, "failed to create buffer:\n%s\n", al_error_text(err));
    return false;
  }
  // OpenAL uses 0 for no buffer, and so does is_valid.
  if (name == 0) {
    Log::error(Channel, "failed to create buffer (buffer = 0):\n");
    return false;
  }
  _al_buffer = name;
  _generated = 1;
  _mem_primary = 0;
  _mem_secondary = _data_size;
  return true;
}

// Needs a successful set_format first, and exactly the size given there. A size equal to
// MaxDataSize is already too large, while one equal to MinDataSize is accepted.
bool AudioBufferAL::fill(const void* pcm, uint32_t size)
{
  ALLock al_lock;
  using namespace audio_buffer;
  if (!pcm) {
    Log::error(Channel, "invalid pcm_data value\n");
    return false;
  }
  if (size != _data_size) {
    Log::error(Channel, "invalid data_sz value (not equal)\n");
    return false;
  }
  if (size == 0) {
    Log::error(Channel, "zero data-size\n");
    return false;
  }
  if (size >= MaxDataSize) {
    Log::error(Channel, "pcm wave data too large (%u > %u)\n", size, MaxDataSize);
    return false;
  }
  if (size < MinDataSize) {
    Log::error(Channel, "pcm wave data too small (%u < %u)\n", size, MinDataSize);
    return false;
  }
  alGetError();
  alBufferData(_al_buffer, _channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, pcm, ALsizei(size),
               ALsizei(_sample_rate));
  ALenum err = alGetError();
  if (err != AL_NO_ERROR) {
    Log::error(Channel, "failed to fill pcm data:\n%s\n", al_error_text(err));
    return false;
  }
  return true;
}

// Also true while there is no buffer, which is how set_format finds the object on a first load or
// after unload.
bool AudioBufferAL::is_valid() const
{
  ALLock al_lock;
  return _al_buffer == 0 || alIsBuffer(_al_buffer);
}
