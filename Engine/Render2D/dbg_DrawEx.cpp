/*
 * Gathers debug lines, rectangles, spheres and text into five vertex streams and submits them when
 * render is called. Shape calls write their vertices through dbg_reserve into the mapped buffer of
 * their category; render unmaps each buffer, submits what it holds as one packet, and switches the
 * category to its second buffer. A category that runs full drops primitives for a few frames until
 * dbg_grow tries to double its buffers. The shared state is in s_dd, and init must run before the
 * first shape call. The prepare functions instead set up packets for geometry the caller holds.
 */
#include "Engine/Render2D/dbg_DrawEx.h"

#include <cmath>
#include <cstring>

#include "Core/core_AppServices.h"
#include "Core/core_Core.h"
#include "Core/core_Format.h"
#include "Core/core_Hash.h"
#include "Core/core_Math.h"
#include "Core/dbg_Assert.h"
#include "Core/io_MemStream.h"
#include "Driver/RHI-Common/rhi_PacketList.h"
#include "Driver/RHI-Common/rhi_RenderPacket.h"
#include "Driver/RHI-Common/rhi_TextureSet.h"
#include "Engine/Render2D/dbg_DrawData.h"
#include "render-dx11/rhi_ConstBuffer.h"
#include "render-dx11/rhi_PipelineState.h"
#include "render-dx11/rhi_RenderStates.h"
#include "render-dx11/rhi_ResourceClasses.h"
#include "render-dx11/rhi_ShaderSet.h"
#include "render-dx11/rhi_Texture.h"
#include "render-dx11/rhi_VertexBuffer.h"
#include "resources/rc_ResourceCache.h"

namespace rhi {

namespace {

constexpr const char* DbgDrawChannel = "DbgDraw";
constexpr uint32_t DbgFontSide = 128;

struct DbgDrawLayer {
  DbgDraw::Category cats[DbgDraw::CategoryCount];
  bool _inited = false;
  bool small_font = false;
  bool depth_direct = false;
  Handle no_depth = InvalidHandle;
  Handle text_pipeline = InvalidHandle;
  Handle text_sampler = InvalidHandle;
  Handle text_cb = InvalidHandle;
  Handle lit_pipeline = InvalidHandle;
  Handle lit_cb = InvalidHandle;
  Handle pc_pipeline = InvalidHandle;
  Handle pc_cb_3d = InvalidHandle;
  Handle pc_cb_2d = InvalidHandle;
  Handle p_pipeline = InvalidHandle;
  Handle font_tex[2] = {InvalidHandle, InvalidHandle}; // normal, small
  Handle font_set[2] = {InvalidHandle, InvalidHandle};

  DbgDrawLayer() { reset_categories(); }

