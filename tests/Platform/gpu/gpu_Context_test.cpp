// Deferred contexts and command lists, dynamic buffers, and objects made after others were released.
#include "tests/support/support_GpuDevice.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace gpu::test {
namespace {

Ref<DeviceContext> deferred()
{
  DeviceContext* c = nullptr;
  EXPECT_EQ(env().device->create_deferred_context(0, &c), result_ok);
  return Ref<DeviceContext>::adopt(c);
}

Ref<CommandList> finish(DeviceContext& c, bool restore)
{
  CommandList* list = nullptr;
  EXPECT_EQ(c.finish_command_list(restore, &list), result_ok);
  return Ref<CommandList>::adopt(list);
}

// A cleared w x h target bound for drawing, with the constants that place the test quads as given.
struct QuadTarget {
  Ref<Texture2D> target;
  Ref<RenderTargetView> rtv;
  Ref<Buffer> cb;
};

QuadTarget bind_quad_target(DeviceContext& c, uint32_t w, uint32_t h)
{
  QuadTarget q;
  q.target = make_target(w, h);
  q.rtv = make_rtv(q.target.get());
  c.clear_render_target_view(q.rtv.get(), black);
  bind_target(c, q.rtv.get(), nullptr, w, h);
  q.cb = make_constants(constants(1, 1, 0, 0));
  Buffer* cbs[] = {q.cb.get()};
  c.vs_set_constant_buffers(0, 1, cbs);
  return q;
}

// A 4x4 texture of four colour columns, sampled by point.
struct Scene {
  Ref<Texture2D> texture;
  Ref<ShaderResourceView> srv;
  Ref<SamplerState> sampler = make_sampler(Filter::MinMagMipPoint);
  Ref<Buffer> vb, ib, cb;

  Scene()
  {
    uint8_t texels[64];
    const uint8_t columns[4][4] = {{0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}, {255, 255, 255, 255}};
    for (int i = 0; i < 16; ++i) std::memcpy(texels + i * 4, columns[i % 4], 4);
    texture = make_texture(4, 4, Format::B8G8R8A8_UNorm, texels, 16);
    srv = make_srv(texture.get());
    const float white[4] = {1, 1, 1, 1};
    std::vector<Vertex> v = quad(-1, 1, 1, -1, 0.5f, white);
    vb = make_buffer(bind_vertex_buffer, v.data(), uint32_t(v.size() * sizeof(Vertex)));
    ib = make_buffer(bind_index_buffer, quad_indices, sizeof(quad_indices));
    cb = make_buffer(bind_constant_buffer, nullptr, sizeof(Constants));
  }

  // Binds everything but the constants and draws the quad scaled and moved by them.
  void record(DeviceContext& c, RenderTargetView* rtv, uint32_t w, uint32_t h)
  {
    c.om_set_render_targets(1, &rtv, nullptr);
    Viewport vp{0, 0, float(w), float(h), 0, 1};
    c.rs_set_viewports(1, &vp);
    c.ia_set_primitive_topology(Topology::TriangleList);
    c.ia_set_input_layout(env().shaders.layout.get());
    c.vs_set_shader(env().shaders.vs.get());
    c.ps_set_shader(env().shaders.ps_textured.get());
    Buffer* vbs[] = {vb.get()};
    const uint32_t stride = sizeof(Vertex), offset = 0;
    c.ia_set_vertex_buffers(0, 1, vbs, &stride, &offset);
    c.ia_set_index_buffer(ib.get(), Format::R16_UInt, 0);
    Buffer* cbs[] = {cb.get()};
    c.vs_set_constant_buffers(0, 1, cbs);
    ShaderResourceView* srvs[] = {srv.get()};
    c.ps_set_shader_resources(0, 1, srvs);
    SamplerState* samplers[] = {sampler.get()};
    c.ps_set_samplers(0, 1, samplers);
  }

