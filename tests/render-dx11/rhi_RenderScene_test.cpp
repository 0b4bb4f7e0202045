/*
 * Records render scenes through command lists and checks both what was recorded and which pixels
 * came out. A test that draws creates a scene together with its lists, records between begin and
 * end, calls submit_scene and then end_frame; the handles of scene and lists last for that one
 * frame. Checks on recorded commands therefore sit between end and end_frame, and pixel checks
 * come after end_frame. The fixture owns the buffers and textures and frees them after the test
 * body. The last tests cover calls that must be refused, reported or undone, where state has to
 * stay as it was.
 */
#include "render-dx11/rhi_RenderScene.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Core/core_StatCounters.h"
#include "Driver/RHI-Common/rhi_Stats.h"
#include "Platform/gpu/gpu_Device.h"
#include "render-dx11/rhi_ConstBuffer.h"
#include "render-dx11/rhi_Device.h"
#include "render-dx11/rhi_RenderStates.h"
#include "render-dx11/rhi_SceneQueue.h"
#include "render-dx11/rhi_Texture.h"
#include "render-dx11/rhi_VertexBuffer.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_RenderDevice.h"
#include "tests/support/support_RenderScene.h"

namespace rhi_RenderScene_test_local {

using gpu::Command;
using gpu::test::argb;

// Vertex colour for quads whose colour comes from the tint: white under the tint 0, 0, 1 comes out
// blue, and under scene_no_tint a vertex colour shows unchanged.
const uint8_t scene_white[4] = {255, 255, 255, 255};
const float scene_no_tint[4] = {1, 1, 1, 1};

// Sets up the shared device and programs before each test and keeps the handles a test creates, so
// a test that stops early at a failed ASSERT still has its kept resources destroyed.
class RenderScenes : public ::testing::Test {
protected:
  void SetUp() override
  {
    support::render_env();
    support::scene_programs();
  }
  void TearDown() override
  {
    // Runs after the test body, so the frames that used these resources have already been ended
    // there. A resource that is not put into one of the four vectors is not freed here.
    for (rhi::Handle h : _vbs) rhi::destroy_vertex_buffer(h);
    for (rhi::Handle h : _ibs) rhi::destroy_index_buffer(h);
    for (rhi::Handle h : _cbs) rhi::destroy_const_buffer(h);
    for (rhi::Handle h : _textures) rhi::destroy_texture(h);
  }
  rhi::Handle keep_vb(rhi::Handle h)
  {
    _vbs.push_back(h);
    return h;
  }
  // With_mips: a render target with its full chain (generated mips), so its levels can be drawn into.
  rhi::Handle target(uint32_t w, uint32_t h, bool with_mips = false)
  {
    rhi::TextureDesc d;
    d.format = rhi::tfA8R8G8B8;
    d.width = w;
    d.height = h;
    // One flag or the other is passed, not both: a target made with tfGenerateMips is still drawn
    // into, at level 0 as well as level 1.
    d.flags = with_mips ? rhi::tfGenerateMips : rhi::tfRenderTarget;
    const rhi::Handle t = rhi::create_texture(d);
    EXPECT_NE(t, rhi::InvalidHandle);
    _textures.push_back(t);
    return t;
  }
  // One deferred scene of n lists into the texture (the back buffer for InvalidHandle), without depth.
  rhi::Handle scene(rhi::Handle texture, uint32_t n, rhi::Handle* lists, const char* label = nullptr)
  {
    // Fills in the first target only and leaves its mip level and clear colour at the defaults of
    // the description. Tests that need another level or colour build their own RenderSceneDesc.
    rhi::RenderSceneDesc d;
    d.targets[0].texture = texture;
    d.depth_target = rhi::InvalidHandle;
    d.label = label;
    const rhi::Handle s = rhi::create_render_scene(d, n, lists);
    EXPECT_NE(s, rhi::InvalidHandle);
    return s;
  }
  std::vector<rhi::Handle> _vbs, _ibs, _cbs, _textures;
};

// Gives the recorded device commands of a list. Call it after end and before end_frame: once the
// frame has ended the list handle no longer resolves, as the first test below checks.
const gpu::CommandList& finished(rhi::Handle list)
{
  const rhi::CommandList* cl = rhi::find_command_list(list);
  static const gpu::CommandList* none = nullptr;
  EXPECT_TRUE(cl && cl->main_list);
  return cl && cl->main_list ? *cl->main_list : *none;
}

} // namespace rhi_RenderScene_test_local
using namespace rhi_RenderScene_test_local;

