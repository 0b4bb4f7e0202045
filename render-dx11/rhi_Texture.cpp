/*
 * Keeps device textures in a pool of slots named by handles, and reads the texture resources that
 * fill them. The free functions resolve a handle to its TextureObject and work on the device
 * objects held there: create_texture fills a slot, map_texture and unmap_texture upload one level
 * through a block of CPU memory, the getters lend out views, and destroy_texture empties the slot.
 * Texture::load checks a whole record before it touches the device, then creates the texture and
 * uploads it level by level. A second table, indexed like the pool, leads from a handle back to
 * the owning Texture.
 */
#include "render-dx11/rhi_Texture.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "Core/core_HandleTable.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/io_Stream.h"
#include "Core/mem_Allocator.h"
#include "Driver/RHI-Common/rhi_Config.h"
#include "Driver/RHI-Common/rhi_ResourcePool.h"
#include "Driver/RHI-Common/rhi_Stats.h"
#include "Platform/gpu/gpu_Device.h"
#include "render-dx11/rhi_Device.h"
#include "render-dx11/rhi_DeviceText.h"
#include "resources/rc_ResourceCache.h"

namespace rhi {

namespace {

constexpr const char* texture_channel = "rhi.Texture";
// Tags Texture objects in the global handle table; atlases use 4 there.
constexpr uint32_t TextureHandleType = 3;
constexpr uint32_t MaxTargetViews = 4;

// One cached render target view together with the level and face it was asked for, which are the
// key get_render_target_view searches by. Faces count from 1.
struct TargetView {
  gpu::RenderTargetView* view = nullptr;
  uint32_t level = 0;
  uint32_t face = 1;
};

// What one pool slot holds. The slot owns a reference to the texture and to its views, and owns
// the staging block; destroy_texture gives them back. For a depth format dsv is set and srv stays
// null, otherwise the reverse.
struct TextureObject {
  uint32_t format = 0, width = 0, height = 0;
  uint32_t level_count = 0; // as passed to the device: 0 for a generated chain
  uint32_t array_size = 0;
  gpu::Texture2D* texture = nullptr;
  gpu::ShaderResourceView* srv = nullptr;
  gpu::DepthStencilView* dsv = nullptr;
  // CPU block from id_mem that map_texture hands out. It is kept after unmap and resized by the
  // next map.
  void* staging = nullptr;
  uint32_t map_level = 0, map_face = 1;
  // Pixel shader slot of the latest bind_texture, -1 when there is none to clear.
  int32_t bound_slot = -1;
  uint8_t flags = 0; // bit 0 mapped
  TargetView views[MaxTargetViews];
  uint32_t view_count = 0;

