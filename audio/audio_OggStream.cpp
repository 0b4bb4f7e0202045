/*
 * Decodes a stereo Ogg Vorbis stream into a fixed-size chunk of 16-bit samples. vorbisfile pulls
 * its bytes through the four callbacks below, which work on the engine stream handed to open() and
 * share its read position, so that stream must outlive the decoder's use of it. After a successful
 * open(), decode_chunk() overwrites the same chunk on each call, and rewind() starts over without
 * opening again.
 */
#include "audio/audio_OggStream.h"

#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "Core/dbg_Log.h"
#include "Core/io_Stream.h"
#include "Core/mem_Allocator.h"

namespace ogg_stream {

constexpr const char* Channel = "OGGStream";

// Counts its result in bytes, which matches the item count vorbisfile expects because it asks with
// a size of 1. With 100 bytes left, a request for 8500 reads 100; at the end the 0 means end of
// file.
size_t read_engine_stream(void* ptr, size_t size, size_t count, void* source)
{
  auto* s = static_cast<io::InStream*>(source);
  if (size == 0 || count == 0 || s->tell() >= s->size()) return 0;
  uint64_t want = uint64_t(size) * count;
  uint64_t left = s->size() - s->tell();
  if (want > left) want = left;
  return s->read(uint32_t(want), ptr);
}

int seek_engine_stream(void* source, ogg_int64_t offset, int whence)
{
  auto* s = static_cast<io::InStream*>(source);
  int64_t size = s->size();
  int64_t target;
  switch (whence) {
  case SEEK_SET: target = offset; break;
  case SEEK_CUR: target = int64_t(s->tell()) + offset; break;
  case SEEK_END: target = size + offset; break;
  default: return -1;
  }
  // Only positions inside the data: a seek to the very end is refused, so the decoder's "tell" after
  // it learns the size. A position before the start is refused too, rather than wrapped.
  if (target < 0 || target >= size) return -1;
  s->seek(uint32_t(target));
  return 0;
}

// ov_clear calls this; doing nothing leaves the stream with its owner.
int close_engine_stream(void*) { return 0; }

// Gives the total size, not the read position: the refused seek to the end has not moved the
// position there.
long tell_engine_stream(void* source) { return long(static_cast<io::InStream*>(source)->size()); }

} // namespace ogg_stream

bool OggStream::open(io::InStream* stream, uint32_t chunk_size)
{
  using namespace ogg_stream;
  // Drops any earlier file first, so a failed open leaves the object closed.
  close();
  if (!stream) {
    Log::error(Channel, "failed to initialize OggStream (stream invalid)\n");
    return false;
  }
  if (chunk_size == 0) {
    Log::error(Channel, "failed to initialize OggStream (buffer zero)\n");
    return false;
  }
  void* mem = mem::tmp_mem().alloc(sizeof(OggVorbis_File));
  if (!mem) {
    Log::error(Channel, "failed to initialize OggStream (File Mem)");
    return false;
  }
  std::memset(mem, 0, sizeof(OggVorbis_File));
  auto* vf = static_cast<OggVorbis_File*>(mem);
  ov_callbacks callbacks{&read_engine_stream, &seek_engine_stream, &close_engine_stream, &tell_engine_stream};
  // A refused file leaves the handle cleared by vorbisfile itself, so ov_clear must not run on it.
  bool opened = ov_open_callbacks(stream, vf, nullptr, 0, callbacks) == 0;
  vorbis_info* info = opened ? ov_info(vf, -1) : nullptr;
  const char* refusal = nullptr;
  if (!info) refusal = "failed to initialize Vorbis info\n";
  else if (info->channels != 2) refusal = "Invalid channel count. non-stereo ogg\n";
  else if (info->rate <= 0) refusal = "invalid samplerate\n";
  if (refusal) {
    Log::error(Channel, "%s", refusal);
    if (opened) ov_clear(vf);
    mem::tmp_mem().free(vf);
    return false;
  }
  _chunk = static_cast<uint8_t*>(mem::tmp_mem().alloc(chunk_size));
  if (!_chunk) {
    char text[16];
    std::snprintf(text, sizeof text, "%u", chunk_size);
    Log::error(Channel, "failed to alloc %s bytes for buffer\n", text);
    ov_clear(vf);
    mem::tmp_mem().free(vf);
    return false;
  }
  // Members are set only once nothing can fail any more.
  _vf = vf;
  _chunk_size = chunk_size;
  _sample_rate = uint32_t(info->rate);
  _bitstream = 0;
  _end = 0;
  return true;
}

bool OggStream::decode_chunk()
{
  if (!_chunk || !_vf) return false;
  std::memset(_chunk, 0, _chunk_size);
  uint32_t filled = 0;
  // ov_read may hand over less than asked: if the first call on a 65536-byte chunk gives 4096, the
  // next writes at offset 4096 with 61440 left.
  while (filled < _chunk_size) {
    int bitstream = _bitstream;
    long got = ov_read(_vf, reinterpret_cast<char*>(_chunk + filled), int(_chunk_size - filled), 0, 2, 1, &bitstream);
    _bitstream = bitstream;
    // Zero is the end of the data, a negative value an error; both stop here, keeping the samples
    // already decoded.
    if (got <= 0) {
      _end = 1;
      return false;
    }
    filled += uint32_t(got);
  }
  return true;
}

bool OggStream::rewind()
{
  if (!_vf) return false;
  _end = 0;
  return ov_pcm_seek(_vf, 0) == 0;
}

// Cleared pointers make a second call harmless; ov_clear needs the handle's memory, so it precedes
// the free.
void OggStream::close()
{
  if (_chunk) mem::tmp_mem().free(_chunk);
  _chunk = nullptr;
  if (_vf) {
    ov_clear(_vf);
    mem::tmp_mem().free(_vf);
    _vf = nullptr;
  }
  _end = 1;
  _chunk_size = 0;
  _bitstream = 0;
  _sample_rate = 0;
}