TEST_F(RenderScenes, OnlyTheFirstListClearsAndBothDrawAfterTheFrameEnd)
{
  const rhi::Handle tex = target(32, 32);
  rhi::Handle lists[2];
  rhi::RenderSceneDesc d;
  d.targets[0].texture = tex;
  // Red is not used by either quad, so a red pixel proves that the clear reached it and no draw
  // did.
  d.targets[0].clear_color[0] = 1; // red
  d.targets[0].clear_color[3] = 1;
  d.depth_target = rhi::InvalidHandle;
  const rhi::Handle s = rhi::create_render_scene(d, 2, lists);
  ASSERT_NE(s, rhi::InvalidHandle);
  // The position follows from the index in the scene: of two lists, index 0 is the first and index
  // 1 the last. The clear counts further down depend on it.
  EXPECT_EQ(rhi::find_command_list(lists[0])->position, rhi::clFirst);
  EXPECT_EQ(rhi::find_command_list(lists[1])->position, rhi::clLast);

  const support::ScenePrograms& p = support::scene_programs();
  const uint8_t green[4] = {0, 255, 0, 255};
  // The corners are left, top, right, bottom in clip space. X from -1 to 0 is the left half of
  // whatever viewport is set, here pixels 0 to 15 of 32, and the full Y range fills the viewport's
  // 16 rows.
  const rhi::Handle left = keep_vb(support::rect_buffer(-1, 1, 0, -1, green));
  const float blue_tint[4] = {0, 0, 1, 1};
  const rhi::Handle right = keep_vb(support::rect_buffer(0, 1, 1, -1, scene_white));
  const rhi::Handle k_green = support::make_tint_buffer(p.color, scene_no_tint);
  const rhi::Handle k_blue = support::make_tint_buffer(p.color, blue_tint);
  _cbs = {k_green, k_blue};
  const rhi::Handle vbs[2] = {left, right}, ks[2] = {k_green, k_blue};
  for (int i = 0; i < 2; ++i) {
    rhi::CommandList::begin(lists[i], 0, 16 * i, 32, 16); // list 0 the top half, list 1 the bottom half
    rhi::CommandList::set_pipeline_state(lists[i], p.color, 0);
    rhi::CommandList::set_vertex_buffer(lists[i], vbs[i], 0);
    rhi::CommandList::set_vertex_const_buffer(lists[i], 0, ks[i]);
    rhi::CommandList::draw(lists[i], rhi::pkTriangleList, 2, 0);
    rhi::CommandList::end(lists[i]);
  }
  // A clear covers the whole target, not just the viewport. If the second list cleared too, it
  // would wipe out the green quad that the first list drew in the top half.
  EXPECT_EQ(finished(lists[0]).count(Command::ClearTarget), 1u);
  EXPECT_EQ(finished(lists[1]).count(Command::ClearTarget), 0u);
  // Submitting comes before the frame end, and the results are read only after both. From then on
  // the scene and list handles must look up to null, so code must not hold on to them across
  // frames.
  rhi::submit_scene(s);
  rhi::end_frame();
  EXPECT_EQ(rhi::find_render_scene(s), nullptr);
  EXPECT_EQ(rhi::find_command_list(lists[0]), nullptr);
  // Top half: the left quad green over red on its half; bottom half: the right quad blue.
  EXPECT_TRUE(gpu::test::pixels_match(gpu::test::read_back(rhi::get_device_texture(tex)),
                                      {{4, 2, argb(0, 1, 0)}, {28, 2, argb(1, 0, 0)}, {4, 28, argb(1, 0, 0)},
                                       {28, 28, argb(0, 0, 1)}}));
}

