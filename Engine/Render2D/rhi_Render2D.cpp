/*
 * Gathers 2-D primitives into batches and turns them into render packets when a pass ends. A batch
 * is found by a sort key made from layer, type, blend and texture index, and _sorted, kept in key
 * order, gives the drawing order. Image batches join that order through enter_sorted, line batches
 * as they are created. on_initialize has to come first, then begin, then end, which copies the
 * vertices into the shared dynamic buffer and submits them. The two batch lists own the batches;
 * _sorted just points at them.
 */
#include "Engine/Render2D/rhi_Render2D.h"

#include <cstring>

#include "Core/core_Core.h"
#include "Core/core_Hash.h"
#include "Core/da_Enum.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/io_MemStream.h"
#include "Driver/RHI-Common/rhi_PacketList.h"
#include "Driver/RHI-Common/rhi_RenderPacket.h"
#include "Driver/RHI-Common/rhi_TextureSet.h"
#include "Engine/Render2D/rhi_Font2.h"
#include "Engine/Render2D/rhi_FontRenderer.h"
#include "render-dx11/rhi_ConstBuffer.h"
#include "render-dx11/rhi_DynamicData.h"
#include "render-dx11/rhi_PipelineState.h"
#include "render-dx11/rhi_RenderStates.h"
#include "render-dx11/rhi_ResourceClasses.h"
#include "render-dx11/rhi_ShaderSet.h"
#include "render-dx11/rhi_Texture.h"
#include "resources/rc_ResourceCache.h"

// The package "Render2D", compiled in (Engine/Render2D/CMakeLists.txt).
extern const uint8_t render2d_package[];
extern const uint32_t render2d_package_size;

namespace {

constexpr const char* render2d_channel = "Render2D";

// Factor codes: 0 zero, 1 one, 2 source alpha, 3 inverse source alpha.
rhi::TargetBlendDesc render2d_blend(uint32_t blend)
{
  rhi::TargetBlendDesc t;
  t.bytes[2] = 0x0F; // write red, green, blue and alpha
  // Each of the two bytes packs a pair of factor codes, one from bit 2 and one from bit 5: Alpha's
  // first byte is 2 << 2 | 3 << 5 = 104, source alpha with inverse source alpha. Opaque and
  // unknown values set just the write mask.
  if (blend == Alpha) {
    t.bytes[0] = uint8_t(2u << 2 | 3u << 5);
    t.bytes[1] = uint8_t(2u << 2 | 0u << 5);
    t.bytes[2] |= 0x20;
  } else if (blend == Additive) {
    t.bytes[0] = uint8_t(1u << 2 | 1u << 5);
    t.bytes[1] = uint8_t(2u << 2 | 0u << 5);
    t.bytes[2] |= 0x20;
  }
  return t;
}

// Index into the per-blend pipeline and constant buffer arrays, in the order on_initialize fills
// them. Unknown values give -1, which a caller has to test before indexing.
int render2d_blend_slot(uint32_t blend)
{
  switch (blend) {
  case Opaque: return 0;
  case Alpha: return 1;
  case Additive: return 2;
  default: return -1;
  }
}

// One batch's draw; cull mode 0, as mirrored frames and caller triangles come in either winding.
rhi::RenderPacket render2d_packet(rhi::Handle vertices, uint32_t first_vertex, uint32_t primitive, uint32_t count,
                                  bool scissor, const int32_t rect[4])
{
  rhi::RenderPacket p;
  p.vertex_stream_count = 1;
  p.vertex_buffers[0] = vertices;
  p.base_vertex = int32_t(first_vertex);
  p.primitive = primitive;
  p.primitive_count = count;
  p.cull_mode = 0;
  if (scissor) {
    p.flags |= rhi::pfScissor;
    // The packet's scissor is unsigned, so negative numbers are raised to 0; a plain cast would
    // turn -5 into 4294967291.
    for (int i = 0; i < 4; ++i) p.scissor[i] = uint32_t(rect[i] < 0 ? 0 : rect[i]);
  }
  p.label = "Render2D";
  return p;
}

// Returning a reference to the pointer lets the destructor reset the slot that instance filled, so
// a later instance call makes a new object instead of handing out a dead one.
Render2D*& render2d_instance_slot()
{
  static Render2D* r = nullptr;
  return r;
}

} // namespace

