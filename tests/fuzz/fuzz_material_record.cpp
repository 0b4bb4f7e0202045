// Material records come from material sets in packages: any block must be refused or give a
// description within its limits whose texts are terminated inside their storage.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Core/io_MemStream.h"
#include "visual3d/v3_Material.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > (1u << 20)) return 0;
  InMemStream s(data, uint32_t(size));
  viz3::Material m;
  if (!m.read(s)) return 0;
  const v3_Material& d = m.desc();
  if (d.pass.count() > v3_Material::MaxPasses || d.pin.count() > v3_Material::MaxPins) std::abort();
  volatile size_t sum = std::strlen(d.uid.c_str());
  for (const v3_MaterialPass& p : d.pass)
    sum = sum + std::strlen(p.uid.c_str()) + std::strlen(p.vprog_src.c_str()) + std::strlen(p.fprog_src.c_str());
  for (const v3_MaterialPin& p : d.pin) {
    if (p.value.count() > v3_MaterialPin::MaxValues) std::abort();
    for (const v3_MaterialValue& v : p.value) sum = sum + std::strlen(v.define.c_str()) + std::strlen(v.display_name.c_str());
  }
  return 0;
}