// A width and height of 0 passed to begin ask for the full size of the bound level; other sizes
// are taken as given. The table checks the viewport numbers, the second half checks them with
// drawn pixels.
TEST_F(RenderScenes, TheFullViewportIsTheTargetLevelsSize)
{
  const rhi::Handle tex = target(64, 32, true);
  struct ViewportCase {
    rhi::Handle texture;
    uint32_t mip;
    uint32_t x, y, w, h;
    float want_w, want_h;
  };
  // Level 1 of the 64 x 32 texture is 32 x 16, so that is what zero sizes must give there. The
  // last row asks for 320 x 240, larger than the target, and must get it unclamped.
  const ViewportCase cases[] = {
      {rhi::InvalidHandle, 0, 0, 0, 0, 0, float(rhi::current_width()), float(rhi::current_height())},
      {tex, 0, 0, 0, 0, 0, 64, 32},
      {tex, 1, 0, 0, 0, 0, 32, 16},
      {tex, 0, 0, 0, 320, 240, 320, 240},
  };
  for (const ViewportCase& c : cases) {
    rhi::Handle list;
    rhi::RenderSceneDesc d;
    d.targets[0].texture = c.texture;
    d.targets[0].mip_level = c.mip;
    d.depth_target = rhi::InvalidHandle;
    const rhi::Handle s = rhi::create_render_scene(d, 1, &list);
    rhi::CommandList::begin(list, c.x, c.y, c.w, c.h);
    // Taken from the recording context while the list is still open, right after begin, so it
    // shows what begin set by itself with no other call in between.
    const gpu::Viewport v = rhi::find_command_list(list)->context->state().viewport;
    EXPECT_EQ(v.width, c.want_w) << c.mip << " " << c.w;
    EXPECT_EQ(v.height, c.want_h) << c.mip << " " << c.w;
    EXPECT_EQ(v.max_depth, 1.0f);
    rhi::CommandList::end(list);
    // Every case finishes its own frame, so the next one starts with a new scene and a new list.
    rhi::submit_scene(s);
    rhi::end_frame();
  }

  // Drawn: a quad over the bottom-right quarter of clip space covers that quarter of level 1 (with a
  // viewport of level 0's size it would land outside the level).
  const support::ScenePrograms& p = support::scene_programs();
  // Yellow sets green and red to 255 but leaves blue at 0, so the byte checks below would also
  // notice swapped red and blue channels.
  const uint8_t yellow[4] = {255, 255, 0, 255};
  const rhi::Handle quarter = keep_vb(support::rect_buffer(0, 0, 1, -1, yellow));
  const rhi::Handle k = support::make_tint_buffer(p.color, scene_no_tint);
  _cbs.push_back(k);
  rhi::Handle list;
  rhi::RenderSceneDesc d;
  d.targets[0].texture = tex;
  d.targets[0].mip_level = 1;
  d.depth_target = rhi::InvalidHandle;
  const rhi::Handle s = rhi::create_render_scene(d, 1, &list);
  rhi::CommandList::begin(list, 0, 0, 0, 0);
  rhi::CommandList::set_pipeline_state(list, p.color, 0);
  rhi::CommandList::set_vertex_buffer(list, quarter, 0);
  rhi::CommandList::set_vertex_const_buffer(list, 0, k);
  rhi::CommandList::draw(list, rhi::pkTriangleList, 2, 0);
  rhi::CommandList::end(list);
  rhi::submit_scene(s);
  rhi::end_frame();
  const std::vector<uint8_t> level1 = gpu::test::read_subresource(rhi::get_device_texture(tex), 1);
  // Must hold before the pixel lookups: 32 x 16 pixels of 4 bytes are 2048 bytes. The last pixel
  // read, (31, 15), starts at (15 * 32 + 31) * 4 = 2044, the final four bytes.
  ASSERT_EQ(level1.size(), 32u * 16u * 4u);
  auto pixel = [&](uint32_t x, uint32_t y) { return &level1[(size_t(y) * 32 + x) * 4]; }; // blue-green-red-alpha
  EXPECT_EQ(pixel(31, 15)[0], 0);
  EXPECT_EQ(pixel(31, 15)[1], 255);
  EXPECT_EQ(pixel(31, 15)[2], 255);
  // The quarter starts at x 16 and y 8. Pixel (17, 9) lies just inside that corner and (14, 6)
  // just outside it, so a shifted or wrongly scaled viewport would fail one of them.
  EXPECT_EQ(pixel(17, 9)[2], 255);
  EXPECT_EQ(pixel(14, 6)[2], 0); // outside the quarter: the clear colour
}