  bool is_mapped() const { return (flags & 1u) != 0; }
};

ResourcePool<TextureObject>& texture_pool()
{
  // Allocated once and not deleted, so a texture destroyed during static teardown can still reach
  // the pool.
  static auto* pool = new ResourcePool<TextureObject>(rtTexture, "Texture");
  return *pool;
}

// Indexed by a texture handle's index; as long as the pool is large, since no index goes beyond it.
std::vector<Texture*>& texture_owners()
{
  // The length is compared with the pool's capacity on each call, so the table follows a capacity
  // set after its first use. New entries are null, meaning no owner.
  static auto* table = new std::vector<Texture*>();
  if (table->size() < texture_pool().capacity()) table->resize(texture_pool().capacity(), nullptr);
  return *table;
}

// Records which resource owns a handle; null clears the entry. The entry is found by the handle's
// index, so it has to be cleared before the slot can pass to another texture.
void set_owner(Handle h, Texture* t)
{
  const uint32_t ti = handle_index(h);
  std::vector<Texture*>& table = texture_owners();
  TASSERT_MSG(ti < table.size(), "ti < (sizeof(_Tex)/sizeof(_Tex[0]))");
  if (ti < table.size()) table[ti] = t;
}

// The real level count of the device texture (a generated chain is stored as 0).
uint32_t real_levels(const TextureObject& t) { return t.texture ? t.texture->desc().mip_levels : 1; }

// Turns a face number counted from 1 into an array slice: face 3 gives slice 2. Face 0, face 1 and
// numbers above 6 give slice 0, which is also right for a plain 2-D texture.
uint32_t face_slice(uint32_t face) { return face >= 2 && face <= 6 ? face - 1 : 0; }

// Reads numbers in the byte order the stream declares, so the record code needs no cases for it.
struct TextureReader {
  io::InStream& s;
  bool big() const { return s.byte_order() == io::BigEndian; }
  uint32_t u32() { return io::read_uint32_ordered(s); }
  uint16_t u16() { return big() ? s.read_uint16_be() : s.read_uint16(); }
  uint8_t u8() { return s.read_uint8(); }
  // Gives 0 when the position is at or past the end; a bare subtraction would wrap to a huge
  // unsigned value and defeat the length checks.
  uint64_t left() const { return s.size() > s.tell() ? s.size() - s.tell() : 0; }
};

} // namespace

uint32_t texture_row_pitch(uint32_t format, uint32_t w)
{
  // Compressed formats store blocks of 4 x 4 pixels, so a row is counted in blocks. The clamp
  // keeps one block for the smallest levels: a DXT1 level 256 wide has 64 blocks, 512 bytes a row,
  // and one 2 wide still has 8 bytes.
  const uint32_t bx = std::max(1u, w / 4);
  switch (format) {
  case tfA8R8G8B8:
  case tfX8R8G8B8: return 4 * w;
  case tfDXT1: return 8 * bx;
  case tfDXT3:
  case tfDXT5: return 16 * bx;
  case tfA8: return w;
  default: return 0;
  }
}

uint32_t texture_level_size(uint32_t format, uint32_t w, uint32_t h)
{
  // A compressed level has one row of blocks for 4 rows of pixels. DXT5 at 64 x 32 is 16 blocks of
  // 16 bytes, 256 bytes a row, times 8 rows: 2048 bytes.
  const uint32_t by = std::max(1u, h / 4);
  switch (format) {
  case tfA8R8G8B8:
  case tfX8R8G8B8:
  case tfA8: return texture_row_pitch(format, w) * h;
  case tfDXT1:
  case tfDXT3:
  case tfDXT5: return texture_row_pitch(format, w) * by;
  default: return 0;
  }
}

bool is_depth_format(uint32_t format) { return format >= 81 && format <= 83; }

void init_texture_pool()
{
  // Without an active configuration the pool keeps the capacity it has.
  if (const rhi_Config* c = active_config()) texture_pool().set_capacity(uint32_t(c->pool.max_texture_count));
}

uint32_t texture_pool_capacity() { return texture_pool().capacity(); }

bool texture_alive(Handle h) { return texture_pool().is_valid(h); }

// Makes the device texture first, then takes a pool slot, then makes the view that suits the
// format. InvalidHandle comes back when there is no device, the format is unknown, there are too
// many subresources, the device refuses the texture or the pool is full.
Handle create_texture(const TextureDesc& d)
{
  gpu::Device* dev = device();
  if (!dev) return InvalidHandle;
  gpu::Texture2DDesc t;
  t.width = d.width;
  t.height = d.height;
  // mip_count is the index of the last level, so a texture with one level has mip_count 0.
  t.mip_levels = d.mip_count + 1;
  t.array_size = 1;
  t.format = to_dxgi_format(d.format);
  TASSERT_MSG(t.format != gpu::Format::Unknown, "desc2d.Format!=DXGI_FORMAT_UNKNOWN");
  if (t.format == gpu::Format::Unknown) return InvalidHandle;
  t.bind_flags = gpu::bind_shader_resource;

  const uint32_t faces = d.type == ttTextureCube ? 6 : 1;
  const uint32_t per_face = d.mip_count + 1;
  // The init array below and TextureDesc::data have a fixed size. A cube of 10 levels needs 60
  // entries and fits; a cube of 22 would need 132 and is refused.
  if (uint64_t(faces) * per_face > MaxTextureSubresources) return InvalidHandle;
  gpu::SubresourceData init[MaxTextureSubresources] = {};
  bool any = false;
  for (uint32_t f = 0; f < faces; ++f)
    for (uint32_t l = 0; l <= d.mip_count; ++l) {
      // Data is face-major, the order of device subresources: with 5 levels, face 2 (counted from
      // 0) level 1 is entry 11.
      const uint32_t i = f * per_face + l;
      // The first absent level ends this face; the loop goes on with the next one.
      if (!d.data[i]) break;
      init[i].data = d.data[i];
      init[i].row_pitch = texture_row_pitch(d.format, std::max(1u, d.width >> l));
      any = true;
    }
  if (d.type == ttTextureCube) {
    t.array_size = 6;
    t.misc_flags |= gpu::misc_texture_cube;
  }
  const bool gen = (d.flags & tfGenerateMips) != 0;
  if (gen) {
    // 0 asks the device for the full chain down to 1 x 1. Generating mips needs both the render
    // target and the shader resource binding.
    t.mip_levels = 0;
    for (uint32_t i = 1; i < MaxTextureSubresources; ++i) init[i] = init[0];
    t.misc_flags |= gpu::misc_generate_mips;
    t.bind_flags |= gpu::bind_render_target;
  }
  if (d.flags & tfRenderTarget) {
    t.bind_flags |= gpu::bind_render_target;
    // Comes after the generated chain's setting, so a render target has a single level even when
    // both flags are given.
    t.mip_levels = 1;
  }
  const bool depth = is_depth_format(d.format);
  // Assigns rather than adds: the shader resource and render target bits set above are dropped,
  // which is why a depth texture gets no shader view below.
  if (depth) t.bind_flags = gpu::bind_depth_stencil;

  gpu::Texture2D* tex = nullptr;
  // With generated mips only level 0 is given: the layer fills the rest when asked.
  const gpu::SubresourceData* initial = any && !gen ? init : nullptr;
  if (gpu::failed(dev->create_texture_2d(t, initial, &tex)) || !tex) return InvalidHandle;

  const Handle h = texture_pool().allocate();
  if (h == InvalidHandle) {
    // No slot holds the texture yet, so its reference has to be given back here.
    tex->release();
    return InvalidHandle;
  }
  TextureObject* o = texture_pool().resolve(h);
  *o = TextureObject{};
  o->format = d.format;
  o->width = d.width;
  o->height = d.height;
  o->level_count = t.mip_levels;
  o->array_size = t.array_size;
  o->texture = tex;

  if (!depth) {
    gpu::ShaderResourceViewDesc v;
    v.format = t.format;
    v.most_detailed_mip = 0;
    if (d.type == ttTextureCube) {
      v.dimension = gpu::ViewDimension::TextureCube;
      // 0xFFFFFFFF selects the levels from most_detailed_mip to the end of the chain, since the
      // description does not say how many a generated chain has.
      v.mip_levels = t.mip_levels ? t.mip_levels : 0xFFFFFFFFu;
    } else {
      // A 1-D texture is a 2-D one of height 1 here, seen through a 2-D view.
      v.dimension = gpu::ViewDimension::Texture2D;
      v.mip_levels = gen ? 0xFFFFFFFFu : t.mip_levels;
    }
    gpu::ShaderResourceView* srv = nullptr;
    // A view that cannot be made does not fail the call: the pointer in the slot stays null and
    // the handle is still returned.
    if (gpu::succeeded(dev->create_shader_resource_view(tex, &v, &srv)) && srv) {
      o->srv = srv;
      if (gen) {
        // The texture was created without initial data, so level 0 has to be uploaded before
        // generate_mips, which builds the smaller levels from it.
        if (any) immediate_context()->update_subresource(tex, 0, nullptr, init[0].data, init[0].row_pitch, 0);
        immediate_context()->generate_mips(srv);
      }
    }
  } else {
    gpu::DepthStencilViewDesc v;
    v.format = t.format;
    v.dimension = gpu::ViewDimension::Texture2D;
    gpu::DepthStencilView* dsv = nullptr;
    if (gpu::succeeded(dev->create_depth_stencil_view(tex, &v, &dsv)) && dsv) o->dsv = dsv;
  }
  return h;
}

// Releases what the slot owns. A handle that does not resolve is ignored.
void destroy_texture(Handle h)
{
  TextureObject* o = texture_pool().resolve(h);
  if (!o) return;
  if (o->srv) o->srv->release();
  if (o->dsv) o->dsv->release();
  if (o->texture) o->texture->release();
  if (o->staging) id_mem().free(o->staging);
  // The cached views are copied out because the slot is reset and returned to the pool before they
  // are released.
  TargetView views[MaxTargetViews];
  const uint32_t n = o->view_count;
  std::copy(o->views, o->views + MaxTargetViews, views);
  *o = TextureObject{};
  texture_pool().release(h);
  for (uint32_t i = 0; i < n; ++i)
    if (views[i].view) views[i].view->release();
}

// Gives CPU memory for one level, not device memory; nothing reaches the device until
// unmap_texture. The block is not filled with the level's present content and is uploaded whole,
// so the caller has to write all of it. One level can be mapped at a time per texture.
void* map_texture(Handle h, uint32_t level, uint32_t face)
{
  TextureObject* o = texture_pool().resolve(h);
  if (!o) return nullptr;
  TASSERT_MSG(!o->is_mapped(), "!self->is_mapped");
  if (o->is_mapped()) return nullptr;
  const uint32_t size =
      texture_level_size(o->format, std::max(1u, o->width >> level), std::max(1u, o->height >> level));
  // A size of 0 means a format without a known layout, such as a depth format.
  if (size == 0 || level >= real_levels(*o)) return nullptr;
  void* block = id_mem().realloc(o->staging, size);
  if (!block) return nullptr;
  // Stored only after the allocation succeeded, so a failure leaves the slot's pointer and mapped
  // flag as they were.
  o->staging = block;
  o->flags |= 1u;
  o->map_level = level;
  o->map_face = face;
  return block;
}

// Uploads the staging block to the level and face remembered by map_texture, then clears the
// mapped flag so another level can be mapped.
void unmap_texture(Handle h)
{
  TextureObject* o = texture_pool().resolve(h);
  if (!o) return;
  TASSERT_MSG(o->is_mapped(), "self->is_mapped");
  if (!o->is_mapped()) return;
  // The slice stride is the device's level count: a generated chain stores 0 for it.
  const uint32_t sub = face_slice(o->map_face) * real_levels(*o) + o->map_level;
  const uint32_t pitch = texture_row_pitch(o->format, std::max(1u, o->width >> o->map_level));
  // The subresource index is slice times level count plus level: face 3, level 2 of a 5-level cube
  // is 2 * 5 + 2 = 12.
  immediate_context()->update_subresource(o->texture, sub, nullptr, o->staging, pitch, 0);
  o->flags &= uint8_t(~1u);
}

// Binds the shader view to a pixel shader slot and remembers the slot, so that
// get_render_target_view can undo the binding.
void bind_texture(Handle h, uint32_t slot, gpu::DeviceContext* context)
{
  TextureObject* o = texture_pool().resolve(h);
  if (!o || !context) return;
  gpu::ShaderResourceView* v = o->srv;
  context->ps_set_shader_resources(slot, 1, &v);
  o->bound_slot = int32_t(slot);
}

// Returns the cached view for this level and face, or makes one and caches it. The cache holds the
// reference and destroy_texture releases it, so callers must not release the result.
gpu::RenderTargetView* get_render_target_view(Handle h, uint32_t level, uint32_t face, gpu::DeviceContext* context)
{
  TextureObject* o = texture_pool().resolve(h);
  if (!o) return nullptr;
  // Direct3D does not let a texture be read by a shader and drawn to at once, so the remembered
  // slot is emptied before the view is handed out. This runs for cached views too.
  if (o->bound_slot != -1 && context) {
    gpu::ShaderResourceView* none = nullptr;
    context->ps_set_shader_resources(uint32_t(o->bound_slot), 1, &none);
    o->bound_slot = -1;
  }
  for (uint32_t i = 0; i < o->view_count; ++i)
    if (o->views[i].level == level && o->views[i].face == face && o->views[i].view) return o->views[i].view;
  TASSERT_MSG(o->view_count < MaxTargetViews, "_size < MaxSize");
  // A fifth view has no place in the cache: made each frame it would leak, so none is made.
  if (o->view_count >= MaxTargetViews) return nullptr;
  gpu::RenderTargetViewDesc v;
  v.format = o->texture->desc().format;
  v.mip_slice = level;
  // Array size 6 marks a cube here. A single face is viewed as a one-slice 2-D array: face 3 gives
  // first_array_slice 2.
  if (o->array_size == 6) {
    v.dimension = gpu::ViewDimension::Texture2DArray;
    v.first_array_slice = face >= 1 && face <= 6 ? face - 1 : 0;
    v.array_size = 1;
  } else {
    v.dimension = gpu::ViewDimension::Texture2D;
  }
  gpu::RenderTargetView* rtv = nullptr;
  if (gpu::failed(device()->create_render_target_view(o->texture, &v, &rtv)) || !rtv) return nullptr;
  o->views[o->view_count++] = TargetView{rtv, level, face};
  return rtv;
}

gpu::DepthStencilView* get_depth_stencil_view(Handle h)
{
  // The getters from here on lend what the slot holds without adding a reference; a pointer is
  // good until destroy_texture.
  const TextureObject* o = texture_pool().resolve(h);
  return o ? o->dsv : nullptr;
}

gpu::ShaderResourceView* get_shader_resource_view(Handle h)
{
  const TextureObject* o = texture_pool().resolve(h);
  return o ? o->srv : nullptr;
}

gpu::Texture2D* get_device_texture(Handle h)
{
  const TextureObject* o = texture_pool().resolve(h);
  return o ? o->texture : nullptr;
}

void get_texture_size(Handle h, uint32_t* width, uint32_t* height)
{
  const TextureObject* o = texture_pool().resolve(h);
  if (width) *width = o ? o->width : 0;
  if (height) *height = o ? o->height : 0;
}

uint32_t texture_level_count(Handle h)
{
  const TextureObject* o = texture_pool().resolve(h);
  return o ? real_levels(*o) : 0;
}

uint32_t texture_format(Handle h)
{
  const TextureObject* o = texture_pool().resolve(h);
  return o ? o->format : tfNone;
}

// Copies the texture into one the CPU can read, maps the wanted level and packs its rows. The copy
// is released by its Ref on each way out.
bool read_texture_level(Handle h, uint32_t level, std::vector<uint8_t>* out)
{
  const TextureObject* o = texture_pool().resolve(h);
  if (!o || !o->texture || !out || level >= real_levels(*o)) return false;
  const gpu::Ref<gpu::Texture2D> held = make_read_copy(o->texture->desc());
  gpu::Texture2D* copy = held.get();
  if (!copy) return false;
  gpu::DeviceContext* context = immediate_context();
  context->copy_resource(copy, o->texture);
  gpu::MappedSubresource m;
  // The level alone is the subresource index because the first face is slice 0. Mapping for read
  // waits until the copy is done.
  if (gpu::failed(context->map(copy, level, gpu::MapType::Read, 0, &m)) || !m.data) return false;
  const uint32_t w = std::max(1u, o->width >> level), h_px = std::max(1u, o->height >> level);
  // Rows of blocks for a compressed format.
  const uint32_t row = texture_row_pitch(o->format, w), rows = row ? texture_level_size(o->format, w, h_px) / row : 0;
  // The device may pad its rows, so the source advances by its own pitch and the target by the
  // packed row.
  const uint32_t pitch = m.row_pitch ? m.row_pitch : row;
  out->resize(size_t(row) * rows);
  for (uint32_t y = 0; y < rows; ++y)
    std::memcpy(out->data() + size_t(y) * row, static_cast<const uint8_t*>(m.data) + size_t(y) * pitch, row);
  context->unmap(copy, level);
  return true;
}

// Reads in the record's order: type, flags, format, size, level count, the levels face by face,
// then the grid. Counts and sizes are checked against the dimensions or the bytes left before
// memory is taken for them, and no device call is made.
bool read_texture_record(io::InStream& s, const char* name, TextureRecord* out)
{
  TextureReader r{s};
  TextureRecord& rec = *out;
  rec = TextureRecord{};
  rec.desc.type = r.u16();
  if (r.u8() & 1u) rec.desc.flags |= tfFromRecord;
  r.u8();
  rec.desc.format = r.u32();
  rec.desc.width = r.u16();
  rec.desc.height = r.u16();
  const uint32_t levels = r.u32();
  TASSERT_MSG(levels != 0, "_desc.mip_count");
  if (levels == 0) {
    Log::error(texture_channel, "\"%s\": a texture of no levels\n", name);
    return false;
  }
  rec.desc.mip_count = levels - 1;
  const uint32_t side = std::max(rec.desc.width, rec.desc.height);
  // Counts the levels of a full chain: for a longer side of 256 the shift first gives 0 at 9, so 9
  // levels, 256 down to 1, are allowed.
  uint32_t max_levels = 1;
  while ((side >> max_levels) != 0) ++max_levels;
  rec.face_count = rec.desc.type == ttTextureCube ? 6 : 1;
  if (levels > max_levels || uint64_t(levels) * rec.face_count > MaxTextureSubresources) {
    Log::error(texture_channel, "\"%s\": %u levels do not fit a %u x %u texture\n", name, levels, rec.desc.width,
               rec.desc.height);
    return false;
  }
  rec.levels.resize(size_t(levels) * rec.face_count);
  for (uint32_t f = 0; f < rec.face_count; ++f)
    for (uint32_t l = 0; l < levels; ++l) {
      if (r.left() < 4) {
        Log::error(texture_channel, "\"%s\": record cut short\n", name);
        return false;
      }
      const uint32_t size = r.u32();
      const uint32_t expected = texture_level_size(rec.desc.format, std::max(1u, rec.desc.width >> l),
                                                   std::max(1u, rec.desc.height >> l));
      // The stored size must equal the computed one, since load copies it into a block of exactly
      // that size. A format without a known layout expects 0, so only empty levels pass.
      if (size != expected || size > r.left()) {
        Log::error(texture_channel, "\"%s\": level %u holds %u bytes, the format needs %u\n", name, l, size,
                   expected);
        return false;
      }
      std::vector<uint8_t>& bytes = rec.levels[size_t(f) * levels + l];
      bytes.resize(size);
      if (size && s.read(size, bytes.data()) != size) return false;
      // Levels are padded to a multiple of 4 bytes: 10 bytes are followed by 2 to skip, 8 by none.
      const uint32_t pad = (4 - size % 4) % 4;
      if (pad > r.left()) return false;
      s.skip(pad);
    }
  if (r.left() < 4) {
    Log::error(texture_channel, "\"%s\": record cut short\n", name);
    return false;
  }
  rec.grid_size = r.u32();
  // The grid is square with 12 bytes a cell: a size of 8 takes 768 bytes. Size 0 means no grid.
  const uint64_t grid_bytes = uint64_t(rec.grid_size) * rec.grid_size * 12;
  if (grid_bytes > r.left()) {
    Log::error(texture_channel, "\"%s\": a grid of %u x %u cells beyond the record\n", name, rec.grid_size,
               rec.grid_size);
    return false;
  }
  rec.grid.resize(size_t(grid_bytes));
  if (grid_bytes && s.read(uint32_t(grid_bytes), rec.grid.data()) != grid_bytes) return false;
  return true;
}

Texture::Texture(const char* name) : Resource(name)
{
  // This id names the resource object for its whole life, across loads and unloads; the device
  // texture's handle in _texture is a separate thing.
  _id = HandleTable::global().add(this, TextureHandleType);
}

Texture::~Texture()
{
  unload();
  if (_id) HandleTable::global().remove(_id);
}

// Replaces the present content. The old texture is unloaded first, so a failed load leaves the
// resource without one.
bool Texture::load(io::InStream& s)
{
  if (_texture != InvalidHandle || _grid) unload();
  ResourceHeader h;
  if (!read_resource_header(s, *this, texture_channel, Version, &h)) return false;
  TextureRecord rec;
  if (!read_texture_record(s, _name.c_str(), &rec)) return false;
  _desc = rec.desc;
  // The description keeps a bare pointer, so it is pointed at the resource's own name, which lives
  // as long as the description.
  _desc.name = _name.c_str();
  // The record's description carries no data pointers, so the texture starts without content and
  // the loop below uploads the levels.
  const Handle t = create_texture(_desc);
  if (t == InvalidHandle) return false;
  const uint32_t levels = _desc.mip_count + 1;
  for (uint32_t f = 0; f < rec.face_count; ++f)
    for (uint32_t l = 0; l < levels; ++l) {
      const std::vector<uint8_t>& bytes = rec.levels[size_t(f) * levels + l];
      // Faces count from 1 in map_texture. A null block, as for a format without a known layout,
      // skips the level without failing the load.
      void* block = map_texture(t, l, f + 1);
      if (!block) continue;
      std::memcpy(block, bytes.data(), bytes.size());
      unmap_texture(t);
    }
  if (rec.grid_size) {
    _grid = static_cast<uint8_t*>(mem::std_mem().alloc(rec.grid.size()));
    // Without memory for the grid the texture still loads, with a grid size of 0.
    if (_grid) {
      std::memcpy(_grid, rec.grid.data(), rec.grid.size());
      _grid_size = rec.grid_size;
    }
  }
  _texture = t;
  set_owner(t, this);
  return true;
}

bool Texture::unload()
{
  if (_texture != InvalidHandle) {
    // The owner entry is cleared while the handle still belongs to this texture; after
    // destroy_texture the slot may go to another.
    set_owner(_texture, nullptr);
    destroy_texture(_texture);
    _texture = InvalidHandle;
  }
  if (_grid) mem::std_mem().free(_grid);
  _grid = nullptr;
  _grid_size = 0;
  return true;
}

// Looks up the owner by the handle's index alone. Textures made directly with create_texture have
// no owner and give null.
Texture* Texture::from_handle(Handle h)
{
  if (h == InvalidHandle || handle_index(h) >= handleIndexMask) return nullptr;
  const std::vector<Texture*>& table = texture_owners();
  return handle_index(h) < table.size() ? table[handle_index(h)] : nullptr;
}

::ResourcePool<Texture>& Texture::pool()
{
  static ::ResourcePool<Texture> p(ClassName, 256);
  return p;
}

void Texture::register_class()
{
  ResourceCache& rc = ResourceCache::instance();
  // Registers only when the cache does not already have this pool under the class hash, so
  // repeated calls do nothing.
  if (rc.class_pool(pool().class_info().hash()) != &pool()) rc.register_class(&pool());
}

uint32_t find_texture(const char* name)
{
  Resource* r = ResourceCache::instance().get(FixedName(Texture::ClassName), HString(name));
  return r ? static_cast<Texture*>(r)->handle_id() : 0;
}

} // namespace rhi