  void reset_categories()
  {
    struct Kind {
      const char* name;
      uint32_t vertex_size, primitive, vertices;
    };
    // Each row gives the name, vertex size in bytes, primitive and initial vertices per buffer.
    // Line2D starts with 1024 x 16 = 16384 bytes, which holds 511 segments of 32 bytes; a text
    // buffer has 4096 x 24 = 98304 bytes, room for 682 characters of 144 bytes.
    static const Kind kinds[DbgDraw::CategoryCount] = {
        {"line1.3D", 16, 4, 16384}, {"tri.2D", 16, 1, 1024},       {"line.2D", 16, 4, 1024},
        {"text.normal", 24, 1, 4096}, {"text.small", 24, 1, 4096},
    };
    for (uint32_t i = 0; i < DbgDraw::CategoryCount; ++i) {
      cats[i] = DbgDraw::Category();
      cats[i].name = kinds[i].name;
      cats[i].vertex_size = kinds[i].vertex_size;
      cats[i].primitive = kinds[i].primitive;
      cats[i].initial_vertices = kinds[i].vertices;
    }
    cats[DbgDraw::TextSmall].small_font = 1;
  }
};

DbgDrawLayer s_dd;

struct DbgPCVertex {
  float x, y, z;
  uint32_t color;
};
// Must equal vertex_size in the category table, which sets the buffer capacity; add_segment_2d
// also steps by a literal 16.
static_assert(sizeof(DbgPCVertex) == 16);

struct DbgPTCVertex {
  float x, y, z;
  float u, v;
  uint32_t color;
};
static_assert(sizeof(DbgPTCVertex) == 24);

float s_unit_sphere[DbgDraw::SphereVertices * 3];
bool s_unit_sphere_made = false;

// Builds the sphere once as a line list. Patches span pi / 8 in both angles, and 15 x 15 patches
// of four edges with two vertices each make 1800 vertices, which SphereVertices must have room
// for.
void make_unit_sphere()
{
  if (s_unit_sphere_made) return;
  const float s = 0.392699f;
  auto point = [](float t, float p, float* out) {
    out[0] = std::cos(p) * std::sin(t);
    out[1] = std::cos(t);
    out[2] = std::sin(p) * std::sin(t);
  };
  float* o = s_unit_sphere;
  for (int i = 0; i < 15; ++i)
    for (int j = 0; j < 15; ++j) {
      const float t1 = float(j) * s, t2 = t1 + s, p1 = float(i + 1) * s, p2 = p1 + s;
      float a[3], b[3], c[3], d[3];
      point(t1, p1, a);
      point(t2, p1, b);
      point(t2, p2, c);
      point(t1, p2, d);
      const float* seg[8] = {a, b, b, c, c, d, d, a};
      for (const float* q : seg) {
        o[0] = q[0], o[1] = q[1], o[2] = q[2];
        o += 3;
      }
    }
  s_unit_sphere_made = true;
}

// The vertex layout comes from the vertex program itself, so the shaders must be loaded first. A
// missing vertex program is logged and gives InvalidHandle.
Handle make_dbg_pipeline(const char* vp, const char* fp, bool blend)
{
  const ShaderProgram* prog = find_shader(vp);
  if (!prog) {
    Log::error(DbgDrawChannel, "shader \"%s\" not found\n", vp);
    return InvalidHandle;
  }
  PipelineStateDesc d;
  d.vprog_layout.assign(prog->layout);
  d.set_programs(vp, fp);
  if (blend) d.blend[0].set_alpha_blend();
  Handle h = InvalidHandle;
  create_pipeline_state(&h, d);
  return h;
}

// which indexes font_tex and font_set: 0 is the normal font, 1 the small one. bits must hold 128 x
// 128 x 4 = 65536 bytes.
void make_font(uint32_t which, const uint8_t* bits)
{
  TextureDesc d;
  d.type = ttTexture2D;
  d.format = tfA8R8G8B8;
  d.width = d.height = DbgFontSide;
  d.name = which ? "dbg.font.small" : "dbg.font.normal";
  const Handle tex = create_texture(d);
  s_dd.font_tex[which] = tex;
  if (tex == InvalidHandle) return;
  if (void* p = map_texture(tex, 0, 0)) {
    std::memcpy(p, bits, DbgFontSide * DbgFontSide * 4);
    unmap_texture(tex);
  }
  TextureSetDesc set;
  set.count = 1;
  set.texture[0] = tex;
  set.sampler_name[0] = FixedName("Image");
  s_dd.font_set[which] = create_texture_set(set);
}

// Room for n bytes of `verts` vertices in the category's current buffer, or null: the primitive is dropped.
uint8_t* dbg_reserve(DbgDraw::Category& c, uint32_t n, uint32_t verts)
{
  DbgDrawLayer* dd = &s_dd;
  TASSERT(dd->_inited);
  const Handle vb = c.vb[c.cur];
  if (vb == InvalidHandle || (c.growth & DbgDraw::growthPending)) return nullptr;
  // The first primitive after a flush maps the buffer, and it stays mapped until dbg_flush, so a
  // category without drawing is not mapped at all.
  if (!c.mapped[c.cur]) {
    if (uint8_t* p = static_cast<uint8_t*>(map_vertex_buffer(vb, 0))) {
      c._cur_v = p;
      c._end_v = p + c.capacity;
      c.mapped[c.cur] = 1;
    }
  }
  // Strictly below the end: a buffer of C bytes takes C / n - 1 primitives of n bytes.
  if (!c._cur_v || c._cur_v + n >= c._end_v) {
    // The countdown sits above the pending flag and starts at 2. This frame's flush lowers it to
    // 1, the next to 0, and the third tries to grow the buffers; until then the category's
    // primitives are dropped. A failed map ends here too, as _cur_v is still null.
    if (!(c.growth & DbgDraw::growthPending)) c.growth = uint8_t(DbgDraw::growthPending | 2u << 1);
    return nullptr;
  }
  uint8_t* out = c._cur_v;
  c._cur_v += n;
  c.vertex_count += verts;
  return out;
}

void put_pc(uint8_t* at, float x, float y, float z, uint32_t color)
{
  const DbgPCVertex v{x, y, z, color};
  std::memcpy(at, &v, sizeof v);
}

// The vertices hold -y, because window y runs down while projection_2d expects it to run up.
void add_segment_2d(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t color)
{
  uint8_t* p = dbg_reserve(s_dd.cats[DbgDraw::Line2D], 2 * sizeof(DbgPCVertex), 2);
  if (!p) return;
  put_pc(p, float(x0), -float(y0), 0, color);
  put_pc(p + 16, float(x1), -float(y1), 0, color);
}

// The glyph path of text and text_lines: one quad per character of the plain text.
uint32_t dbg_glyphs(int32_t x, int32_t y, uint32_t color, const char* s, uint32_t n)
{
  if (n == 0) return 0;
  DbgDraw::Category& c = s_dd.cats[s_dd.small_font ? DbgDraw::TextSmall : DbgDraw::TextNormal];
  const int32_t w = s_dd.small_font ? 5 : 7, h = s_dd.small_font ? 11 : 13;
  // The string is reserved as one block of six vertices a character, so it is drawn whole or not
  // at all.
  uint8_t* p = dbg_reserve(c, n * 6 * sizeof(DbgPTCVertex), n * 6);
  if (!p) return 0;
  const float top = -float(y), bottom = -float(y) - float(h);
  float pen = float(x);
  for (uint32_t i = 0; i < n; ++i) {
    // Glyphs start at '!' (33) and lie twelve to a row. 'A' is 65 - 33 = 32, so column 8 and row
    // 2, at pixel (56, 26) in the normal font. The signed cast makes bytes above 127 negative,
    // which sends them to the fallback cell.
    const int32_t g = int32_t(int8_t(s[i])) - 33;
    int32_t cx, cy;
    if (g >= 0 && g <= 93) {
      cx = (g % 12) * w;
      cy = (g / 12) * h;
    } else {
      // Spaces and other characters outside '!' to '~' take the bottom right cell, beyond the
      // glyph grid, which ends at 84 x 104 in the normal font.
      cx = int32_t(DbgFontSide) - w;
      cy = int32_t(DbgFontSide) - h;
    }
    const float uL = float(cx) / 128.0f, vT = float(cy) / 128.0f, uR = float(cx + w) / 128.0f,
                vB = float(cy + h) / 128.0f, xR = pen + float(w);
    const DbgPTCVertex quad[6] = {{pen, bottom, 0, uL, vB, color}, {pen, top, 0, uL, vT, color},
                                  {xR, bottom, 0, uR, vB, color},  {pen, top, 0, uL, vT, color},
                                  {xR, top, 0, uR, vT, color},     {xR, bottom, 0, uR, vB, color}};
    std::memcpy(p, quad, sizeof quad);
    p += sizeof quad;
    pen += float(w);
  }
  return n;
}

// Maps window pixels, with y negated, to clip space. In an 800 x 600 window the point (400, 300)
// is stored as (400, -300) and lands on (0, 0), while (0, 0) lands on (-1, 1).
Matrix4 projection_2d()
{
  int iw = 0, ih = 0;
  Core::instance().window_size(1, &iw, &ih);
  const float w = float(iw), h = float(ih);
  TASSERT(Mathf::abs(w)> 1e-6f);
  TASSERT(Mathf::abs(h)> 1e-6f);
  Matrix4 st; // scale(2/w, 2/h, 1) x translation(-w/2, h/2, 0)
  if (Mathf::abs(w) > 1e-6f && Mathf::abs(h) > 1e-6f) {
    st(0, 0) = 2.0f / w;
    st(0, 3) = -1.0f;
    st(1, 1) = 2.0f / h;
    st(1, 3) = 1.0f;
  }
  // Turns z into 1 - z: lines and text, stored at 0, land on 1, and rectangles at 0.5 stay at 0.5.
  if (!s_dd.depth_direct) {
    Matrix4 r;
    r(2, 2) = -1.0f;
    r(2, 3) = 1.0f;
    Matrix4::premultiply(st, r);
  }
  return st;
}

// Called from each flush, but replaces the buffers only once the countdown set by dbg_reserve has
// run out. By then the last packet using them was submitted two flushes earlier.
void dbg_grow(DbgDraw::Category& c)
{
  if (!(c.growth & DbgDraw::growthPending)) return;
  const uint32_t countdown = c.countdown();
  if (countdown > 0) {
    c.growth = uint8_t(DbgDraw::growthPending | (countdown - 1) << 1);
    return;
  }
  TASSERT(!c._cur_v);
  // Computed in 64 bits: doubling 0x80000000 in 32 bits would wrap to 0. Above the 32-bit limit no
  // buffer is made and the failure branch runs.
  const uint64_t bigger = uint64_t(c.capacity) * 2;
  Handle nb[2] = {InvalidHandle, InvalidHandle};
  if (bigger <= 0xFFFFFFFFu) {
    create_vertex_buffer(&nb[0], uint32_t(bigger), nullptr, usageDynamic);
    if (nb[0] != InvalidHandle) create_vertex_buffer(&nb[1], uint32_t(bigger), nullptr, usageDynamic);
  }
  // The old pair is destroyed once both new buffers exist, so the category keeps a complete pair
  // either way.
  if (nb[0] != InvalidHandle && nb[1] != InvalidHandle) {
    destroy_vertex_buffer(c.vb[0]);
    destroy_vertex_buffer(c.vb[1]);
    c.vb[0] = nb[0];
    c.vb[1] = nb[1];
    c.mapped[0] = c.mapped[1] = 0;
    c.capacity = uint32_t(bigger);
    Log::note(DbgDrawChannel, "\"%s\" VB grown to %s\n", c.name, format_number(int64_t(bigger)).c_str());
  } else {
    if (nb[0] != InvalidHandle) destroy_vertex_buffer(nb[0]);
    Log::note(DbgDrawChannel, "FAILED to grow \"%s\" VB to %s\n", c.name, format_number(int64_t(bigger)).c_str());
  }
  // Cleared after a failure too, so drawing resumes at the old size and the next overflow starts a
  // new countdown.
  c.growth = 0;
}

void dbg_flush(Handle list, DbgDraw::Category& c, Handle pipeline, Handle cb, Handle depth, Handle sampler,
               Handle texture_set)
{
  const Handle vb = c.vb[c.cur];
  if (vb == InvalidHandle) return;
  if (c.mapped[c.cur]) {
    unmap_vertex_buffer(vb);
    c.mapped[c.cur] = 0;
    c._cur_v = c._end_v = nullptr;
  }
  if (c.vertex_count != 0) {
    RenderPacket p;
    p.vertex_stream_count = 1;
    p.vertex_buffers[0] = vb;
    p.pipeline_state = pipeline;
    p.depth_stencil_state = depth;
    p.sampler_state = sampler;
    p.vertex_const_buffer_count = 1;
    p.vertex_const_buffers[0] = cb;
    p.texture_set = texture_set;
    p.primitive = c.primitive;
    // Eight line vertices make four lines, six triangle vertices two triangles.
    p.primitive_count = c.primitive == pkLineList ? c.vertex_count / 2 : c.vertex_count / 3;
    // Debug shapes come in either winding (mirrored rectangles, both sides of a sphere).
    p.cull_mode = 0;
    submit_packet(list, p);
  }
  c.vertex_count = 0;
  dbg_grow(c);
  // The next frame writes to the other buffer, leaving this one to the packet just submitted.
  c.cur ^= 1u;
}

// Creates the buffer on first use and afterwards finds it in the caller's packet. The slot must
// therefore start as InvalidHandle, and the packet must be kept between calls for the buffer to be
// reused.
Handle own_const_buffer(Handle* slot, Handle pipeline, bool fragment)
{
  if (*slot == InvalidHandle) {
    if (fragment) create_fragment_const_buffer(slot, pipeline, 0);
    else create_vertex_const_buffer(slot, pipeline, 0);
  }
  return *slot;
}

// The core's overlays (frame timing, counters) draw through the layer while it is up.
struct DbgDrawCoreSink final : DbgDrawSink {
  void text(int x, int y, uint32_t colour, const char* text) override { DbgDraw::text(x, y, colour, "%s", text); }
  void use_small_font() override { DbgDraw::use_small_font(); }
  void rect(int left, int top, int right, int bottom, uint32_t colour) override
  {
    DbgDraw::rect(left, top, right, bottom, colour);
  }
};

DbgDrawCoreSink s_core_sink;

} // namespace

void DbgDraw::init()
{
  DbgDrawLayer* dd = &s_dd;
  if (dd->_inited) return;

  ResourceCache& cache = ResourceCache::instance();
  if (!cache.initialized()) cache.initialize();
  if (!cache.is_package_loaded("DD")) {
    InMemStream in(dbg::dd_package, dbg::dd_package_size);
    cache.load_package_once(in, "DD");
  }
  // The shaders must be in place before the pipelines, which look them up by name, and the
  // constant buffers need their pipeline's handle.
  update_shader_binaries("DD");

  dd->no_depth = create_depth_stencil_state(DepthStencilDesc::make(false, false, default_depth_func));

  dd->text_pipeline = make_dbg_pipeline("vp-dbg-ptc", "fp-dbg-ptc", true);
  SamplerStateDesc sd;
  sd.count = 1;
  // Nearest filtering keeps neighbouring glyph cells, which touch in the font texture, from
  // bleeding into each other.
  sd.samplers[0] = SamplerDesc::make(saClamp, saClamp, saClamp, sfNearest, sfNearest, smNone);
  dd->text_sampler = create_sampler_state(sd);
  create_vertex_const_buffer(&dd->text_cb, dd->text_pipeline, 0);

  dd->lit_pipeline = make_dbg_pipeline("vp-dbg-pnc", "fp-dbg-pnc", false);
  create_vertex_const_buffer(&dd->lit_cb, dd->lit_pipeline, 0);

  dd->pc_pipeline = make_dbg_pipeline("vp-dbg-pc", "fp-dbg-pc", true);
  create_vertex_const_buffer(&dd->pc_cb_3d, dd->pc_pipeline, 0);
  create_vertex_const_buffer(&dd->pc_cb_2d, dd->pc_pipeline, 0);

  dd->p_pipeline = make_dbg_pipeline("vp-dbg-p", "fp-dbg-p", true);

  make_font(1, dbg::dd_font_small);
  make_font(0, dbg::dd_font_normal);

  for (Category& c : dd->cats) {
    const uint32_t size = c.initial_vertices * c.vertex_size;
    for (Handle& vb : c.vb) create_vertex_buffer(&vb, size, nullptr, usageDynamic);
    c.mapped[0] = c.mapped[1] = 0;
    c.cur = 0;
    c.capacity = size;
    c._cur_v = c._end_v = nullptr;
    c.vertex_count = 0;
    c.growth = 0;
  }
  dd->depth_direct = false;
  dd->_inited = true;
  // Installed last, as the core may draw through it from here on and dbg_reserve asserts that the
  // layer is up.
  app_services::set_dbg_draw(&s_core_sink);
}

void DbgDraw::shutdown()
{
  DbgDrawLayer* dd = &s_dd;
  if (!dd->_inited) return;
  for (Category& c : dd->cats) {
    for (uint32_t i = 0; i < 2; ++i) {
      if (c.vb[i] == InvalidHandle) continue;
      if (c.mapped[i]) unmap_vertex_buffer(c.vb[i]);
      destroy_vertex_buffer(c.vb[i]);
    }
  }
  dd->reset_categories();
  dd->_inited = false;
  if (app_services::dbg_draw() == &s_core_sink) app_services::set_dbg_draw(nullptr);
}

bool DbgDraw::inited() { return s_dd._inited; }

// Starting the layer switches this off again, so set it after init.
void DbgDraw::set_2d_depth_direct(bool on) { s_dd.depth_direct = on; }

// Submits what was gathered since the last call. Run it once a frame, as each flush switches
// buffers and steps the growth countdown. Packets go in category order, not call order: 3D lines,
// rectangles, 2D lines, then text, so a label is submitted after the rectangle it lies on,
// whichever was called first.
void DbgDraw::render(Handle packet_list, const Matrix4& view, const Matrix4& projection)
{
  DbgDrawLayer* dd = &s_dd;
  init();

  Matrix4 vp = projection * view;
  set_const_data(dd->pc_cb_3d, 0, 4, vp.m);
  dbg_flush(packet_list, dd->cats[Line3D], dd->pc_pipeline, dd->pc_cb_3d, InvalidHandle, InvalidHandle, InvalidHandle);

  const Matrix4 p2 = projection_2d();
  set_const_data(dd->pc_cb_2d, 0, 4, p2.m);
  dbg_flush(packet_list, dd->cats[Tri2D], dd->pc_pipeline, dd->pc_cb_2d, dd->no_depth, InvalidHandle, InvalidHandle);
  dbg_flush(packet_list, dd->cats[Line2D], dd->pc_pipeline, dd->pc_cb_2d, InvalidHandle, InvalidHandle, InvalidHandle);
  set_const_data(dd->text_cb, 0, 4, p2.m);
  dbg_flush(packet_list, dd->cats[TextNormal], dd->text_pipeline, dd->text_cb, dd->no_depth, dd->text_sampler,
            dd->font_set[0]);
  dbg_flush(packet_list, dd->cats[TextSmall], dd->text_pipeline, dd->text_cb, dd->no_depth, dd->text_sampler,
            dd->font_set[1]);
}

// The points are transformed here because spheres share one buffer and one matrix with the rest of
// their category.
void DbgDraw::sphere(const Matrix4& xform, float radius, uint32_t color)
{
  make_unit_sphere();
  uint8_t* p = dbg_reserve(s_dd.cats[Line3D], SphereVertices * sizeof(DbgPCVertex), SphereVertices);
  if (!p) return;
  const Matrix4 m = xform * Matrix4::scale_matrix(Vector3{radius, radius, radius});
  const float* q = s_unit_sphere;
  for (uint32_t i = 0; i < SphereVertices; ++i, q += 3, p += sizeof(DbgPCVertex)) {
    const Vector3 w = m.transform_point(Vector3{q[0], q[1], q[2]});
    put_pc(p, w.x, w.y, w.z, color);
  }
}

void DbgDraw::rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t color)
{
  uint8_t* p = dbg_reserve(s_dd.cats[Tri2D], 6 * sizeof(DbgPCVertex), 6);
  if (!p) return;
  const float l = float(x0), r = float(x1), t = -float(y0), b = -float(y1);
  const float xy[6][2] = {{l, b}, {l, t}, {r, b}, {l, t}, {r, t}, {r, b}};
  for (const auto& v : xy) {
    put_pc(p, v[0], v[1], 0.5f, color);
    p += sizeof(DbgPCVertex);
  }
}