// Recording filters out state that is already bound, apart from constant buffers, which are bound
// again at each draw. The expected counts below are for the whole list, so adding a call to this
// test changes them.
TEST_F(RenderScenes, EqualDrawsBindBuffersAndStatesOnceButConstBuffersEachTime)
{
  const support::ScenePrograms& p = support::scene_programs();
  const rhi::Handle vb = keep_vb(support::rect_buffer(-1, 1, 1, -1, scene_white));
  const uint16_t indices[6] = {0, 1, 2, 3, 4, 5};
  rhi::Handle ib = rhi::InvalidHandle;
  rhi::create_index_buffer(&ib, sizeof indices, indices, rhi::usageStatic);
  _ibs.push_back(ib);
  const rhi::Handle k = support::make_tint_buffer(p.color, scene_no_tint);
  _cbs.push_back(k);
  rhi::Handle list;
  const rhi::Handle s = scene(target(16, 16), 1, &list);
  rhi::CommandList::begin(list, 0, 0, 0, 0);
  rhi::CommandList::set_pipeline_state(list, p.color, 0);
  rhi::CommandList::set_pipeline_state(list, p.color, 0); // the same again binds nothing
  // The second pass repeats the same bindings. Vertex and index buffers must not be bound a second
  // time, while the draw itself and its constant buffers must be recorded again.
  for (int i = 0; i < 2; ++i) {
    rhi::CommandList::set_vertex_buffer(list, vb, 0);
    rhi::CommandList::set_index_buffer(list, ib);
    rhi::CommandList::set_vertex_const_buffer(list, 0, k);
    rhi::CommandList::draw_indexed(list, rhi::pkTriangleList, 2, 0, 0);
  }
  // Only the cull mode changes: one more rasterizer state, nothing else.
  rhi::CommandList::set_cull_mode(list, 0);
  rhi::CommandList::draw_indexed(list, rhi::pkTriangleList, 2, 0, 0);
  // A line draw changes the topology.
  rhi::CommandList::draw(list, rhi::pkLineList, 10, 0);
  rhi::CommandList::end(list);
  const gpu::CommandList& l = finished(list);
  struct CountCase {
    Command kind;
    size_t want;
  };
  // Four draws are recorded: two in the loop, one after the cull change and one with lines. Both
  // constant buffer kinds therefore count 4. Topology counts 2 for triangles then lines, the
  // rasterizer 2 for the state before and after the cull change. The constants are uploaded once,
  // since their contents stay the same.
  const CountCase counts[] = {
      {Command::SetVertexShader, 1}, {Command::SetVertexBuffers, 1},        {Command::SetIndexBuffer, 1},
      {Command::SetTopology, 2},     {Command::SetRasterizer, 2},           {Command::SetVertexConstantBuffers, 4},
      {Command::SetPixelConstantBuffers, 4}, {Command::Draw, 4},            {Command::Update, 1},
  };
  for (const CountCase& c : counts) EXPECT_EQ(l.count(c.kind), c.want) << int(c.kind);
  rhi::submit_scene(s);
  rhi::end_frame();
}

