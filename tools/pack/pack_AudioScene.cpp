/*
 * Writes a shared name table, then the ambient sounds and the music streams, each list led by its
 * count. Names are added first because the table precedes the records.
 */
#include "tools/pack/pack_AudioScene.h"

#include "Core/core_Array.h"
#include "Core/core_NameTable.h"
#include "tools/pack/pack_Bytes.h"

namespace pack {

std::string write_AudioScene(const AudioSceneDesc& scene)
{
  NameTable names;
  std::vector<uint32_t> ambient, music;
  for (const AudioSceneRecord& r : scene.ambient_sounds) ambient.push_back(names.add(r.name.c_str()));
  for (const AudioSceneRecord& r : scene.music_streams) music.push_back(names.add(r.name.c_str()));
  Array<uint8_t> table(&mem::tmp_mem());
  names.write(table);
  Bytes b;
  b.raw(table.begin(), table.count());
  auto records = [&b](const std::vector<AudioSceneRecord>& list, const std::vector<uint32_t>& index, uint32_t bytes) {
    b.u32(uint32_t(list.size()));
    for (size_t i = 0; i < list.size(); ++i) {
      b.u32(index[i]);
      // Forces the data to a fixed size: for 32 bytes, 40 lose their last 8 and 10 gain 22 zeros.
      std::string data = list[i].data.substr(0, bytes);
      data.resize(bytes, '\0');
      b.raw(data);
    }
  };
  records(scene.ambient_sounds, ambient, AudioSceneAmbientBytes);
  records(scene.music_streams, music, AudioSceneMusicBytes);
  return b.take();
}

} // namespace pack
