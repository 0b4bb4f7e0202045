/*
 * Loads texture atlases: named images, each a rectangle on one of several page textures. Loading
 * reads a text table, then the pages, then the images, and resolves pages through the texture
 * resources, so those have to be loaded first. Images and their names end up in two arrays sorted
 * by name hash, which the lookups search by halving. Name entries point into the text table, so
 * the arrays and the table are cleared together. The class pool is made on registration and
 * deleted on unregistration.
 */
#include "render-dx11/rhi_TextureAtlas.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Core/core_Hash.h"
#include "Core/core_HandleTable.h"
#include "Core/core_Path.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/io_Stream.h"
#include "render-dx11/rhi_Texture.h"
#include "resources/rc_ResourceCache.h"

namespace rhi {

namespace {

constexpr const char* atlas_channel = "rhi.TextureAtlas";
constexpr uint32_t AtlasHandleType = 4;

struct AtlasReader {
  io::InStream& s;
  bool big() const { return s.byte_order() == io::BigEndian; }
  uint32_t u32() { return io::read_uint32_ordered(s); }
  float f32() { return big() ? s.read_float_be() : s.read_float(); }
  // Gives 0 at or past the end instead of wrapping, so the size checks in load hold for a short
  // stream.
  uint64_t left() const { return s.size() > s.tell() ? s.size() - s.tell() : 0; }
};

::ResourcePool<TextureAtlas>*& atlas_pool()
{
  // Returned by reference so that registering can set the pointer and unregistering can clear it.
  static ::ResourcePool<TextureAtlas>* pool = nullptr;
  return pool;
}

// First position whose hash is not below the given one.
template <class E>
uint32_t atlas_lower_bound(const Array<E>& a, uint32_t hash)
{
  // The answer stays within lo..hi. With hashes 10, 20, 30, a search for 25 tries 20, moves lo to
  // 2, tries 30, moves hi to 2 and returns 2, the place where 25 would be inserted. The result can
  // equal count(), so callers check it before reading.
  uint32_t lo = 0, hi = a.count();
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    if (a[mid].hash < hash) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

} // namespace

TextureAtlas::TextureAtlas(const char* name) : Resource(name)
{
  _id = HandleTable::global().add(this, AtlasHandleType);
}

TextureAtlas::~TextureAtlas()
{
  clear_content();
  if (_id) HandleTable::global().remove(_id);
}

// Destroys the images in the allocator load made them from, then empties the tables. The name
// entries hold pointers into _names and must not outlive it.
void TextureAtlas::clear_content()
{
  for (ImageEntry& e : _images) mem::tmp_mem().destroy(e.image);
  _images.resize(0);
  _index.resize(0);
  _page_names.resize(0);
  _page_textures.resize(0);
  _names.clear();
}

// Finds an image by the hash of its name, or gives null. The atlas keeps ownership, and the
// pointer ends with the next load.
const TextureImage* TextureAtlas::image(const char* name) const
{
  const uint32_t h = calc_hash(name);
  const uint32_t at = atlas_lower_bound(_images, h);
  return at < _images.count() && _images[at].hash == h ? _images[at].image : nullptr;
}

bool TextureAtlas::load(io::InStream& s)
{
  clear_content();
  ResourceHeader h;
  if (!read_resource_header(s, *this, atlas_channel, Version, &h)) return false;
  AtlasReader r{s};
  if (r.left() < 4 || r.u32() != Tag) return false;
  if (!_names.read(s)) return false;
  // A count that cannot be read becomes ~0u, which the size check below then rejects as a damaged
  // table.
  const uint32_t pages = r.left() >= 4 ? r.u32() : ~0u;
  if (uint64_t(pages) * 4 > r.left()) {
    Log::error(atlas_channel, "\"%s\": damaged page table\n", _name.c_str());
    clear_content();
    return false;
  }
  for (uint32_t p = 0; p < pages; ++p) {
    const uint32_t index = r.u32();
    const char* page = index < _names.count() ? _names.get(index) : nullptr;
    if (!page) {
      Log::error(atlas_channel, "\"%s\": page %u names no text\n", _name.c_str(), p);
      clear_content();
      return false;
    }
    // 0 when the texture is not loaded. The page is still added, so that page numbers in the image
    // table keep their meaning and both page arrays stay parallel.
    const uint32_t id = find_texture(page);
    _page_names.add(1, &index);
    _page_textures.add(1, &id);
  }
  const uint32_t images = r.left() >= 4 ? r.u32() : ~0u;
  // An image entry is seven 4-byte values, 28 bytes: name, page, four coordinates and the
  // rotation.
  if (uint64_t(images) * 28 > r.left()) {
    Log::error(atlas_channel, "\"%s\": damaged image table\n", _name.c_str());
    clear_content();
    return false;
  }
  for (uint32_t i = 0; i < images; ++i) {
    // The whole entry is read before any check, so skipping an image leaves the stream at the
    // start of the next one.
    const uint32_t name_index = r.u32(), page = r.u32();
    const float u0 = r.f32(), v0 = r.f32(), u1 = r.f32(), v1 = r.f32();
    const bool rotated = r.u32() != 0;
    const char* text = name_index < _names.count() ? _names.get(name_index) : nullptr;
    if (!text) {
      Log::error(atlas_channel, "\"%s\": image %u names no text\n", _name.c_str(), i);
      clear_content();
      return false;
    }
    // An image whose page is missing or not loaded has nothing to show: it is left out.
    if (page >= _page_textures.count()) {
      Log::error(atlas_channel, "\"%s\": image \"%s\" on page %u of %u\n", _name.c_str(), text, page,
                 _page_textures.count());
      continue;
    }
    const Texture* tex =
        _page_textures[page] ? static_cast<const Texture*>(HandleTable::global().get(_page_textures[page])) : nullptr;
    if (!tex || tex->get_handle() == InvalidHandle) {
      Log::error(atlas_channel, "\"%s\": image \"%s\": page texture \"%s\" not loaded\n", _name.c_str(), text,
                 _names.get(_page_names[page]));
      continue;
    }
    TextureImage* img = mem::tmp_mem().make<TextureImage>();
    if (!img) {
      Log::error(atlas_channel, "\"%s\": no memory for image \"%s\"\n", _name.c_str(), text);
      clear_content();
      return false;
    }
    img->assign(tex->get_handle(), u0, v0, u1, v1, rotated);
    const uint32_t hash = calc_hash(text);
    uint32_t at = atlas_lower_bound(_images, hash);
    // A later image with the same hash replaces the earlier one, which is destroyed first; the
    // array keeps one entry per hash.
    if (at < _images.count() && _images[at].hash == hash) {
      mem::tmp_mem().destroy(_images[at].image);
      _images[at].image = img;
    } else {
      const ImageEntry e{hash, img};
      if (_images.insert(at, 1, &e) == ArrayFailed) {
        // The image is not in the array yet, so clear_content would miss it and it has to be
        // destroyed here.
        mem::tmp_mem().destroy(img);
        clear_content();
        return false;
      }
    }
    // The name index is a separate array and is searched afresh for its own position.
    at = atlas_lower_bound(_index, hash);
    if (at < _index.count() && _index[at].hash == hash) {
      _index[at].text = text;
    } else {
      const NameEntry e{hash, text};
      _index.insert(at, 1, &e);
    }
  }
  return true;
}

// Collects the first frame of each image whose name matches the wildcard pattern and returns the
// number of matching names. When nothing matches, frames is left as it was.
uint32_t TextureAtlas::find_images(const char* pattern, Array<TextureImage::Frame>* frames) const
{
  TASSERT_MSG(frames != nullptr, "img");
  if (!frames || !pattern) return 0;
  std::vector<const char*> names;
  for (const NameEntry& e : _index)
    if (StringUtil::wildcard_match(pattern, e.text)) names.push_back(e.text);
  if (names.empty()) return 0;
  // The index is ordered by hash, so the names are sorted by text to give frames a stable order:
  // "run_01" comes before "run_02".
  std::sort(names.begin(), names.end(), [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
  frames->resize(0);
  for (const char* n : names) {
    const uint32_t hash = calc_hash(n);
    const uint32_t at = atlas_lower_bound(_images, hash);
    if (at < _images.count() && _images[at].hash == hash) {
      // Through frame(): an image without a frame gives the dummy with its warning.
      const TextureImage::Frame f = _images[at].image->frame(0);
      frames->add(1, &f);
    } else {
      Log::error(atlas_channel, "image \"%s\" not found in \"%s\"\n", n, _name.c_str());
    }
  }
  return uint32_t(names.size());
}

void TextureAtlas::dump(int)
{
  Log::printf("  %s\n", _name.c_str());
  Log::printf("    tex pages:\n");
  const auto page_texture = [this](uint32_t p) -> const Texture* {
    // An id of 0 marks a page whose texture was not found at load time and is not looked up.
    return _page_textures[p] ? static_cast<const Texture*>(HandleTable::global().get(_page_textures[p])) : nullptr;
  };
  for (uint32_t p = 0; p < _page_textures.count(); ++p) {
    const Texture* t = page_texture(p);
    uint32_t w = 0, h = 0;
    if (t) t->get_size(&w, &h);
    // A page without a texture is listed under its name from the text table, with size 0 x 0.
    Log::printf("      [%02u] \"%s\" %ux%u\n", p, t ? t->name().c_str() : _names.get(_page_names[p]), w, h);
  }
  Log::printf("    images:\n");
  for (uint32_t i = 0; i < _images.count(); ++i) {
    const TextureImage::Frame& f = _images[i].image->frame(0);
    uint32_t page = ~0u;
    // An image does not record its page number here, so the page is found by comparing texture
    // handles; the search stops at the first match.
    for (uint32_t p = 0; p < _page_textures.count() && page == ~0u; ++p)
      if (const Texture* t = page_texture(p); t && t->get_handle() == f.texture) page = p;
    TASSERT_MSG(page != ~0u, "tex_i != InvalidIndex");
    uint32_t w = 0, h = 0;
    if (page != ~0u) page_texture(page)->get_size(&w, &h);
    const uint32_t at = atlas_lower_bound(_index, _images[i].hash);
    const char* text = at < _index.count() && _index[at].hash == _images[i].hash ? _index[at].text : "";
    // The pixel size is the page size times the coordinate span: on a page 1024 wide, u from 0.25
    // to 0.5 gives 256.
    Log::printf("      [%02u] tex#%u \"%s\" %ux%u\n", i, page, text, uint32_t(float(w) * (f.u_max - f.u_min)),
                uint32_t(float(h) * (f.v_max - f.v_min)));
  }
}

uint32_t find_texture_atlas(const char* name)
{
  Resource* r = ResourceCache::instance().get(FixedName(TextureAtlas::ClassName), HString(name));
  return r ? static_cast<TextureAtlas*>(r)->handle_id() : 0;
}

void register_texture_atlas_class()
{
  ::ResourcePool<TextureAtlas>*& pool = atlas_pool();
  if (!pool) pool = new ::ResourcePool<TextureAtlas>(TextureAtlas::ClassName, 64);
  ResourceCache& rc = ResourceCache::instance();
  // The pool is made once and registered only if the cache does not have it yet, so calling this
  // again is harmless.
  if (rc.class_pool(pool->class_info().hash()) != pool) rc.register_class(pool);
}

void unregister_texture_atlas_class()
{
  ::ResourcePool<TextureAtlas>*& pool = atlas_pool();
  if (!pool) return;
  // The cache has to let go of the pool before it is deleted. Clearing the pointer afterwards lets
  // the class be registered again and makes a second call return early.
  ResourceCache::instance().unregister_class(pool);
  delete pool;
  pool = nullptr;
}

} // namespace rhi
