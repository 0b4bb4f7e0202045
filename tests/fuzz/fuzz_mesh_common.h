#pragma once
// What the mesh fuzz targets share: one device, one material ("fuzz": a Unique "World" and a Shared
// colour) and one resolved preset of it, made once per process, and the check that a loaded mesh keeps
// every draw inside its buffers.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Core/dbg_CrashHooks.h"
#include "Core/io_MemStream.h"
#include "Driver/RHI-Common/rhi_Config.h"
#include "render-dx11/rhi_Device.h"
#include "tools/pack/pack_Material.h"
#include "tools/pack/pack_MaterialPreset.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_MaterialPreset.h"
#include "visual3d/v3_Mesh.h"
#include "visual3d/v3_MeshInst.h"

namespace fuzz_mesh {

inline const char* const vp = R"(
vertex_in { float3 position : POSITION; };
vertex_out { float4 position : POSITION; };
[unique, Object] property float4x4 World;
vertex_out main(vertex_in i) { vertex_out o; o.position = mul(World, float4(i.position, 1.0)); return o; }
)";
inline const char* const fp = R"(
fragment_in { float4 position : POSITION; };
fragment_out { float4 color : COLOR0; };
[shared, Material] property float4 DiffuseColor = float4(1, 1, 1, 1);
fragment_out main(fragment_in i) { fragment_out o; o.color = DiffuseColor; return o; }
)";

inline int quiet_assert(const char*, const char*, const char*, int, bool, void*) { return 0; }

inline bool write_file(const char* path, const char* text)
{
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  const bool ok = std::fwrite(text, 1, std::strlen(text), f) == std::strlen(text);
  return std::fclose(f) == 0 && ok;
}

// The preset every instance is built with.
inline viz3::MaterialPreset& preset()
{
  static viz3::MaterialPreset* p = new viz3::MaterialPreset;
  return *p;
}

inline void initialize()
{
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("LP_NUM_THREADS", "1", 0);
  dbg::set_assert_callback(&quiet_assert, nullptr);
  char dir[] = "/tmp/fuzz-mesh-XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0 || mkdir("shaders", 0700) != 0) std::abort();
  if (!write_file("shaders/vp.sl", vp) || !write_file("shaders/fp.sl", fp)) std::abort();
  if (!rhi::create_device(rhi_Config{})) std::abort();
  pack::MaterialRecord m;
  m.uid = "fuzz";
  m.passes.push_back({"default", "shaders/vp.sl", "shaders/fp.sl", 0});
  const std::string bytes = pack::write_Material(m);
  if (!viz3::Material::register_block(bytes.data(), uint32_t(bytes.size()))) std::abort();
  pack::MaterialPresetRecord r;
  r.uid = "fuzz";
  r.material_uid = "fuzz";
  const std::string p = pack::write_MaterialPreset(r);
  InMemStream s(p.data(), uint32_t(p.size()));
  if (!preset().load(s)) std::abort();
  preset().resolve();
  // The variant is built: the programs are not read again.
  if (chdir("/") != 0) std::abort();
  std::filesystem::remove_all(dir);
}

// Every element's draw stays inside the buffers, and an instance over the mesh builds and gives back.
inline void check(viz3::Mesh& m, viz3::MaterialPreset* presets, uint32_t count)
{
  if (m.vertex_buffer() == rhi::InvalidHandle) std::abort();
  const uint32_t indices = m.index_data_size() / 2;
  for (uint32_t i = 0; i < m.element_count(); ++i) {
    const viz3::Mesh::Element& e = m.element(i);
    const uint64_t corners = uint64_t(e.triangle_count) * 3;
    if (e.bone_count > viz3::Mesh::MaxBones) std::abort();
    if (m.index_buffer() == rhi::InvalidHandle) {
      if (e.base_vertex + corners > m.vertex_count()) std::abort();
    } else if (e.first_index + corners > indices) {
      std::abort();
    }
  }
  viz3::MeshInst inst;
  inst.bind(&m);
  if (inst.build(presets, count)) {
    const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    inst.set_unique_prop(FixedName("World"), world);
    for (const viz3::PassRange& r : inst.pass_ranges())
      if (r.first + r.count > inst.packets().count() || r.opaque_count > r.count) std::abort();
  }
  inst.release();
}

// The fuzzer's bytes as the payload of a stored record of that version, behind a 20-byte header.
inline std::vector<uint8_t> record_of(const uint8_t* data, size_t size, uint8_t version)
{
  std::vector<uint8_t> record(20 + size);
  const uint32_t record_size = uint32_t(16 + size);
  std::memcpy(record.data(), &record_size, 4);
  record[12] = version;
  if (size) std::memcpy(record.data() + 20, data, size);
  return record;
}

} // namespace fuzz_mesh