void DbgDraw::rect_outline(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t color)
{
  uint8_t* p = dbg_reserve(s_dd.cats[Line2D], 8 * sizeof(DbgPCVertex), 8);
  if (!p) return;
  const int32_t xy[8][2] = {{x0, y0}, {x1, y0}, {x1, y0}, {x1, y1}, {x1, y1}, {x0, y1}, {x0, y1}, {x0, y0}};
  for (const auto& v : xy) {
    put_pc(p, float(v[0]), -float(v[1]), 0, color);
    p += sizeof(DbgPCVertex);
  }
}

void DbgDraw::line_2d(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t color)
{
  add_segment_2d(x0, y0, x1, y1, color);
}

// Coordinates are truncated towards zero: 10.9 becomes 10 and -0.5 becomes 0.
void DbgDraw::line_2d(float x0, float y0, float x1, float y1, uint32_t color)
{
  add_segment_2d(int32_t(x0), int32_t(y0), int32_t(x1), int32_t(y1), color);
}

uint32_t DbgDraw::text_v(int32_t x, int32_t y, uint32_t color, const char* format, va_list args)
{
  char buf[TextCapacity + 1];
  if (format_string_v(buf, sizeof buf, format, args) < 0) return 0;
  return dbg_glyphs(x, y, color, buf, uint32_t(std::strlen(buf)));
}