uint32_t pack_color_2d(float r, float g, float b, float a)
{
  // Scales and truncates, so 0.5 becomes 127. The range tests come first because converting a
  // negative or too large float to unsigned is undefined.
  auto byte = [](float v) {
    if (!(v > 0.0f)) return 0u; // also NaN
    if (v >= 1.0f) return 255u;
    return uint32_t(v * 255.0f);
  };
  // Red lands in the lowest byte: (1, 0.5, 0, 1) packs to 0xFF007FFF.
  return byte(r) | byte(g) << 8 | byte(b) << 16 | byte(a) << 24;
}

Render2D& Render2D::instance()
{
  Render2D*& r = render2d_instance_slot();
  if (!r) r = mem::tmp_mem().make<Render2D>();
  return *r;
}

Render2D::Render2D() = default;

Render2D::~Render2D()
{
  // This empties the batch lists, so the loops below have work just for an object that gathered
  // batches without being initialized.
  if (_initialized) on_uninitialize();
  for (ImageBatch* b : _image_batches) mem::tmp_mem().destroy(b);
  for (LineBatch* b : _line_batches) mem::tmp_mem().destroy(b);
  mem::tmp_mem().destroy(_font_renderer);
  // An object made apart from the singleton leaves the slot alone.
  if (render2d_instance_slot() == this) render2d_instance_slot() = nullptr;
}

FontRenderer& Render2D::font_renderer()
{
  // Made on first use with font 0. on_uninitialize destroys it, so a reference must not be kept
  // across that call.
  if (!_font_renderer) _font_renderer = mem::tmp_mem().make<FontRenderer>(0u);
  return *_font_renderer;
}

rhi::Handle Render2D::image_pipeline(uint32_t blend) const
{
  const int s = render2d_blend_slot(blend);
  return s < 0 ? rhi::InvalidHandle : _image_pipeline[s];
}

rhi::Handle Render2D::texture_set_of(uint32_t index) const
{
  return index < _texture_list.count() ? _texture_list[index].texture_set : rhi::InvalidHandle;
}

rhi::Handle Render2D::texture_at(uint32_t index) const
{
  return index < _texture_list.count() ? _texture_list[index].texture : rhi::InvalidHandle;
}

