/*
 * Loads a resource holding two lists of fixed-size records, ambient sounds and then music streams.
 * The name table is read before them, because each record starts with a key that is looked up in
 * it. The arrays belong to the scene and go in unload(), which load() also uses to drop old
 * contents and half-loaded ones.
 */
#include "audio/audio_AudioScene.h"

#include <cstring>

#include "Core/dbg_Log.h"

namespace audio_scene {

constexpr const char* Channel = "AudioScene";

// A position past the end gives 0, where the unsigned subtraction would wrap to a huge size.
uint32_t bytes_left(const io::InStream& s) { return s.size() > s.tell() ? s.size() - s.tell() : 0; }

// Reads a count and that many records of 4 + bytes each; a count the record cannot hold is refused.
template <class R>
bool read_scene_records(io::InStream& s, const NameTable& names, uint32_t bytes, R** out, uint32_t* count,
                        const char* resource)
{
  if (bytes_left(s) < 4) {
    Log::error(Channel, "\"%s\": record count cut short\n", resource);
    return false;
  }
  uint32_t n = s.read_uint32();
  // The product is taken in 64 bits: 0x40000000 records of 36 bytes would wrap to 0 in 32 bits and
  // pass.
  if (uint64_t(n) * (4 + bytes) > bytes_left(s)) {
    Log::error(Channel, "\"%s\": %u records of %u bytes, %u bytes left\n", resource, n, 4 + bytes, bytes_left(s));
    return false;
  }
  // The outputs stay untouched, which is right only because load() has emptied them beforehand.
  if (n == 0) return true;
  R* records = static_cast<R*>(mem::std_mem().alloc(sizeof(R) * n));
  if (!records) return false;
  for (uint32_t i = 0; i < n; ++i) {
    records[i].name = names.get(s.read_uint32());
    s.read(bytes, records[i].data);
  }
  *out = records;
  *count = n;
  return true;
}

} // namespace audio_scene

AudioScene::AudioScene(const char* name) : Resource(name) {}

AudioScene::~AudioScene() { unload(); }

bool AudioScene::unload()
{
  mem::std_mem().free(_ambient);
  mem::std_mem().free(_music);
  _ambient = nullptr;
  _music = nullptr;
  _ambient_count = _music_count = 0;
  return true;
}

bool AudioScene::load(io::InStream& s)
{
  using namespace audio_scene;
  ResourceHeader h;
  if (!read_resource_header(s, *this, Channel, Version, &h)) return false;
  // Comes after the header check, so a refused header leaves the loaded scene as it was.
  unload();
  if (!_names.read(s)) return false;
  if (!read_scene_records(s, _names, AmbientBytes, &_ambient, &_ambient_count, _name.c_str()) ||
      !read_scene_records(s, _names, MusicBytes, &_music, &_music_count, _name.c_str())) {
    unload();
    return false;
  }
  return true;
}

void AudioScene::dump(int)
{
  Log::print("  [AudioScene] \"%s\":\n", _name.c_str());
  Log::print("    %u ambient-sounds:\n", _ambient_count);
  for (uint32_t i = 0; i < _ambient_count; ++i) Log::print("    [%03u] %s\n", i, _ambient[i].name ? _ambient[i].name : "");
  Log::print("    %u music streams:\n", _music_count);
  for (uint32_t i = 0; i < _music_count; ++i) Log::print("    [%03u] %s\n", i, _music[i].name ? _music[i].name : "");
}