  void update(DeviceContext& c, float sx, float sy, float tx, float ty, const float tint[4])
  {
    Constants k = constants(sx, sy, tx, ty, tint);
    c.update_subresource(cb.get(), 0, nullptr, &k, 0, 0);
  }
};

TEST(GpuContext, DeferredListDrawsTheSamePixelsAsTheImmediateContext)
{
  Env& e = env();
  DeviceContext& im = *e.context;
  const uint32_t w = 48, h = 32;
  const float tint[4] = {1, 0.5f, 1, 1};
  const float other[4] = {0, 1, 0, 1};

  // Straight on the immediate context.
  Scene scene;
  Ref<Texture2D> direct = make_target(w, h);
  Ref<RenderTargetView> direct_rtv = make_rtv(direct.get());
  im.clear_render_target_view(direct_rtv.get(), black);
  scene.record(im, direct_rtv.get(), w, h);
  scene.update(im, 0.5f, 0.5f, -0.5f, 0.5f, tint);
  im.draw_indexed(6, 0, 0);
  scene.update(im, 0.5f, 0.5f, 0.5f, -0.5f, other);
  im.draw_indexed(6, 0, 0);
  im.clear_state();
  const Image want = read_back(direct.get());

  // The same calls recorded, the constants changing between draws; the caller's copy is scribbled over
  // after each update, which a recording must not see.
  Ref<Texture2D> target = make_target(w, h);
  Ref<RenderTargetView> rtv = make_rtv(target.get());
  im.clear_render_target_view(rtv.get(), blue);
  Ref<DeviceContext> dc = deferred();
  EXPECT_TRUE(dc->is_deferred());
  dc->clear_render_target_view(rtv.get(), black);
  scene.record(*dc, rtv.get(), w, h);
  Constants k = constants(0.5f, 0.5f, -0.5f, 0.5f, tint);
  dc->update_subresource(scene.cb.get(), 0, nullptr, &k, 0, 0);
  std::memset(&k, 0, sizeof(k));
  dc->draw_indexed(6, 0, 0);
  k = constants(0.5f, 0.5f, 0.5f, -0.5f, other);
  dc->update_subresource(scene.cb.get(), 0, nullptr, &k, 0, 0);
  std::memset(&k, 0, sizeof(k));
  dc->draw_indexed(6, 0, 0);
  Ref<CommandList> list = finish(*dc, false);
  EXPECT_GT(list->command_count(), 10u);
  // Nothing is drawn until the list is executed.
  EXPECT_TRUE(pixels_match(read_back(target.get()), {{1, 1, kBlue}, {w - 2, h - 2, kBlue}}));
  im.execute_command_list(list.get(), false);
  const Image got = read_back(target.get());
  ASSERT_EQ(got.width, want.width);
  EXPECT_TRUE(got.bgra == want.bgra) << "image written to " << save_png(got, "GpuContext.deferred") << " and "
                                     << save_png(want, "GpuContext.immediate");
  // Known pixels, so that two equally wrong pictures cannot pass: the red texel column, tinted, top left;
  // the white column through the green tint bottom right.
  EXPECT_TRUE(pixels_match(got, {{1, 1, kRed}, {w / 2 - 2, 1, 0xFFFF80FF}, {w / 2 + 1, h / 2 + 1, kBlack},
                                 {w - 2, h - 2, kGreen}, {w - 2, 1, kBlack}}));
  // A list can be executed again, into whatever its recorded views show.
  im.clear_render_target_view(rtv.get(), red);
  im.execute_command_list(list.get(), false);
  EXPECT_TRUE(read_back(target.get()).bgra == want.bgra);
}

TEST(GpuContext, ARecycledListLendsItsRoomToTheNextAndLetsGoOfWhatItBound)
{
  Env& e = env();
  DeviceContext& im = *e.context;
  const uint32_t w = 16, h = 16;
  const float white[4] = {1, 1, 1, 1};
  Scene scene;
  Ref<Texture2D> target = make_target(w, h);
  Ref<RenderTargetView> rtv = make_rtv(target.get());
  Ref<DeviceContext> dc = deferred();
  auto record = [&](const char* label) {
    dc->begin_event(label);
    dc->clear_render_target_view(rtv.get(), black);
    scene.record(*dc, rtv.get(), w, h);
    scene.update(*dc, 0.5f, 0.5f, 0, 0, white);
    dc->draw_indexed(6, 0, 0);
    dc->end_event();
    CommandList* list = nullptr;
    EXPECT_EQ(dc->finish_command_list(false, &list), result_ok);
    return list;
  };
  const uint32_t vb_refs = scene.vb->ref_count();
  const char* long_label = "a label much longer than any short string keeps in place";
  CommandList* first = record(long_label);
  ASSERT_NE(first, nullptr);
  const size_t commands = first->command_count();
  EXPECT_GT(scene.vb->ref_count(), vb_refs) << "the recorded bind holds the buffer";
  im.execute_command_list(first, false);
  const Image drawn = read_back(target.get());
  EXPECT_NE(drawn.at(w / 2, h / 2), kBlack);
  EXPECT_EQ(drawn.at(0, 0), kBlack);

  // Handed back, it drops its commands (and their references) at once.
  dc->recycle_command_list(first);
  EXPECT_EQ(scene.vb->ref_count(), vb_refs);
  CommandList* second = record("pass");
  EXPECT_EQ(second, first) << "the next list is the recycled one";
  EXPECT_EQ(second->command_count(), commands);
  EXPECT_EQ(second->event_labels(), std::vector<std::string>{"pass"});
  im.clear_render_target_view(rtv.get(), red);
  im.execute_command_list(second, false);
  EXPECT_TRUE(read_back(target.get()).bgra == drawn.bgra) << "the recycled room replays the new recording";

  // A list someone else still holds is only released: the next one is new, the held one intact.
  second->add_ref();
  dc->recycle_command_list(second);
  CommandList* third = record(long_label);
  EXPECT_NE(third, second);
  EXPECT_EQ(second->event_labels(), std::vector<std::string>{"pass"});
  EXPECT_EQ(third->event_labels(), std::vector<std::string>{long_label});
  second->release();
  dc->recycle_command_list(third);
  // The immediate context keeps nothing: a list given to it is released.
  CommandList* fourth = record("pass");
  fourth->add_ref();
  im.recycle_command_list(fourth);
  EXPECT_EQ(fourth->ref_count(), 1u);
  fourth->release();
}

TEST(GpuContext, FinishAndExecuteRestoreStateAsTold)
{
  Env& e = env();
  DeviceContext& im = *e.context;
  const uint32_t w = 16, h = 16;
  Scene scene;
  const float white[4] = {1, 1, 1, 1};
  Ref<Texture2D> target = make_target(w, h);
  Ref<RenderTargetView> rtv = make_rtv(target.get());

  // finish(true): the next list starts from the bindings of the last one.
  Ref<DeviceContext> dc = deferred();
  scene.record(*dc, rtv.get(), w, h);
  scene.update(*dc, 1, 1, 0, 0, white);
  Ref<CommandList> first = finish(*dc, true);
  EXPECT_EQ(dc->state().vs.get(), e.shaders.vs.get());
  dc->draw_indexed(6, 0, 0);
  Ref<CommandList> second = finish(*dc, false);
  // finish(false): the context is cleared, so a draw alone has nothing to draw with.
  EXPECT_FALSE(dc->state().vs);
  EXPECT_FALSE(dc->state().rtv[0]);
  dc->draw_indexed(6, 0, 0);
  Ref<CommandList> third = finish(*dc, false);

  im.clear_render_target_view(rtv.get(), black);
  im.execute_command_list(first.get(), false);
  EXPECT_TRUE(pixels_match(read_back(target.get()), {{1, 1, kBlack}}));
  im.execute_command_list(second.get(), false);
  EXPECT_TRUE(pixels_match(read_back(target.get()), {{1, 1, kRed}, {w - 1, h - 1, 0xFFFFFFFF}}));
  im.clear_render_target_view(rtv.get(), black);
  im.execute_command_list(third.get(), false);
  EXPECT_TRUE(pixels_match(read_back(target.get()), {{1, 1, kBlack}, {w - 1, h - 1, kBlack}}));

  // Execution starts from the cleared state, whatever the immediate context had bound, and afterwards
  // leaves it cleared or as it was.
  Ref<Texture2D> other = make_target(w, h);
  Ref<RenderTargetView> other_rtv = make_rtv(other.get());
  im.clear_render_target_view(other_rtv.get(), black);
  bind_target(im, other_rtv.get(), nullptr, w, h);
  Ref<Buffer> cb = make_constants(constants(1, 1, 0, 0));
  draw_triangles(im, triangles(quad(-1, 1, 0, -1, 0.5f, blue)), cb.get());
  dc->draw_indexed(6, 0, 0); // no bindings of its own: must not draw with the immediate context's
  Ref<CommandList> bare = finish(*dc, false);
  im.execute_command_list(bare.get(), true);
  EXPECT_EQ(im.state().rtv[0].get(), other_rtv.get());
  EXPECT_EQ(im.state().vs.get(), e.shaders.vs.get());
  draw_triangles(im, triangles(quad(0, 1, 1, -1, 0.5f, green)), cb.get());
  EXPECT_TRUE(pixels_match(read_back(other.get()), {{1, 1, kBlue}, {w - 1, 1, kGreen}}));
  im.execute_command_list(bare.get(), false);
  EXPECT_FALSE(im.state().rtv[0]);
  EXPECT_FALSE(im.state().vs);
  EXPECT_EQ(im.state().topology, Topology::Undefined);

  // Calls meant for one kind of context only.
  CommandList* none = nullptr;
  EXPECT_EQ(im.finish_command_list(false, &none), result_invalid_call);
  MappedSubresource m;
  Ref<Buffer> dyn = make_buffer(bind_vertex_buffer, nullptr, 64, Usage::Dynamic);
  EXPECT_EQ(dc->map(dyn.get(), 0, MapType::WriteDiscard, 0, &m), result_invalid_call);
}

// The engine's frame: constants recorded on an updater context, draws on a main one; all updater
// lists run before all main lists.
TEST(GpuContext, UpdaterListsRunBeforeMainLists)
{
  Env& e = env();
  DeviceContext& im = *e.context;
  const uint32_t w = 16, h = 16;
  Scene scene;
  const float white[4] = {1, 1, 1, 1};
  Ref<Texture2D> target = make_target(w, h);
  Ref<RenderTargetView> rtv = make_rtv(target.get());
  Ref<DeviceContext> drawing = deferred(), updater = deferred();
  drawing->clear_render_target_view(rtv.get(), black);
  scene.record(*drawing, rtv.get(), w, h);
  drawing->draw_indexed(6, 0, 0);
  scene.update(*updater, 0.5f, 0.5f, 0.5f, 0.5f, white);
  Ref<CommandList> updates = finish(*updater, true);
  Ref<CommandList> draws = finish(*drawing, true);
  im.execute_command_list(updates.get(), false);
  im.execute_command_list(draws.get(), false);
  EXPECT_TRUE(pixels_match(read_back(target.get()), {{w / 2 + 1, 1, kRed}, {w - 1, h / 2 - 1, 0xFFFFFFFF}, {1, h - 1, kBlack}}));
}

TEST(GpuContext, WriteDiscardBetweenDrawsKeepsWhatEarlierDrawsRead)
{
  Env& e = env();
  DeviceContext& c = *e.context;
  const uint32_t w = 32, h = 8;
  const QuadTarget q = bind_quad_target(c, w, h);
  // Room for one quad only: every draw reuses the same buffer.
  Ref<Buffer> dyn = make_buffer(bind_vertex_buffer, nullptr, 6 * sizeof(Vertex), Usage::Dynamic);
  Buffer* vbs[] = {dyn.get()};
  const uint32_t stride = sizeof(Vertex), offset = 0;
  c.ia_set_vertex_buffers(0, 1, vbs, &stride, &offset);
  const float* colours[4] = {red, green, blue, red};
  for (int i = 0; i < 4; ++i) {
    std::vector<Vertex> v = triangles(quad(-1 + 0.5f * i, 1, -0.5f + 0.5f * i, -1, 0.5f, colours[i]));
    MappedSubresource m;
    ASSERT_EQ(c.map(dyn.get(), 0, MapType::WriteDiscard, 0, &m), result_ok);
    // A second map before the unmap is refused.
    MappedSubresource again;
    EXPECT_EQ(c.map(dyn.get(), 0, MapType::WriteDiscard, 0, &again), result_invalid_arg);
    std::memcpy(m.data, v.data(), v.size() * sizeof(Vertex));
    c.unmap(dyn.get(), 0);
    c.draw(6, 0);
  }
  c.clear_state();
  EXPECT_TRUE(pixels_match(read_back(q.target.get()), {{1, 1, kRed}, {9, 1, kGreen}, {17, 1, kBlue}, {25, 1, kRed}, {w - 1, h - 1, kRed}}));
  // Dynamic buffers take no boxed updates and default ones no maps.
  MappedSubresource m;
  Ref<Buffer> plain = make_buffer(bind_vertex_buffer, nullptr, 64);
  EXPECT_EQ(c.map(plain.get(), 0, MapType::WriteDiscard, 0, &m), result_invalid_arg);
  EXPECT_EQ(c.map(dyn.get(), 0, MapType::Read, 0, &m), result_invalid_arg);
}

// A ring of buffers mapped in place, turned once a "frame": every map hands out the same lasting store,
// what is written there is drawn without an unmap copy, also by a list replayed after the unmap, and
// the store itself holds it.
TEST(GpuContext, InPlaceRingBuffersDrawWhatEachFrameWrote)
{
  Env& e = env();
  DeviceContext& c = *e.context;
  Device& d = *e.device;
  const uint32_t w = 48, h = 8;
  BufferDesc bd;
  bd.byte_width = 6 * sizeof(Vertex);
  bd.usage = Usage::Dynamic;
  bd.bind_flags = bind_vertex_buffer;
  bd.cpu_access_flags = cpu_access_write;
  bd.misc_flags = misc_map_in_place;
  // Only a dynamic vertex or index buffer can be mapped in place.
  for (const auto& [usage, bind] : {std::pair{Usage::Default, uint32_t(bind_vertex_buffer)},
                                    std::pair{Usage::Dynamic, uint32_t(bind_constant_buffer)}}) {
    BufferDesc bad = bd;
    bad.usage = usage;
    bad.bind_flags = bind;
    bad.byte_width = 64;
    Buffer* b = reinterpret_cast<Buffer*>(1);
    EXPECT_EQ(d.create_buffer(bad, nullptr, &b), result_invalid_arg);
    EXPECT_EQ(b, nullptr);
  }
  Ref<Buffer> ring[3];
  void* store[3] = {};
  for (Ref<Buffer>& r : ring) {
    Buffer* b = nullptr;
    ASSERT_EQ(d.create_buffer(bd, nullptr, &b), result_ok);
    r = Ref<Buffer>::adopt(b);
  }
  const QuadTarget q = bind_quad_target(c, w, h);
  Buffer* cbs[] = {q.cb.get()};
  const float* colours[6] = {red, green, blue, green, red, blue};
  const uint32_t stride = sizeof(Vertex), offset = 0;
  Ref<DeviceContext> late = deferred();
  std::vector<Vertex> last;
  for (int f = 0; f < 6; ++f) {
    Buffer* vb = ring[f % 3].get();
    MappedSubresource m;
    ASSERT_EQ(c.map(vb, 0, MapType::WriteDiscard, 0, &m), result_ok);
    if (f < 3) store[f] = m.data;
    EXPECT_EQ(m.data, store[f % 3]) << "frame " << f;
    const float x0 = -1 + f / 3.0f;
    std::vector<Vertex> v = triangles(quad(x0, 1, x0 + 1 / 3.0f, -1, 0.5f, colours[f]));
    std::memcpy(m.data, v.data(), v.size() * sizeof(Vertex));
    last = v;
    Buffer* vbs[] = {vb};
    if (f == 5) {
      // The last frame's draw is recorded before the unmap and replayed after it.
      bind_target(*late, q.rtv.get(), nullptr, w, h);
      late->vs_set_constant_buffers(0, 1, cbs);
      late->ia_set_vertex_buffers(0, 1, vbs, &stride, &offset);
      late->draw(6, 0);
      c.unmap(vb, 0);
      Ref<CommandList> list = finish(*late, false);
      c.execute_command_list(list.get(), false);
    } else {
      c.unmap(vb, 0);
      c.ia_set_vertex_buffers(0, 1, vbs, &stride, &offset);
      c.draw(6, 0);
    }
  }
  c.clear_state();
  EXPECT_TRUE(pixels_match(read_back(q.target.get()), {{4, 4, kRed}, {12, 4, kGreen}, {20, 4, kBlue}, {28, 4, kGreen},
                                                     {36, 4, kRed}, {44, 4, kBlue}}));

  BufferDesc sd;
  sd.byte_width = bd.byte_width;
  sd.usage = Usage::Staging;
  sd.cpu_access_flags = cpu_access_read;
  Buffer* staging = nullptr;
  ASSERT_EQ(d.create_buffer(sd, nullptr, &staging), result_ok);
  Ref<Buffer> s = Ref<Buffer>::adopt(staging);
  c.copy_resource(staging, ring[2].get());
  MappedSubresource m;
  ASSERT_EQ(c.map(staging, 0, MapType::Read, 0, &m), result_ok);
  EXPECT_EQ(std::memcmp(m.data, last.data(), bd.byte_width), 0);
  c.unmap(staging, 0);

  // Each shown frame leaves a fence; mapping a ring buffer waits for (and drops) those up to the frame
  // its last contents were written in, and never more than a few frames are kept.
  ASSERT_TRUE(e.swap_chain);
  auto rewrite = [&](Buffer* b) {
    MappedSubresource r;
    ASSERT_EQ(c.map(b, 0, MapType::WriteDiscard, 0, &r), result_ok);
    c.unmap(b, 0);
  };
  ASSERT_EQ(e.swap_chain->present(0, 0), result_ok);
  for (Ref<Buffer>& r : ring) rewrite(r.get());
  EXPECT_EQ(c.frames_in_flight(), 0u);
  for (int f = 0; f < 3; ++f) ASSERT_EQ(e.swap_chain->present(0, 0), result_ok);
  EXPECT_EQ(c.frames_in_flight(), 3u);
  rewrite(ring[1].get());
  EXPECT_EQ(c.frames_in_flight(), 2u);
  for (int f = 0; f < 12; ++f) ASSERT_EQ(e.swap_chain->present(0, 0), result_ok);
  EXPECT_EQ(c.frames_in_flight(), 8u);
}

TEST(GpuContext, BoxedBufferUpdatesChangeOnlyTheBox)
{
  DeviceContext& c = *env().context;
  uint8_t initial[64];
  for (int i = 0; i < 64; ++i) initial[i] = uint8_t(i);
  Ref<Buffer> b = make_buffer(bind_vertex_buffer | bind_index_buffer, initial, 64);
  const uint8_t patch[8] = {200, 201, 202, 203, 204, 205, 206, 207};
  Box box{20, 0, 0, 28, 1, 1};
  c.update_subresource(b.get(), 0, &box, patch, 0, 0);
  Box outside{60, 0, 0, 68, 1, 1}; // past the end: ignored
  c.update_subresource(b.get(), 0, &outside, patch, 0, 0);
  BufferDesc sd;
  sd.byte_width = 64;
  sd.usage = Usage::Staging;
  sd.cpu_access_flags = cpu_access_read;
  Buffer* staging = nullptr;
  ASSERT_EQ(env().device->create_buffer(sd, nullptr, &staging), result_ok);
  Ref<Buffer> s = Ref<Buffer>::adopt(staging);
  c.copy_resource(staging, b.get());
  MappedSubresource m;
  ASSERT_EQ(c.map(staging, 0, MapType::Read, 0, &m), result_ok);
  const uint8_t* got = static_cast<const uint8_t*>(m.data);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(got[i], i >= 20 && i < 28 ? 200 + (i - 20) : i) << i;
  c.unmap(staging, 0);
}

// OpenGL gives a released object's name to the next one made; what the context remembers as bound must
// not make it skip binding the new object.
TEST(GpuContext, ObjectsMadeAfterReleasesAreBound)
{
  DeviceContext& c = *env().context;
  const uint32_t w = 8, h = 8;
  Ref<SamplerState> point = make_sampler(Filter::MinMagMipPoint);
  const float white[4] = {1, 1, 1, 1};
  Ref<Buffer> cb = make_constants(constants(1, 1, 0, 0));
  auto draw_with = [&](const uint8_t bgra[4], uint32_t expect) {
    Ref<Texture2D> tex = make_texture(1, 1, Format::B8G8R8A8_UNorm, bgra, 4);
    Ref<ShaderResourceView> srv = make_srv(tex.get());
    Ref<Texture2D> target = make_target(w, h);
    Ref<RenderTargetView> rtv = make_rtv(target.get());
    c.clear_render_target_view(rtv.get(), black);
    bind_target(c, rtv.get(), nullptr, w, h);
    c.ps_set_shader(env().shaders.ps_textured.get());
    ShaderResourceView* srvs[] = {srv.get()};
    c.ps_set_shader_resources(0, 1, srvs);
    SamplerState* samplers[] = {point.get()};
    c.ps_set_samplers(0, 1, samplers);
    draw_triangles(c, triangles(quad(-1, 1, 1, -1, 0.5f, white)), cb.get());
    c.clear_state();
    EXPECT_TRUE(pixels_match(read_back(target.get()), {{3, 3, expect}}));
  };
  const uint8_t blue_texel[4] = {255, 0, 0, 255}, green_texel[4] = {0, 255, 0, 255};
  draw_with(blue_texel, kBlue);
  draw_with(green_texel, kGreen);
  draw_with(blue_texel, kBlue);
}

} // namespace
} // namespace gpu::test

