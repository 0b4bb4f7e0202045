/*
 * Reads a Spine model record and publishes it as one reference-counted block with a name table
 * beside it. load parses into locals, checks each length against the bytes left, and replaces the
 * current data only once everything has succeeded. The atlas is created before the skeleton, whose
 * readers take it as input, and its pages get their textures through spine_atlas_page_texture. The
 * class pool sits behind a function-local pointer that register_class fills and unregister_class
 * clears.
 */
#include "Engine/Game/g_SpineData.h"

#include <atomic>
#include <string>

#include "Core/core_HandleTable.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Services/spine/spine_Skeleton.h"
#include "render-dx11/rhi_Texture.h"
#include "resources/rc_ResourceCache.h"

namespace game {

namespace {

std::atomic<uint32_t> g_live_blocks{0};

ResourcePool<SpineData>*& spine_pool()
{
  static ResourcePool<SpineData>* p = nullptr;
  return p;
}

// Gives 0 at or past the end, where the unsigned subtraction would wrap: size 10 at position 12
// would yield 4294967294.
uint32_t spine_bytes_left(const io::InStream& s) { return s.size() > s.tell() ? s.size() - s.tell() : 0; }

// A block of the record by its length, copied out: the readers never see bytes past it.
bool read_spine_block(io::InStream& s, const char* what, const char* name, std::string* out)
{
  if (spine_bytes_left(s) < 4) {
    Log::error(SpineData::Channel, "\"%s\": %s length cut short\n", name, what);
    return false;
  }
  const uint32_t n = s.read_uint32();
  // Checked before the resize, so a damaged length cannot ask for a huge buffer: a length of 12
  // with 10 bytes left is refused.
  if (n > spine_bytes_left(s)) {
    Log::error(SpineData::Channel, "\"%s\": %s of %u bytes, %u left\n", name, what, n, spine_bytes_left(s));
    return false;
  }
  out->resize(n);
  return n == 0 || s.read(n, out->data()) == n;
}

} // namespace

void SpineBlock::release()
{
  // The count is a plain integer, so holders must acquire and release on one thread or under a
  // common lock.
  if (--refs) return;
  // Disposed in reverse order of creation: the state data was made from the skeleton data, which
  // was read against the atlas.
  sk2d::state_data_dispose(state_data);
  sk2d::skeleton_data_dispose(data);
  sk2d::atlas_dispose(atlas);
  delete this;
  --g_live_blocks;
}

uint32_t SpineBlock::live_count() { return g_live_blocks.load(); }

SpineData::SpineData(const char* name) : Resource(name)
{
  _handle = HandleTable::global().add(this, HandleType);
}

SpineData::~SpineData()
{
  unload();
  if (_handle) HandleTable::global().remove(_handle);
}

bool SpineData::unload()
{
  // Gives up this resource's reference only; models that acquired the block keep it alive.
  if (_block) _block->release();
  _block = nullptr;
  // The tag name comes from the name table, so it must not outlive it.
  _tag_name = nullptr;
  _names.reset();
  return true;
}

bool SpineData::load(io::InStream& s)
{
  ResourceHeader h;
  if (!read_resource_header(s, *this, Channel, Version, &h)) return false;
  // Read whole into new storage first: a failed reload leaves the model data as it was.
  auto names = std::make_unique<NameTable>(&mem::str_mem());
  if (!names->read(s) || spine_bytes_left(s) < 4) {
    Log::error(Channel, "\"%s\": name table damaged\n", _name.c_str());
    return false;
  }
  const uint32_t tag = s.read_uint32();
  std::string atlas_text, skeleton;
  if (!read_spine_block(s, "atlas", _name.c_str(), &atlas_text) ||
      !read_spine_block(s, "skeleton", _name.c_str(), &skeleton))
    return false;
  if (spine_bytes_left(s) < 4) {
    Log::error(Channel, "\"%s\": tag value cut short\n", _name.c_str());
    return false;
  }
  const float tag_value = s.read_float();

  sk2d::Atlas* atlas = sk2d::atlas_create(atlas_text.data(), atlas_text.size(), &spine_atlas_page_texture, nullptr);
  if (!atlas) return false;
  sk2d::SkeletonData* data = nullptr;
  // A leading brace marks JSON; anything else, an empty block included, goes to the binary reader.
  if (!skeleton.empty() && skeleton[0] == '{')
    data = sk2d::read_skeleton_json(atlas, skeleton.data(), skeleton.size());
  else
    data = sk2d::read_skeleton_binary(atlas, reinterpret_cast<const uint8_t*>(skeleton.data()), skeleton.size());
  TASSERT_MSG(data, "_data");
  if (!data) {
    // No block owns the atlas yet, so it has to be freed here.
    sk2d::atlas_dispose(atlas);
    return false;
  }
  SpineBlock* b = new SpineBlock;
  ++g_live_blocks;
  b->atlas = atlas;
  b->data = data;
  b->state_data = sk2d::state_data_create(data);

  // Models made before keep the old block until they go.
  unload();
  // A new block starts with refs = 1, and that reference becomes the resource's own, so there is
  // no acquire.
  _block = b;
  _names = std::move(names);
  // An index outside the table gives a null tag name and does not fail the load.
  _tag_name = tag < _names->count() ? _names->get(tag) : nullptr;
  _tag_value = tag_value;
  return true;
}

void SpineData::register_class()
{
  ResourceCache& rc = ResourceCache::instance();
  if (!rc.initialized()) rc.initialize();
  ResourcePool<SpineData>*& p = spine_pool();
  if (!p) p = new ResourcePool<SpineData>(ClassName);
  // Asks the cache itself, so a repeated call does not register twice, and a cache that no longer
  // has the pool gets it back.
  if (rc.class_pool(p->class_info().hash()) != p) rc.register_class(p);
}

void SpineData::unregister_class()
{
  ResourcePool<SpineData>*& p = spine_pool();
  if (!p) return;
  // Leaves the cache before the delete, so that the cache is not left with a pool that is gone.
  ResourceCache::instance().unregister_class(p);
  delete p;
  p = nullptr;
}

bool SpineData::class_registered() { return spine_pool() != nullptr; }

void spine_atlas_page_texture(sk2d::AtlasPage* page, const char* path, void*)
{
  if (!page) return;
  // Set before the lookup so that the early return below leaves the page with defined values.
  page->renderer_object = rhi::InvalidHandle;
  page->width = page->height = 0;
  const uint32_t id = rhi::find_texture(path ? path : "");
  // The cast does not check the type; it relies on the id coming from find_texture.
  const auto* t = static_cast<const rhi::Texture*>(id ? HandleTable::global().get(id) : nullptr);
  if (!t) return;
  uint32_t w = 0, h = 0;
  t->get_size(&w, &h);
  page->renderer_object = t->get_handle();
  page->width = int32_t(w);
  page->height = int32_t(h);
}

} // namespace game