bool Render2D::on_initialize(const DataNode*)
{
  if (_initialized) return true;
  ResourceCache& cache = ResourceCache::instance();
  if (!cache.initialized()) cache.initialize();
  rhi::ShaderSet::register_class();
  rhi::Texture::register_class();
  InMemStream pkg(render2d_package, render2d_package_size);
  // The shaders looked up below belong to this package, so it is loaded before find_shader runs.
  cache.load_package_once(pkg, "Render2D");
  rhi::update_shader_binaries("Render2D");

  const rhi::DepthStencilDesc depth = rhi::DepthStencilDesc::make(false, false, rhi::default_depth_func);
  if (const rhi::ShaderProgram* vp = rhi::find_shader("vp--2d-ptc")) {
    rhi::PipelineStateDesc d;
    d.vprog_layout.assign(vp->layout);
    d.set_programs("vp--2d-ptc", "fp--2d-ptc");
    const uint32_t blends[3] = {Opaque, Alpha, Additive};
    for (int i = 0; i < 3; ++i) {
      d.blend[0] = render2d_blend(blends[i]);
      // The constant buffer is created from the pipeline and therefore comes second.
      rhi::create_pipeline_state(&_image_pipeline[i], d);
      rhi::create_vertex_const_buffer(&_image_cb[i], _image_pipeline[i], 0);
    }
  } else {
    // A missing shader is logged but does not stop the start: the remaining states are still
    // created and the result is true.
    Log::error(render2d_channel, "shader \"%s\" not found\n", "vp--2d-ptc");
  }
  _image_depth = rhi::create_depth_stencil_state(depth);
  rhi::SamplerStateDesc sd;
  sd.count = 1;
  sd.samplers[0] = rhi::SamplerDesc::make(rhi::saClamp, rhi::saClamp, rhi::saClamp, rhi::sfLinear, rhi::sfLinear,
                                          rhi::smNearest);
  _image_sampler = rhi::create_sampler_state(sd);

  if (const rhi::ShaderProgram* vp = rhi::find_shader("vp--2d-pc")) {
    rhi::PipelineStateDesc d;
    d.vprog_layout.assign(vp->layout);
    d.set_programs("vp--2d-pc", "fp--2d-pc");
    d.blend[0] = render2d_blend(Opaque);
    rhi::create_pipeline_state(&_line_pipeline, d);
    rhi::create_vertex_const_buffer(&_line_cb, _line_pipeline, 0);
  } else {
    Log::error(render2d_channel, "shader \"%s\" not found\n", "vp--2d-pc");
  }
  _line_depth = rhi::create_depth_stencil_state(depth);

  // on_uninitialize leaves this enum registered, so the test keeps a second start from registering
  // it again. FontList is unregistered there and needs no such test.
  if (!da::Enum::is_registered("BlurType")) {
    da::Enum::register_enum("BlurType");
    da::Enum::register_item("BlurType", 0, "None");
    da::Enum::register_item("BlurType", 1, "Box");
    da::Enum::register_item("BlurType", 2, "Gaussian");
  }
  FontList::register_class();
  _initialized = true;
  return true;
}

bool Render2D::on_uninitialize()
{
  if (!_initialized) return true;
  // Reset first, because clear_batches asserts that no pass is open. Shutting down between begin
  // and end abandons the pass.
  _render_in_progress = false;
  clear_batches();
  // The sets were created by texture_index and are released here; the textures they refer to are
  // not destroyed.
  for (TextureEntry& t : _texture_list)
    if (t.texture_set != rhi::InvalidHandle) rhi::release_texture_set(t.texture_set);
  _texture_list.resize(0);
  if (_white_tex != rhi::InvalidHandle) rhi::destroy_texture(_white_tex);
  _white_tex = rhi::InvalidHandle;
  mem::tmp_mem().destroy(_font_renderer);
  _font_renderer = nullptr;
  FontList::unregister_class();
  for (int i = 0; i < 3; ++i) {
    if (_image_cb[i] != rhi::InvalidHandle) rhi::destroy_const_buffer(_image_cb[i]);
    _image_cb[i] = rhi::InvalidHandle;
  }
  if (_line_cb != rhi::InvalidHandle) rhi::destroy_const_buffer(_line_cb);
  _line_cb = rhi::InvalidHandle;
  _initialized = false;
  // _initialized is already false by now, so if the unload fails, a second call returns true
  // without trying it again.
  return ResourceCache::instance().unload_package("Render2D");
}

void Render2D::begin()
{
  TASSERT_MSG(_initialized, "_initialized");
  TASSERT_MSG(!_render_in_progress, "!_render_in_progress");
  // Repeats the assertions as a plain test, so that a misplaced call changes nothing if execution
  // goes on past them.
  if (!_initialized || _render_in_progress) return;
  _render_in_progress = true;
}

uint32_t Render2D::lower_bound(SortKey2D key) const
{
  // Binary search for the first entry whose key is not less than the given one, or the count if
  // there is none. Entries up to lo are below the key and entries from hi on are not. With keys
  // 10, 20, 30 and a search for 25, mid 1 moves lo to 1, mid 2 moves hi to 2, and 2 is the place
  // to insert. The signed 64-bit type lets lo start at -1, and an empty list gives 0.
  int64_t lo = -1, hi = _sorted.count();
  while (hi - lo > 1) {
    const int64_t mid = (lo + hi) / 2;
    if (_sorted[uint32_t(mid)].key < key) lo = mid;
    else hi = mid;
  }
  return uint32_t(hi);
}