uint32_t DbgDraw::text(int32_t x, int32_t y, uint32_t color, const char* format, ...)
{
  va_list ap;
  va_start(ap, format);
  const uint32_t n = text_v(x, y, color, format, ap);
  va_end(ap);
  return n;
}

// Returns the number of lines, empty ones included: "a\n\nb" gives 3, with b two steps down at y +
// 26 in the normal font, while a closing line break adds none.
uint32_t DbgDraw::text_lines(int32_t x, int32_t y, uint32_t color, const char* format, ...)
{
  char buf[TextLinesCapacity + 1];
  va_list ap;
  va_start(ap, format);
  const int r = format_string_v(buf, sizeof buf, format, ap);
  va_end(ap);
  if (r < 0 || buf[0] == 0) return 0;
  const int32_t step = s_dd.small_font ? 11 : 13;
  uint32_t lines = 0;
  for (const char* s = buf; *s;) {
    const char* e = std::strchr(s, '\n');
    const uint32_t len = e ? uint32_t(e - s) : uint32_t(std::strlen(s));
    // Lines longer than TextCapacity are cut, not wrapped.
    dbg_glyphs(x, y + int32_t(lines) * step, color, s, len < TextCapacity ? len : TextCapacity);
    ++lines;
    if (!e) break;
    s = e + 1;
  }
  return lines;
}