TEST_F(RenderScenes, DrawsCountDrawsAndTrianglesByKind)
{
  // Three vertices per triangle and two per line, so 10 primitives give 30 and 20. The kinds 2 and
  // 3 give 0 vertices instead of a guess.
  EXPECT_EQ(rhi::primitive_vertex_count(rhi::pkTriangleList, 10), 30u);
  EXPECT_EQ(rhi::primitive_vertex_count(rhi::pkLineList, 10), 20u);
  EXPECT_EQ(rhi::primitive_vertex_count(2, 10), 0u);
  EXPECT_EQ(rhi::primitive_vertex_count(3, 10), 0u);

  const support::ScenePrograms& p = support::scene_programs();
  const rhi::Handle vb = keep_vb(support::rect_buffer(-1, 1, 1, -1, scene_white));
  // 90 indices are enough for the largest draw below, 30 triangles of 3.
  std::vector<uint16_t> indices(90, 0); // degenerate triangles: counted, nothing covered
  rhi::Handle ib = rhi::InvalidHandle;
  rhi::create_index_buffer(&ib, uint32_t(indices.size() * 2), indices.data(), rhi::usageStatic);
  _ibs.push_back(ib);
  rhi::Handle list;
  const rhi::Handle s = scene(target(16, 16), 1, &list);
  // The counters keep running across tests, so the checks compare against the values read here
  // rather than against fixed totals.
  const uint32_t dip = StatCounters::count(rhi::stat.dip), dp = StatCounters::count(rhi::stat.dp);
  const uint32_t tris = StatCounters::count(rhi::stat.triangles);
  rhi::CommandList::begin(list, 0, 0, 0, 0);
  rhi::CommandList::set_pipeline_state(list, p.color, 0);
  rhi::CommandList::set_vertex_buffer(list, vb, 0);
  rhi::CommandList::set_index_buffer(list, ib);
  for (uint32_t n : {10u, 20u, 30u}) rhi::CommandList::draw_indexed(list, rhi::pkTriangleList, n, 0, 0);
  // Indexed draws go to their own counter, one per call. The three calls add 10 + 20 + 30 = 60
  // triangles. The counts rise at recording time: the list has been neither ended nor submitted
  // yet.
  EXPECT_EQ(StatCounters::count(rhi::stat.dip), dip + 3);
  EXPECT_EQ(StatCounters::count(rhi::stat.triangles), tris + 60);
  rhi::CommandList::draw(list, rhi::pkLineList, 10, 0);
  rhi::CommandList::draw_instanced(list, rhi::pkTriangleList, 3, 2, 0);
  // Draws without indices share one counter, instanced or not. The instanced call has 3 instances
  // of 2 triangles and adds 2, not 6, which takes the total from 60 to 62.
  EXPECT_EQ(StatCounters::count(rhi::stat.dp), dp + 2);
  EXPECT_EQ(StatCounters::count(rhi::stat.triangles), tris + 62); // lines add none; instances count once
  rhi::CommandList::end(list);
  rhi::submit_scene(s);
  rhi::end_frame();
}

TEST_F(RenderScenes, MisuseIsReportedAndRefused)
{
  rhi::Handle list;
  const rhi::Handle s = scene(target(16, 16), 1, &list);
  rhi::CommandList::begin(list, 0, 0, 0, 0);
  {
    // Catches the assertion report so the test can look at its text. Each probe lives in its own
    // block, so a report from one misuse cannot satisfy the check of the other.
    support::AssertProbe probe;
    // Vertex buffers need a pipeline state first, and this list has none since begin.
    rhi::CommandList::set_vertex_buffer(list, rhi::InvalidHandle, 0);
    EXPECT_TRUE(probe.reported("cl->cur_pipelinestate != InvalidHandle"));
  }
  {
    support::AssertProbe probe;
    rhi::Handle none = 5;
    // A scene without lists is refused: the caller gets InvalidHandle besides the assertion.
    EXPECT_EQ(rhi::create_render_scene(rhi::RenderSceneDesc(), 0, &none), rhi::InvalidHandle);
    EXPECT_TRUE(probe.reported("cmd_list_count"));
  }
  // The list opened above is still ended and submitted as usual, so the refused calls leave no
  // open frame behind for the next test.
  rhi::CommandList::end(list);
  rhi::submit_scene(s);
  rhi::end_frame();
}