uint32_t Render2D::texture_index(rhi::Handle texture)
{
  if (texture == rhi::InvalidHandle) return NoTextureIndex;
  uint32_t free_slot = NoTextureIndex;
  for (uint32_t i = 0; i < _texture_list.count(); ++i) {
    if (_texture_list[i].texture == texture) return i;
    // The first blank slot is remembered, but the scan goes on because the texture may still be
    // found further along.
    if (free_slot == NoTextureIndex && _texture_list[i].texture == rhi::InvalidHandle) free_slot = i;
  }
  if (free_slot == NoTextureIndex && _texture_list.count() > MaxTexture) {
    // Past the designed 255 textures: slots of textures destroyed since are taken back first.
    drop_dead_textures();
    for (uint32_t i = 0; i < _texture_list.count(); ++i)
      if (_texture_list[i].texture == rhi::InvalidHandle) {
        free_slot = i;
        break;
      }
  }
  rhi::TextureSetDesc d;
  d.count = 1;
  d.texture[0] = texture;
  d.sampler_name[0] = FixedName("Image");
  const TextureEntry e{texture, rhi::create_texture_set(d)};
  // Slots are reused in place and not removed, since batches and sort keys hold these indices and
  // a shift would point them at other textures.
  if (free_slot != NoTextureIndex) {
    _texture_list[free_slot] = e;
    return free_slot;
  }
  _texture_list.add(1, &e);
  return _texture_list.count() - 1;
}

void Render2D::drop_dead_textures()
{
  for (uint32_t i = 0; i < _texture_list.count(); ++i) {
    TextureEntry& t = _texture_list[i];
    if (t.texture == rhi::InvalidHandle || rhi::texture_alive(t.texture)) continue;
    if (t.texture_set != rhi::InvalidHandle) rhi::release_texture_set(t.texture_set);
    t = {rhi::InvalidHandle, rhi::InvalidHandle};
    // The sorted entries go before the batches are destroyed below, as they hold plain pointers to
    // them. After a removal s stays put, because the next entry has moved into its place.
    for (uint32_t s = 0; s < _sorted.count();) {
      const Drawable2D* d = _sorted[s].batch;
      if (d->type() == Drawable2D::Image && static_cast<const ImageBatch*>(d)->texture_index() == i) _sorted.remove(s);
      else ++s;
    }
    for (uint32_t b = 0; b < _image_batches.count();) {
      // Batches are matched by index, so none is left that would draw with whatever texture takes
      // the blank slot next.
      if (_image_batches[b]->texture_index() == i) {
        mem::tmp_mem().destroy(_image_batches[b]);
        _image_batches.remove(b);
      } else {
        ++b;
      }
    }
  }
}

ImageBatch* Render2D::get_batch(uint32_t layer, rhi::Handle texture, uint32_t blend)
{
  TASSERT_MSG(layer >= Node2D::layerNearest, "l >= Node2D::layerNearest");
  TASSERT_MSG(layer <= Node2D::layerFarthest, "l <= Node2D::layerFarthest");
  if (layer > Node2D::layerFarthest) layer = Node2D::layerFarthest;
  const uint32_t index = texture_index(texture);
  // The texture's index is part of the key, so texture_index has to run first; it may also drop
  // dead batches, which would make an earlier search result stale.
  const SortKey2D key = make_sort_key_2d(layer, Drawable2D::Image, blend, index);
  const uint32_t at = lower_bound(key);
  // A hit here is a batch already in the drawing order. The linear scan below covers those made
  // but not yet entered.
  if (at < _sorted.count() && _sorted[at].key == key) {
    TASSERT_MSG(_sorted[at].batch->type() == Drawable2D::Image, "(*d)->type() == Drawable2D::Image");
    return static_cast<ImageBatch*>(_sorted[at].batch);
  }
  // Not yet drawn into this pass's order: it may already exist in the batch list.
  for (ImageBatch* b : _image_batches)
    if (b->hash() == key) return b;
  // The new batch is owned by the list but stays out of _sorted until enter_sorted. Null is
  // returned if it could not be made.
  ImageBatch* b = mem::tmp_mem().make<ImageBatch>(this, blend, layer, index);
  if (b) _image_batches.add(1, &b);
  return b;
}