// The font choice is shared by the layer's callers and holds until the next switch, so set it
// before drawing text.
void DbgDraw::use_normal_font() { s_dd.small_font = false; }
void DbgDraw::use_small_font() { s_dd.small_font = true; }
bool DbgDraw::small_font() { return s_dd.small_font; }

// xform must lead all the way to clip space, as the same pipeline gets projection * view in
// render. The vertex buffer, primitive and counts are left to the caller.
void DbgDraw::prepare_line_packet(RenderPacket& p, const Matrix4& xform)
{
  p.pipeline_state = s_dd.pc_pipeline;
  p.vertex_const_buffer_count = 1;
  const Handle cb = own_const_buffer(&p.vertex_const_buffers[0], s_dd.pc_pipeline, false);
  p.texture_set = InvalidHandle;
  set_const_data(cb, 0, 4, xform.m);
}

void DbgDraw::prepare_wire_packet(RenderPacket& p, const Matrix4& xform, uint32_t color)
{
  p.pipeline_state = s_dd.p_pipeline;
  p.vertex_const_buffer_count = 1;
  p.fragment_const_buffer_count = 1;
  const Handle vcb = own_const_buffer(&p.vertex_const_buffers[0], s_dd.p_pipeline, false);
  const Handle fcb = own_const_buffer(&p.fragment_const_buffers[0], s_dd.p_pipeline, true);
  p.texture_set = InvalidHandle;
  set_const_data(vcb, 0, 4, xform.m);
  // The lowest byte is red: 0xFF0000FF gives (1, 0, 0, 1).
  const float rgba[4] = {float(color & 0xFF) / 255.0f, float(color >> 8 & 0xFF) / 255.0f,
                         float(color >> 16 & 0xFF) / 255.0f, float(color >> 24) / 255.0f};
  set_const_data(fcb, 0, 1, rgba);
}

