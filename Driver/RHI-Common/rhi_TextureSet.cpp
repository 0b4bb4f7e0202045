#include "Driver/RHI-Common/rhi_TextureSet.h"

#include <vector>

#include "Core/core_StatCounters.h"
#include "Core/dbg_Assert.h"
#include "Driver/RHI-Common/rhi_ResourcePool.h"
#include "Driver/RHI-Common/rhi_Stats.h"
#include "render-dx11/rhi_RenderThread.h"

namespace rhi {

namespace {

struct TextureSetRecord {
  TextureSetDesc desc;
  Handle handle = InvalidHandle;
};

ResourcePool<TextureSet>& texture_set_pool()
{
  static auto* pool = new ResourcePool<TextureSet>(rtTextureSet, "TextureSet");
  return *pool;
}

std::vector<TextureSetRecord>& texture_set_registry()
{
  static std::vector<TextureSetRecord> records;
  return records;
}

} // namespace

Handle create_texture_set(const TextureSetDesc& desc)
{
  RHI_CHECK_RENDER_THREAD();
  if (desc.count == 0 || desc.count > MaxSetTextures) return InvalidHandle;
  // A named slot may wait empty for the shared texture of its name (a pipeline target published
  // later, set_shared_sampler_texture); an unnamed one could never be filled.
  for (uint32_t i = 0; i < desc.count; ++i)
    if (!desc.sampler_name[i].c_str()[0]) TASSERT_MSG(desc.texture[i] != InvalidHandle, "desc.texture[i] != InvalidHandle");
  std::vector<TextureSetRecord>& records = texture_set_registry();
  for (const TextureSetRecord& r : records) {
    if (r.desc.count != desc.count) continue;
    bool same = true;
    // The names too: a set found by its textures alone would keep its first maker's names, and a later
    // replacement by name (a target released with its quality) would miss the slots other makers named.
    for (uint32_t i = 0; i < desc.count && same; ++i)
      same = r.desc.texture[i] == desc.texture[i] && r.desc.sampler_name[i].hash() == desc.sampler_name[i].hash();
    if (!same) continue;
    if (TextureSet* s = texture_set_pool().resolve(r.handle)) {
      ++s->refs;
      return r.handle;
    }
  }
  const Handle h = texture_set_pool().allocate();
  if (h == InvalidHandle) return InvalidHandle;
  TextureSet* s = texture_set_pool().resolve(h);
  *s = TextureSet{};
  s->refs = 1;
  s->count = desc.count;
  for (uint32_t i = 0; i < desc.count; ++i) {
    s->texture[i] = desc.texture[i];
    s->sampler_name[i] = desc.sampler_name[i];
  }
  if (records.size() == records.capacity()) records.reserve(records.size() + 8);
  records.push_back(TextureSetRecord{desc, h});
  if (stat.texture_set != ~0u) StatCounters::add(stat.texture_set, 1, 0);
  return h;
}

void release_texture_set(Handle h)
{
  RHI_CHECK_RENDER_THREAD();
  TextureSet* s = texture_set_pool().resolve(h);
  if (!s) return;
  if (--s->refs > 0) return;
  *s = TextureSet{};
  texture_set_pool().release(h);
  std::vector<TextureSetRecord>& records = texture_set_registry();
  for (size_t i = 0; i < records.size(); ++i)
    if (records[i].handle == h) {
      records.erase(records.begin() + ptrdiff_t(i));
      break;
    }
  if (stat.texture_set != ~0u) StatCounters::sub(stat.texture_set, 1, 0);
}

void set_shared_sampler_texture(uint32_t sampler_name_hash, Handle texture)
{
  RHI_CHECK_RENDER_THREAD();
  for (const TextureSetRecord& r : texture_set_registry()) {
    TextureSet* s = texture_set_pool().resolve(r.handle);
    if (!s) continue;
    for (uint32_t i = 0; i < s->count; ++i)
      if (s->sampler_name[i].hash() == sampler_name_hash) {
        s->texture[i] = texture;
        break;
      }
  }
}

const TextureSet* get_texture_set(Handle h) { return texture_set_pool().resolve(h); }

uint32_t texture_set_registry_count() { return uint32_t(texture_set_registry().size()); }

} // namespace rhi