void Render2D::enter_sorted(ImageBatch* b)
{
  // Marks the batch and files it under its key. Keys are unique in _sorted: an entry with the same
  // key is pointed at this batch instead of being doubled.
  b->mark_drawn();
  const SortKey2D key = b->hash();
  const uint32_t at = lower_bound(key);
  if (at < _sorted.count() && _sorted[at].key == key) {
    _sorted[at].batch = b;
    return;
  }
  const SortedEntry e{key, b};
  _sorted.insert(at, 1, &e);
}

LineBatch* Render2D::get_line_batch(uint32_t layer, uint8_t param)
{
  if (layer > Node2D::layerFarthest) layer = Node2D::layerFarthest;
  // param takes the place that the blend has in an image key, so lines with different params get
  // separate batches within a layer.
  const SortKey2D key = make_sort_key_2d(layer, Drawable2D::Line, param, NoTextureIndex);
  const uint32_t at = lower_bound(key);
  if (at < _sorted.count() && _sorted[at].key == key) {
    TASSERT_MSG(_sorted[at].batch->type() == Drawable2D::Line, "i->value->type() == Drawable2D::Line");
    return static_cast<LineBatch*>(_sorted[at].batch);
  }
  LineBatch* b = mem::tmp_mem().make<LineBatch>(this, layer, param);
  if (!b) return nullptr;
  TASSERT_MSG(b->hash() == key, "buf->hash() == hash");
  _line_batches.add(1, &b);
  // Unlike an image batch, a line batch joins the order at once, so the search above is enough to
  // find it again and no scan of _line_batches is needed.
  const SortedEntry e{key, b};
  _sorted.insert(at, 1, &e);
  return b;
}

void Render2D::clear_batches()
{
  // Pointers obtained from get_batch or get_line_batch are dead after this call. All three lists
  // are emptied together, as _sorted would otherwise keep pointers to destroyed batches.
  TASSERT_MSG(!_render_in_progress, "!_render_in_progress");
  for (ImageBatch* b : _image_batches) mem::tmp_mem().destroy(b);
  for (LineBatch* b : _line_batches) mem::tmp_mem().destroy(b);
  _image_batches.resize(0);
  _line_batches.resize(0);
  _sorted.resize(0);
}

void Render2D::end(rhi::Handle list, int32_t scissor_x, int32_t scissor_y, int32_t scissor_w, int32_t scissor_h)
{
  TASSERT_MSG(_initialized, "_initialized");
  TASSERT_MSG(_render_in_progress, "_render_in_progress");
  if (!_initialized || !_render_in_progress) return;

  int w = 0, h = 0;
  Core::instance().window_size(1, &w, &h);
  // Keeps the divisions below away from zero when the window reports no size.
  if (w <= 0 || h <= 0) w = 640, h = 480;
  // Maps pixels to clip space: x from 0 to w becomes -1 to 1, and y from 0 to -h becomes 1 to -1,
  // so vertex y runs negative down the screen. At 640 x 480 the point (320, -240) lands on (0, 0).
  // Depth z becomes 0.0005 z + 0.5.
  const float xform[16] = {2.0f / float(w), 0, 0, -1, 0, 2.0f / float(h), 0, 1, 0, 0, 0.0005f, 0.5f, 0, 0, 0, 1};
  for (rhi::Handle cb : _image_cb)
    if (cb != rhi::InvalidHandle) rhi::set_const_data(cb, 0, 4, xform);
  if (_line_cb != rhi::InvalidHandle) rhi::set_const_data(_line_cb, 0, 4, xform);

  // A width or height of 0 turns scissoring off; it does not clip everything away.
  const bool scissor = scissor_w != 0 && scissor_h != 0;
  const int32_t rect[4] = {scissor_x, scissor_y, scissor_w, scissor_h};
  _last_packets = 0;
  _last_skipped = 0;
  for (uint32_t i = 0; i < _sorted.count(); ++i) {
    Drawable2D* d = _sorted[i].batch;
    // A hidden batch skips after_submission as well as the drawing.
    if (!d->visible()) continue;
    if (d->type() == Drawable2D::Line) {
      submit_line_batch(list, static_cast<LineBatch*>(d), scissor, rect);
    } else {
      ImageBatch* b = static_cast<ImageBatch*>(d);
      const bool texture_gone = b->texture_index() != NoTextureIndex &&
                                !rhi::texture_alive(_texture_list[b->texture_index()].texture);
      // A destroyed texture's batch would sample whatever took its slot: it is not drawn.
      if (!texture_gone)
        for (ImageBatch* c = b; c; c = c->continuation()) submit_image_batch(list, c, scissor, rect);
    }
    // Also runs for a batch whose texture is gone, though nothing of it was submitted.
    d->after_submission();
  }
  _render_in_progress = false;
}

