// Preset records and material sets come from packages and meshes: any bytes must be refused or give a
// preset within its limits that resolves, fills a packet and gives everything back. One material (no
// pins, so one variant) is registered once per process on one device; nothing an input makes stays
// registered, so every input frees what it made.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "Core/dbg_CrashHooks.h"
#include "Core/io_MemStream.h"
#include "Core/io_Stream.h"
#include "Driver/RHI-Common/rhi_Config.h"
#include "render-dx11/rhi_Device.h"
#include "tools/pack/pack_Material.h"
#include "tools/pack/pack_MaterialPreset.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_MaterialPreset.h"
#include "visual3d/v3_MaterialSet.h"

namespace {

// Small programs of our own: a Unique matrix, two Shared values (one indirect) and a sampler.
const char* const fuzz_preset_vp = R"(
vertex_in { float3 position : POSITION; };
vertex_out { float4 position : POSITION; };
[unique, Object] property float4x4 World;
vertex_out main(vertex_in i) { vertex_out o; o.position = mul(World, float4(i.position, 1.0)); return o; }
)";
const char* const fuzz_preset_fp = R"(
fragment_in { float4 position : POSITION; };
fragment_out { float4 color : COLOR0; };
sampler2D DiffuseMap;
[shared, Material] property float4 DiffuseColor = float4(1, 1, 1, 1);
[shared, Material] property float Shade : "indirection=shading";
fragment_out main(fragment_in i) { fragment_out o; o.color = tex2D(DiffuseMap, float2(0.5, 0.5)) * DiffuseColor * Shade; return o; }
)";

bool fuzz_preset_write(const char* path, const char* text)
{
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  bool ok = std::fwrite(text, 1, std::strlen(text), f) == std::strlen(text);
  return std::fclose(f) == 0 && ok;
}

int fuzz_preset_quiet_assert(const char*, const char*, const char*, int, bool, void*) { return 0; }

void fuzz_preset_one(io::InStream& s)
{
  viz3::MaterialPreset p;
  if (!p.load(s)) return;
  if (p.pass_count() > 8) std::abort();
  for (uint32_t i = 0; i < p.pass_count(); ++i)
    for (const auto& q : p.pass(i)->properties)
      if (q.length > viz3::MaterialPreset::MaxValueWords) std::abort();
  p.resolve();
  rhi::RenderPacket packet;
  if (p.fill_packet(FixedName("default"), &packet)) p.release_packet(0, &packet);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("LP_NUM_THREADS", "1", 0);
  dbg::set_assert_callback(&fuzz_preset_quiet_assert, nullptr);
  // The material's programs are read from the working folder.
  char dir[] = "/tmp/fuzz-preset-XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0 || mkdir("shaders", 0700) != 0) std::abort();
  if (!fuzz_preset_write("shaders/vp.sl", fuzz_preset_vp) || !fuzz_preset_write("shaders/fp.sl", fuzz_preset_fp))
    std::abort();
  if (!rhi::create_device(rhi_Config{})) std::abort();
  pack::MaterialRecord m;
  m.uid = "fuzz";
  m.passes.push_back({"default", "shaders/vp.sl", "shaders/fp.sl", 0});
  std::string bytes = pack::write_Material(m);
  if (!viz3::Material::register_block(bytes.data(), uint32_t(bytes.size()))) std::abort();
  // The one variant is built here, not by the first input.
  pack::MaterialPresetRecord r;
  r.uid = "warm";
  r.material_uid = "fuzz";
  std::string p = pack::write_MaterialPreset(r);
  InMemStream s(p.data(), uint32_t(p.size()));
  fuzz_preset_one(s);
  // The variant is built: the programs are not read again.
  // The folder also holds the shader cache's files.
  if (chdir("/") != 0) std::abort();
  std::filesystem::remove_all(dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1 || size > (1u << 20)) return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;
  if ((mode & 2u) == 0) {
    // A preset record alone, in either byte order.
    InMemStream s(data, uint32_t(size));
    s.set_byte_order(mode & 1u ? io::BigEndian : io::LittleEndian);
    fuzz_preset_one(s);
    return 0;
  }
  // A set: its blocks are read but never registered; each material block read alone, each preset
  // block loaded against the one material.
  std::vector<uint8_t> record(20 + size);
  record[12] = viz3::MaterialSet::Version;
  if (size) std::memcpy(record.data() + 20, data, size);
  if (size >= 4) std::memset(record.data() + 20, 0, 4); // register-at-once off
  viz3::MaterialSet set("fuzz-set");
  InMemStream s(record.data(), uint32_t(record.size()));
  s.set_byte_order(mode & 1u ? io::BigEndian : io::LittleEndian);
  if (!set.load(s)) return 0;
  for (const auto& b : set.material_blocks()) {
    viz3::Material m;
    InMemStream ms(b.data, b.size);
    m.read(ms);
  }
  for (const auto& b : set.preset_blocks()) {
    InMemStream ps(b.data, b.size);
    fuzz_preset_one(ps);
  }
  return 0;
}