void DbgDraw::prepare_lit_packet(RenderPacket& p, const Matrix4& world, const Matrix4& view_projection,
                                 const float light_dir[3])
{
  p.pipeline_state = s_dd.lit_pipeline;
  p.vertex_const_buffer_count = 1;
  const Handle cb = own_const_buffer(&p.vertex_const_buffers[0], s_dd.lit_pipeline, false);
  p.texture_set = InvalidHandle;
  // Nine registers of four floats: 0 to 3 hold the view projection, 4 to 7 the world matrix, 8 the
  // light direction with a zero fourth component.
  float regs[36];
  std::memcpy(regs, view_projection.m, 64);
  std::memcpy(regs + 16, world.m, 64);
  regs[32] = light_dir[0], regs[33] = light_dir[1], regs[34] = light_dir[2], regs[35] = 0;
  set_const_data(cb, 0, 9, regs);
}

const DbgDraw::Category& DbgDraw::category(uint32_t index) { return s_dd.cats[index < CategoryCount ? index : 0]; }

// Works before init too, as the sphere is plain memory built on first use, three floats a vertex.
const float* DbgDraw::unit_sphere()
{
  make_unit_sphere();
  return s_unit_sphere;
}

Handle DbgDraw::font_texture(bool small) { return s_dd.font_tex[small ? 1 : 0]; }

Handle DbgDraw::pipeline(uint32_t which)
{
  switch (which) {
  case 0: return s_dd.text_pipeline;
  case 1: return s_dd.lit_pipeline;
  case 2: return s_dd.pc_pipeline;
  default: return s_dd.p_pipeline;
  }
}

Handle DbgDraw::no_depth_state() { return s_dd.no_depth; }

} // namespace rhi