namespace gpu::test {
namespace {

const char* const ps_tinted_source = R"(#line 1 "test_tinted.ps"
cbuffer Tint : register(b0) { float4 tint; };
struct fragment_in { float4 position : SV_Position; float4 color : COLOR0; float2 uv : TEXCOORD0; };
float4 main(fragment_in i) : SV_Target0 { return i.color * tint; }
)";

// Clears the target to black, binds it and a quad over all of it: each draw's constants then place
// and tint the quad.
Ref<Buffer> start_quad_draws(DeviceContext& c, RenderTargetView* rtv, uint32_t w, uint32_t h)
{
  c.clear_render_target_view(rtv, black);
  bind_target(c, rtv, nullptr, w, h);
  const std::vector<Vertex> v = triangles(quad(-1, 1, 1, -1, 0.5f, white));
  Ref<Buffer> vb = make_buffer(bind_vertex_buffer, v.data(), uint32_t(v.size() * sizeof(Vertex)));
  Buffer* vbs[] = {vb.get()};
  const uint32_t stride = sizeof(Vertex), offset = 0;
  c.ia_set_vertex_buffers(0, 1, vbs, &stride, &offset);
  return vb;
}

// The pixel program that multiplies by the tint of its own constant buffer; null when it does not build.
Ref<PixelShader> tinted_pixel_shader(Env& e)
{
  std::vector<uint8_t> code = compile(ShaderStage::Pixel, "test_tinted.ps", ps_tinted_source);
  PixelShader* raw = nullptr;
  if (e.device->create_pixel_shader(code.data(), code.size(), &raw) != result_ok) return {};
  return Ref<PixelShader>::adopt(raw);
}

// Four draws side by side, each a quarter of the target, with what changes between them per case.
// The context keeps one bound buffer per slot and copies contents into it, so each way a buffer's
// contents or a slot's buffer can change between two draws must still reach the draw that follows.
TEST(GpuContext, ConstantBufferChangesBetweenDrawsReachEachDraw)
{
  Env& e = env();
  Ref<PixelShader> ps_tinted = tinted_pixel_shader(e);
  ASSERT_TRUE(ps_tinted);
  const float* colours[4] = {red, green, blue, white};
  const uint32_t expect[4] = {kRed, kGreen, kBlue, 0xFFFFFFFF};
  auto place = [&](int i) { return constants(0.25f, 1, -0.75f + 0.5f * float(i), 0, colours[i]); };
  const Constants plain = constants(1, 1, 0, 0);

  enum class Change { UpdateBound, OtherBuffer, MapDynamic, CopyIntoBound, PixelStageUpdate, DeferredUpdate, GrowingSlot };
  struct Case {
    const char* name;
    Change change;
  };
  const Case cases[] = {
      {"the bound buffer updated", Change::UpdateBound},
      {"another buffer set in the slot", Change::OtherBuffer},
      {"a dynamic buffer mapped and written", Change::MapDynamic},
      {"a buffer copied into the bound one", Change::CopyIntoBound},
      {"the pixel stage's buffer updated", Change::PixelStageUpdate},
      {"updates and draws in a deferred list", Change::DeferredUpdate},
      {"a larger buffer set after a smaller one", Change::GrowingSlot},
  };
  const uint32_t w = 32, h = 8;
  DeviceContext& im = *e.context;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Ref<Texture2D> target = make_target(w, h);
    Ref<RenderTargetView> rtv = make_rtv(target.get());
    Ref<DeviceContext> recording;
    if (k.change == Change::DeferredUpdate) {
      DeviceContext* d = nullptr;
      ASSERT_EQ(e.device->create_deferred_context(0, &d), result_ok);
      recording = Ref<DeviceContext>::adopt(d);
    }
    DeviceContext& c = recording ? *recording : im;
    Ref<Buffer> vb = start_quad_draws(c, rtv.get(), w, h);
    Ref<Buffer> bound = make_constants(plain);
    Ref<Buffer> dynamic = make_buffer(bind_constant_buffer, nullptr, sizeof(Constants), Usage::Dynamic);
    std::vector<Ref<Buffer>> per_draw;
    for (int i = 0; i < 4; ++i) per_draw.push_back(make_constants(place(i)));
    // Twice the registers, the extra ones unread: the slot's own buffer must grow to take it.
    struct Wide {
      Constants k;
      float pad[20];
    };
    Ref<Buffer> pixel_tint = make_buffer(bind_constant_buffer, white, 16);
    if (k.change == Change::PixelStageUpdate) {
      c.ps_set_shader(ps_tinted.get());
      Buffer* p[] = {pixel_tint.get()};
      c.ps_set_constant_buffers(0, 1, p);
    }
    Buffer* slot[1] = {bound.get()};
    c.vs_set_constant_buffers(0, 1, slot);
    for (int i = 0; i < 4; ++i) {
      const Constants ki = place(i);
      switch (k.change) {
      case Change::UpdateBound:
      case Change::DeferredUpdate: c.update_subresource(bound.get(), 0, nullptr, &ki, 0, 0); break;
      case Change::OtherBuffer: slot[0] = per_draw[size_t(i)].get(); c.vs_set_constant_buffers(0, 1, slot); break;
      case Change::MapDynamic: {
        MappedSubresource m;
        ASSERT_EQ(c.map(dynamic.get(), 0, MapType::WriteDiscard, 0, &m), result_ok);
        std::memcpy(m.data, &ki, sizeof ki);
        c.unmap(dynamic.get(), 0);
        slot[0] = dynamic.get();
        c.vs_set_constant_buffers(0, 1, slot);
        break;
      }
      case Change::CopyIntoBound: c.copy_resource(bound.get(), per_draw[size_t(i)].get()); break;
      case Change::PixelStageUpdate: {
        Constants at = place(i);
        for (float& t : at.tint) t = 1;
        slot[0] = make_constants(at).detach(); // owned by the list below
        per_draw.push_back(Ref<Buffer>::adopt(slot[0]));
        c.vs_set_constant_buffers(0, 1, slot);
        c.update_subresource(pixel_tint.get(), 0, nullptr, colours[i], 0, 0);
        break;
      }
      case Change::GrowingSlot: {
        Wide wide{ki, {}};
        Ref<Buffer> b = i % 2 ? make_buffer(bind_constant_buffer, &wide, sizeof wide) : make_constants(ki);
        per_draw.push_back(b);
        slot[0] = b.get();
        c.vs_set_constant_buffers(0, 1, slot);
        break;
      }
      }
      c.draw(6, 0);
    }
    if (recording) {
      CommandList* list = nullptr;
      ASSERT_EQ(recording->finish_command_list(false, &list), result_ok);
      Ref<CommandList> owned = Ref<CommandList>::adopt(list);
      im.execute_command_list(list, false);
    }
    im.clear_state();
    std::vector<Probe> probes;
    for (uint32_t i = 0; i < 4; ++i) probes.push_back({4 + 8 * i, h / 2, expect[i]});
    EXPECT_TRUE(pixels_match(read_back(target.get()), probes));
  }
}