void Render2D::submit_image_batch(rhi::Handle list, ImageBatch* b, bool scissor, const int32_t rect[4])
{
  const uint32_t tris = b->primitive_count();
  if (!tris) return;
  rhi::DynamicData& dyn = rhi::dynamic_data();
  // A triangle is 3 vertices of 24 bytes, so 10 triangles take 720 bytes. Allocating at a multiple
  // of 24 makes offset / 24 below a whole vertex number: offset 480 is vertex 20.
  const uint32_t bytes = tris * 72;
  const uint32_t offset = dyn.alloc_vertices(bytes, 24);
  uint8_t* base = offset == rhi::DynamicData::AllocFailed ? nullptr : dyn.vertex_data();
  if (!base) {
    // With no room in the dynamic buffer this batch is left out and counted, and the pass goes on
    // with the next.
    ++_last_skipped;
    return;
  }
  std::memcpy(base + offset, b->vertex_data(), bytes);
  const int s = render2d_blend_slot(b->blend());
  rhi::RenderPacket p = render2d_packet(dyn.vertex_buffer(), offset / 24, rhi::pkTriangleList, tris, scissor, rect);
  // A batch of another blend value keeps invalid handles.
  p.pipeline_state = s < 0 ? rhi::InvalidHandle : _image_pipeline[s];
  p.vertex_const_buffer_count = 1;
  // The constant buffer comes from the same slot as the pipeline it was created for.
  p.vertex_const_buffers[0] = s < 0 ? rhi::InvalidHandle : _image_cb[s];
  p.depth_stencil_state = _image_depth;
  p.sampler_state = _image_sampler;
  b->texture_set(&p.texture_set);
  rhi::submit_packet(list, p);
  ++_last_packets;
}

void Render2D::submit_line_batch(rhi::Handle list, LineBatch* b, bool scissor, const int32_t rect[4])
{
  const uint32_t segs = b->primitive_count();
  if (!segs) return;
  rhi::DynamicData& dyn = rhi::dynamic_data();
  // A segment is 2 vertices of 16 bytes: 5 segments take 160 bytes, and offset 64 is vertex 4.
  // Lines carry no texture, so the packet gets neither a sampler nor a texture set.
  const uint32_t bytes = segs * 32;
  const uint32_t offset = dyn.alloc_vertices(bytes, 16);
  uint8_t* base = offset == rhi::DynamicData::AllocFailed ? nullptr : dyn.vertex_data();
  if (!base) {
    ++_last_skipped;
    return;
  }
  std::memcpy(base + offset, b->vertex_data(), bytes);
  rhi::RenderPacket p = render2d_packet(dyn.vertex_buffer(), offset / 16, rhi::pkLineList, segs, scissor, rect);
  p.pipeline_state = _line_pipeline;
  p.vertex_const_buffer_count = 1;
  p.vertex_const_buffers[0] = _line_cb;
  p.depth_stencil_state = _line_depth;
  rhi::submit_packet(list, p);
  ++_last_packets;
}