TEST_F(RenderScenes, LabelsAndMarkersWrapTheListInEvents)
{
  rhi::Handle list;
  // The label makes an event around the whole list, and the marker nests a second one inside it.
  const rhi::Handle s = scene(target(16, 16), 1, &list, "shadow pass");
  rhi::CommandList::begin(list, 0, 0, 0, 0);
  rhi::CommandList::begin_marker(list, "cascade %d of %s", 2, "four");
  rhi::CommandList::end_marker(list);
  rhi::CommandList::end(list);
  const gpu::CommandList& l = finished(list);
  // Only one marker is closed by hand. The other EndEvent has to come from ending the list, so
  // begins and ends balance.
  EXPECT_EQ(l.count(Command::BeginEvent), 2u);
  EXPECT_EQ(l.count(Command::EndEvent), 2u);
  ASSERT_EQ(l.event_labels().size(), 2u);
  EXPECT_EQ(l.event_labels()[0], "shadow pass");
  EXPECT_EQ(l.event_labels()[1], "cascade 2 of four");
  rhi::submit_scene(s);
  rhi::end_frame();
}

TEST_F(RenderScenes, TheUnlockedCachesBelongToTheRenderThread)
{
#ifdef NDEBUG
  GTEST_SKIP() << "checked in debug builds only";
#else
  {
    support::AssertProbe probe;
    // On the test's own thread, which counts as the render thread here, the lookup must raise no
    // report. Without this half, an assertion that fired on any thread would pass too.
    rhi::get_rasterizer_state(rhi::rkCullBack);
    EXPECT_EQ(probe.count(), 0u);
  }
  support::AssertProbe probe;
  // Joined before the check, so the lookup and its report are complete when the probe is read.
  std::thread([] { rhi::get_rasterizer_state(rhi::rkCullBack); }).join();
  EXPECT_TRUE(probe.reported("used from the render thread only"));
#endif
}

TEST_F(RenderScenes, AFullListPoolMakesNoHalfScene)
{
  std::vector<rhi::Handle> taken;
  // Stops with one list left in the pool. A scene of two lists then finds room for the first but
  // not for the second, the case where a partly built scene would have to be undone.
  while (rhi::command_list_pool().used() + 1 < rhi::command_list_pool().capacity())
    taken.push_back(rhi::command_list_pool().allocate());
  const uint32_t scenes = rhi::render_scene_pool().used(), lists = rhi::command_list_pool().used();
  // Filled with other values first, so the checks below show that the failed call overwrote both
  // entries, including the one for which a list was still free.
  rhi::Handle out[2] = {1, 2};
  {
    support::CaptureLog log;
    EXPECT_EQ(rhi::create_render_scene(rhi::RenderSceneDesc(), 2, out), rhi::InvalidHandle);
    EXPECT_TRUE(log.contains("can't alloc more than 1024 CommandLists"));
  }
  EXPECT_EQ(out[0], rhi::InvalidHandle);
  EXPECT_EQ(out[1], rhi::InvalidHandle);
  // Both pools must be back at their earlier use: neither the scene nor a list taken before the
  // failure may stay allocated.
  EXPECT_EQ(rhi::render_scene_pool().used(), scenes);
  EXPECT_EQ(rhi::command_list_pool().used(), lists);
  // Gives the lists back, or later tests in the same process could not create scenes.
  for (rhi::Handle h : taken) rhi::command_list_pool().release(h);
}