// A deferred list records only the constant-buffer slots a binding changes. A slot rebound to what it
// held must still draw with that buffer at replay, when the caller let go of every buffer before the
// replay and when the buffer was bound in the list before (held there) or restored from the list
// before it (held by the restoring command).
TEST(GpuContext, DeferredListsKeepEveryConstantBufferTheyDrawWith)
{
  Env& e = env();
  Ref<PixelShader> ps_tinted = tinted_pixel_shader(e);
  ASSERT_TRUE(ps_tinted);
  DeviceContext* d = nullptr;
  ASSERT_EQ(e.device->create_deferred_context(0, &d), result_ok);
  Ref<DeviceContext> recording = Ref<DeviceContext>::adopt(d);
  const uint32_t w = 32, h = 8;
  Ref<Texture2D> target = make_target(w, h);
  Ref<RenderTargetView> rtv = make_rtv(target.get());
  DeviceContext& im = *e.context;
  DeviceContext& c = *recording;
  Ref<Buffer> vb = start_quad_draws(c, rtv.get(), w, h);
  c.ps_set_shader(ps_tinted.get());
  Ref<Buffer> tint = make_buffer(bind_constant_buffer, green, 16);
  std::vector<Ref<Buffer>> places;
  for (int i = 0; i < 4; ++i) places.push_back(make_constants(constants(0.25f, 1, -0.75f + 0.5f * float(i), 0)));
  // Two quads, the pixel stage's tint bound again unchanged before the second; the first list ends
  // keeping its bindings, the second rebinds the same tint for its two quads.
  std::vector<Ref<CommandList>> lists;
  for (int list = 0; list < 2; ++list) {
    for (int k = 0; k < 2; ++k) {
      Buffer* vs[] = {places[size_t(2 * list + k)].get()};
      Buffer* ps[] = {tint.get()};
      c.vs_set_constant_buffers(0, 1, vs);
      c.ps_set_constant_buffers(0, 1, ps);
      c.draw(6, 0);
    }
    CommandList* l = nullptr;
    ASSERT_EQ(c.finish_command_list(true, &l), result_ok);
    lists.push_back(Ref<CommandList>::adopt(l));
  }
  // Only the lists hold the buffers now; the first goes before the second is replayed.
  const Buffer* tint_seen = tint.get();
  tint.reset();
  places.clear();
  recording.reset();
  im.execute_command_list(lists[0].get(), false);
  lists[0].reset();
  im.execute_command_list(lists[1].get(), false);
  im.clear_state();
  EXPECT_NE(tint_seen, nullptr);
  std::vector<Probe> probes;
  for (uint32_t i = 0; i < 4; ++i) probes.push_back({4 + 8 * i, h / 2, kGreen});
  EXPECT_TRUE(pixels_match(read_back(target.get()), probes));
}

} // namespace
} // namespace gpu::test
