/*
 * Checks the render queue by what comes out of it: screenshot pixels, pool counts, heap counts,
 * log lines and device times. A case creates a scene with its lists, submits the scene to fix its
 * place in the frame, records into the lists, and lets end_frame replay the batch and present it.
 * Submitting may come before or after recording, as long as both precede the end_frame that is to
 * show the scene. The fixture drains old batches first and afterwards destroys what was put into
 * its vectors. Device, queue and pools outlive a case, so state changed there carries over to the
 * next one.
 */
#include "render-dx11/rhi_SceneQueue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "Driver/RHI-Common/rhi_PacketList.h"
#include "Driver/RHI-Common/rhi_TextureSet.h"
#include "render-dx11/rhi_ConstBuffer.h"
#include "render-dx11/rhi_Device.h"
#include "render-dx11/rhi_DynamicData.h"
#include "render-dx11/rhi_RenderScene.h"
#include "render-dx11/rhi_Texture.h"
#include "render-dx11/rhi_VertexBuffer.h"
#include "Platform/gpu/gpu_GL.h"
#include "Platform/gpu/gpu_PassTimer.h"
#include "tests/support/support_AllocCount.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_RenderDevice.h"
#include "tests/support/support_RenderScene.h"

namespace rhi_SceneQueue_test_local {

using gpu::test::argb;

// The shaders multiply the vertex colour by the tint, so with ones a rectangle shows the colour
// its vertices carry.
const float queue_no_tint[4] = {1, 1, 1, 1};

// Owns the buffers, textures and sets of a case. The helpers push each handle they make into a
// vector and TearDown destroys it, so a returned handle stays usable across several end_frame
// calls. A case that makes such a resource itself pushes it into the same vectors. Scenes and
// lists are not kept here: the frame that replays them releases them.
class SceneQueue : public ::testing::Test {
protected:
  void SetUp() override
  {
    // The device comes first, because both the programs and the draining loop below work on it.
    support::render_env();
    support::scene_programs();
    // Whatever earlier cases left queued goes first.
    while (rhi::queued_batch_count()) rhi::end_frame();
  }
  // GoogleTest runs this even when an ASSERT has ended the case early, so handles pushed up to
  // that point are still destroyed.
  void TearDown() override
  {
    for (rhi::Handle h : _vbs) rhi::destroy_vertex_buffer(h);
    for (rhi::Handle h : _cbs) rhi::destroy_const_buffer(h);
    for (rhi::Handle h : _textures) rhi::destroy_texture(h);
    for (rhi::Handle h : _sets) rhi::release_texture_set(h);
  }
  rhi::Handle rect(float x0, float y0, float x1, float y1, const uint8_t rgba[4])
  {
    _vbs.push_back(support::rect_buffer(x0, y0, x1, y1, rgba));
    return _vbs.back();
  }
  // A tint buffer is made for one pipeline state. InvalidHandle selects the plain colour program,
  // so a tint for the textured or the instanced program has to pass that program's state.
  rhi::Handle tint(const float t[4], rhi::Handle state = rhi::InvalidHandle)
  {
    _cbs.push_back(support::make_tint_buffer(state == rhi::InvalidHandle ? support::scene_programs().color : state, t));
    return _cbs.back();
  }
  // The 2 is the triangle count of one rectangle, so vb has to hold the vertices that rect builds.
  rhi::RenderPacket packet(rhi::Handle vb, rhi::Handle k) const
  {
    return support::scene_packet(support::scene_programs().color, vb, 2, k);
  }
  // A scene on the back buffer without depth; clear says whether its first list clears to black.
  rhi::Handle scene(uint32_t n, rhi::Handle* lists, bool clear = true, uint8_t flags = 0)
  {
    // lists must have room for n handles. With the depth target switched off, overlapping draws
    // cover each other purely in the order they are replayed, which is what the cases look at.
    rhi::RenderSceneDesc d;
    d.targets[0].clear = clear ? 1 : 0;
    d.depth_target = rhi::InvalidHandle;
    d.flags = flags;
    rhi::Handle s = rhi::InvalidHandle;
    rhi::create_packet_lists(&s, d, n, lists);
    // The ASSERT macros need a function returning void, so a failure is only noted here and the
    // invalid handle goes back to the caller.
    EXPECT_NE(s, rhi::InvalidHandle);
    return s;
  }
  // Fills one list from begin to end. The packet list is gone when this returns, while the
  // commands recorded through it still wait for end_frame. An empty vector is useful too: it gives
  // a list that is properly ended but draws nothing, for cases that only need a scene to exist.
  void record(rhi::Handle list, const std::vector<rhi::RenderPacket>& packets)
  {
    rhi::PacketList::begin(list, 0, 0, 0, 0);
    rhi::submit_packets(list, packets.data(), uint32_t(packets.size()));
    rhi::destroy_packet_list(list);
  }
  std::vector<rhi::Handle> _vbs, _cbs, _textures, _sets;
};

// Pixel x of a clip-space x on the back buffer.
uint32_t px(float x) { return uint32_t((x + 1) * 0.5f * float(rhi::current_width())); }
// Clip-space y points up and rows count down, hence 1 - y: at 480 rows, y = 0.9 gives row 24. The
// bottom edge, y = -1, gives 480, one past the last row, so probes stay inside the edges.
uint32_t py(float y) { return uint32_t((1 - y) * 0.5f * float(rhi::current_height())); }

// A snapshot of how many entries are in use. The cases compare one taken before with one taken
// after, so entries held by earlier cases do not matter; the defaulted comparison covers all three
// counts.
struct PoolUse {
  uint32_t scenes, lists, packet_lists;
  bool operator==(const PoolUse&) const = default;
};
PoolUse pool_use()
{
  return {rhi::render_scene_pool().used(), rhi::command_list_pool().used(), rhi::packet_list_pool().used()};
}

} // namespace rhi_SceneQueue_test_local
using namespace rhi_SceneQueue_test_local;

TEST_F(SceneQueue, ScenesReplayInSubmissionOrderWhateverTheRecordingOrder)
{
  // Each band is 0.75 wide but starts only 0.5 after the one before, so neighbours overlap by
  // 0.25: red spans -1 to -0.25 and green -0.5 to 0.25. At x = -0.4 both are drawn and the later
  // one, green, must win. The overlap at 0.1 lies across the border between the two scenes, the
  // one at 0.6 inside the second scene.
  const uint8_t colors[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}};
  const float x0[4] = {-1.0f, -0.5f, 0.0f, 0.5f};
  const rhi::Handle k = tint(queue_no_tint);
  rhi::Handle a[2], b[2];
  const rhi::Handle sa = scene(2, a);
  const rhi::Handle sb = scene(2, b, false); // keeps what A drew
  // The order is fixed here, while the lists are still empty.
  rhi::submit_scene(sa);
  rhi::submit_scene(sb);
  const rhi::Handle lists[4] = {a[0], a[1], b[0], b[1]};
  // Recorded last to first: the queue, not the recording, decides.
  for (int i = 3; i >= 0; --i) record(lists[i], {packet(rect(x0[i], 0.5f, x0[i] + 0.75f, -0.5f, colors[i]), k)});
  rhi::close_scene(sa);
  rhi::close_scene(sb);
  const gpu::test::Image img = support::end_frame_with_screenshot();
  ASSERT_EQ(img.width, rhi::current_width());
  ASSERT_EQ(img.height, rhi::current_height());
  const uint32_t y = py(0);
  EXPECT_TRUE(gpu::test::pixels_match(img, {{px(-0.9f), y, argb(1, 0, 0)},
                                            {px(-0.4f), y, argb(0, 1, 0)},
                                            {px(-0.1f), y, argb(0, 1, 0)},
                                            {px(0.1f), y, argb(0, 0, 1)},
                                            {px(0.4f), y, argb(0, 0, 1)},
                                            {px(0.6f), y, argb(1, 1, 0)},
                                            {px(0.9f), y, argb(1, 1, 0)},
                                            {px(0), py(0.9f), argb(0, 0, 0)}}));
}

TEST_F(SceneQueue, AConstBufferChangedBetweenPacketsShowsEachValue)
{
  // White vertices show the tint itself. Changing the buffer after the left packet must not reach
  // back to it: left stays red and right turns green. If replay read the buffer's last value for
  // both draws, both halves would come out green.
  const uint8_t white[4] = {255, 255, 255, 255};
  const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
  const rhi::Handle k = tint(red);
  const rhi::Handle left = rect(-1, 1, 0, -1, white), right = rect(0, 1, 1, -1, white);
  rhi::Handle list;
  const rhi::Handle s = scene(1, &list);
  rhi::submit_scene(s);
  rhi::PacketList::begin(list, 0, 0, 0, 0);
  rhi::submit_packet(list, packet(left, k));
  support::set_tint(k, green);
  rhi::submit_packet(list, packet(right, k));
  rhi::destroy_packet_list(list);
  rhi::close_scene(s);
  EXPECT_TRUE(gpu::test::pixels_match(support::end_frame_with_screenshot(),
                                      {{px(-0.5f), py(0), argb(1, 0, 0)}, {px(0.5f), py(0), argb(0, 1, 0)}}));
}

TEST_F(SceneQueue, AnEmptyFrameAdvancesDynamicDataAndPresentsNothing)
{
  rhi::DynamicData& dyn = rhi::dynamic_data();
  // Takes some of this frame's dynamic vertex memory, so that there is something to move on from
  // although no scene is queued. The index must change even so, or the next frame would write over
  // the same memory.
  ASSERT_NE(dyn.alloc_vertices(64, 16), rhi::DynamicData::AllocFailed);
  const uint32_t ring = dyn.current_vertex_index();
  const uint32_t calls = support::screenshot_calls();
  // Requested before a frame that has nothing to present: the request has to stay pending instead
  // of being dropped or answered with an old picture.
  rhi::request_screenshot(&support::test_screenshot_callback);
  rhi::end_frame();
  EXPECT_NE(dyn.current_vertex_index(), ring);
  EXPECT_EQ(support::screenshot_calls(), calls); // no present, so no picture yet

  // The next frame with a scene serves it, once, with the back buffer's size.
  rhi::Handle list;
  const uint8_t blue[4] = {0, 0, 255, 255};
  const rhi::Handle s = scene(1, &list);
  rhi::submit_scene(s);
  record(list, {packet(rect(-1, 1, 1, -1, blue), tint(queue_no_tint))});
  rhi::end_frame();
  ASSERT_EQ(support::screenshot_calls(), calls + 1);
  const gpu::test::Image& img = support::last_screenshot();
  EXPECT_EQ(img.width, rhi::current_width());
  EXPECT_EQ(img.height, rhi::current_height());
  // Two opposite corners show that the picture covers the whole back buffer.
  EXPECT_TRUE(gpu::test::pixels_match(img, {{5, 5, argb(0, 0, 1)}, {img.width - 1, img.height - 1, argb(0, 0, 1)}}));
  // A third frame, again with a scene, shows that the request was used up: the count stays at
  // calls + 1.
  rhi::Handle again;
  rhi::submit_scene(scene(1, &again));
  record(again, {});
  rhi::end_frame();
  EXPECT_EQ(support::screenshot_calls(), calls + 1);
}

TEST_F(SceneQueue, ASecondScreenshotRequestIsRefusedAndTheFirstServedOnce)
{
  const uint32_t calls = support::screenshot_calls();
  rhi::request_screenshot(&support::test_screenshot_callback);
  {
    // The probe picks up the failed condition, so the case can go on and check that the refused
    // request left the first one in place. One frame then adds one call, not two.
    support::AssertProbe probe;
    rhi::request_screenshot(&support::test_screenshot_callback);
    EXPECT_TRUE(probe.reported("!_D3D11_PendingScreenshotCallback"));
  }
  rhi::Handle list;
  rhi::submit_scene(scene(1, &list));
  record(list, {});
  rhi::end_frame();
  EXPECT_EQ(support::screenshot_calls(), calls + 1);
}

TEST_F(SceneQueue, ImmediateScenesDrawAtOnceAndNeverFillThePools)
{
  rhi::TextureDesc td;
  td.format = rhi::tfA8R8G8B8;
  td.width = td.height = 8;
  td.flags = rhi::tfRenderTarget;
  const rhi::Handle tex = rhi::create_texture(td);
  _textures.push_back(tex);
  const PoolUse before = pool_use();
  // A single entry lost per frame would show up as a difference of 2000 at the end, or sooner as
  // an invalid handle once a pool ran full.
  for (int frame = 0; frame < 2000; ++frame) {
    rhi::RenderSceneDesc d;
    d.targets[0].texture = tex;
    d.targets[0].clear_color[1] = 1; // green
    d.depth_target = rhi::InvalidHandle;
    d.flags = rhi::rsImmediate;
    rhi::Handle s, list;
    rhi::create_packet_lists(&s, d, 1, &list);
    ASSERT_NE(s, rhi::InvalidHandle) << frame;
    rhi::submit_scene(s);
    // An immediate scene runs while its lists are recorded, so submitting it must not open a batch
    // for end_frame to replay.
    EXPECT_EQ(rhi::queued_batch_count(), 0u);
    rhi::PacketList::begin(list, 0, 0, 0, 0);
    rhi::destroy_packet_list(list);
    rhi::close_scene(s);
    if (frame == 0) {
      // Cleared while it was recorded, before any frame end.
      EXPECT_TRUE(gpu::test::pixels_match(gpu::test::read_back(rhi::get_device_texture(tex)), {{3, 3, argb(0, 1, 0)}}));
    }
    rhi::end_frame();
  }
  EXPECT_EQ(pool_use(), before);
}

TEST_F(SceneQueue, ScenesSubmittedFromFourThreadsLandInOneBatch)
{
  const PoolUse before = pool_use();
  // All scenes are created and recorded on this thread; only the submitting below happens in
  // parallel. 32 scenes fill the frame exactly, which the refused extra scene relies on.
  std::vector<rhi::Handle> scenes(32);
  for (rhi::Handle& s : scenes) {
    rhi::Handle list;
    s = scene(1, &list);
    record(list, {});
  }
  std::vector<std::thread> threads;
  // Thread t submits entries t * 8 to t * 8 + 7, so thread 3 takes 24 to 31 and no two threads
  // touch the same one.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&scenes, t] {
      for (int i = 0; i < 8; ++i) rhi::submit_scene(scenes[size_t(t * 8 + i)]);
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(rhi::queued_batch_count(), 1u);

  // A 33rd scene in the frame is refused; the next frame takes it.
  rhi::Handle extra_list;
  const rhi::Handle extra = scene(1, &extra_list);
  record(extra_list, {});
  {
    support::AssertProbe probe;
    rhi::submit_scene(extra);
    EXPECT_TRUE(probe.reported("_size < MaxSize"));
  }
  rhi::end_frame();
  EXPECT_EQ(rhi::queued_batch_count(), 0u);
  // Replaying a scene releases it, so its handle no longer resolves. The refused scene was not
  // part of the batch: it is still alive with its recorded list and can be submitted again as it
  // is.
  for (rhi::Handle s : scenes) EXPECT_EQ(rhi::find_render_scene(s), nullptr);
  EXPECT_NE(rhi::find_render_scene(extra), nullptr);
  rhi::submit_scene(extra);
  rhi::end_frame();
  EXPECT_EQ(pool_use(), before);
}

TEST_F(SceneQueue, AResizeRequestedDuringAFrameAppliesAfterItsPresent)
{
  // Kept both to judge the first picture and to restore the size at the end.
  const uint32_t w = rhi::current_width(), h = rhi::current_height();
  rhi::Handle list;
  rhi::submit_scene(scene(1, &list));
  record(list, {});
  // The scene is already recorded for the present back buffer. Its picture must therefore still be
  // w by h, and the new size shows only once end_frame has returned.
  rhi::request_resize(320, 200, false);
  const gpu::test::Image img = support::end_frame_with_screenshot();
  EXPECT_EQ(img.width, w);
  EXPECT_EQ(img.height, h);
  EXPECT_EQ(rhi::current_width(), 320u);
  EXPECT_EQ(rhi::current_height(), 200u);
  rhi::submit_scene(scene(1, &list));
  record(list, {});
  EXPECT_EQ(support::end_frame_with_screenshot().width, 320u);
  // The device is shared with the other cases, one of which probes fixed pixels of a 640 x 480
  // picture. This frame has no scene, so it also shows that a resize is applied when there is
  // nothing to present.
  rhi::request_resize(w, h, false);
  rhi::end_frame();
  EXPECT_EQ(rhi::current_width(), w);
}

TEST_F(SceneQueue, AListNeverEndedIsDroppedAndNotReplayedLater)
{
  const uint8_t red[4] = {255, 0, 0, 255};
  const support::ScenePrograms& p = support::scene_programs();
  const rhi::Handle vb = rect(-1, 1, 1, -1, red);
  const rhi::Handle k = tint(queue_no_tint);
  rhi::RenderSceneDesc d;
  d.depth_target = rhi::InvalidHandle;
  d.targets[0].clear_color[2] = 1; // blue
  rhi::Handle list;
  // This case drives the command list directly, because going through record would end the list
  // each time. The first frame is the well-behaved one: an empty list that is begun and ended,
  // leaving just the blue clear.
  rhi::submit_scene(rhi::create_render_scene(d, 1, &list));
  rhi::CommandList::begin(list, 0, 0, 0, 0);
  rhi::CommandList::end(list);
  rhi::end_frame(); // the back buffer is blue

  // The same steps with a full-screen red draw but without the end call. The scene is replayed,
  // the unfinished list is left out, and a warning says so.
  rhi::submit_scene(rhi::create_render_scene(d, 1, &list));
  rhi::CommandList::begin(list, 0, 0, 0, 0);
  rhi::CommandList::set_pipeline_state(list, p.color, 0);
  rhi::CommandList::set_vertex_buffer(list, vb, 0);
  rhi::CommandList::set_vertex_const_buffer(list, 0, k);
  rhi::CommandList::draw(list, rhi::pkTriangleList, 2, 0);
  {
    support::CaptureLog log;
    rhi::end_frame();
    EXPECT_TRUE(log.contains(LogLevel::Warning, "rhi.SceneQueue", "was never ended"));
  }
  // The same entry again, keeping the target: the red draw must not come back.
  d.targets[0].clear = 0;
  rhi::Handle again;
  rhi::submit_scene(rhi::create_render_scene(d, 1, &again));
  // The check below only means something if the pool hands out the same entry again. Equal indices
  // prove that, and the entry must then come back without the commands of its earlier use.
  EXPECT_EQ(rhi::handle_index(again), rhi::handle_index(list));
  rhi::CommandList::begin(again, 0, 0, 0, 0);
  rhi::CommandList::end(again);
  // This scene neither clears nor draws, so the blue left by the earlier clears must still be
  // there.
  EXPECT_TRUE(gpu::test::pixels_match(support::end_frame_with_screenshot(), {{px(0), py(0), argb(0, 0, 1)}}));
}

// One frame through packet lists touching every road a packet can take.
TEST_F(SceneQueue, TheClosingPicture)
{
  const support::ScenePrograms& p = support::scene_programs();
  const uint8_t white[4] = {255, 255, 255, 255}, yellow[4] = {255, 255, 0, 255};
  const uint8_t blue[4] = {0, 0, 255, 255}, magenta[4] = {255, 0, 255, 255}, cyan[4] = {0, 255, 255, 255};
  const uint8_t orange[4] = {255, 128, 0, 255};
  // The order of pushing matters for the submission below: 0 is the textured packet, 1 and 2 share
  // a tint, 3 is the scissored band, 4 the wireframe, 5 the instances and 6 the dynamic vertices.
  std::vector<rhi::RenderPacket> packets;

  // A 2 x 2 texture through a texture set, sampled with the list's default point sampler.
  const uint8_t texels[16] = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255}; // BGRA
  rhi::TextureDesc td;
  td.format = rhi::tfA8R8G8B8;
  td.width = td.height = 2;
  td.data[0] = texels;
  _textures.push_back(rhi::create_texture(td));
  rhi::TextureSetDesc sd;
  sd.count = 1;
  sd.texture[0] = _textures.back();
  _sets.push_back(rhi::create_texture_set(sd));
  const rhi::Handle k_textured = tint(queue_no_tint, p.textured);
  // The rectangle covers pixels 0 to 160 by 0 to 120, so each texel fills 80 x 60 and the four
  // probes sit at the texel centres, such as (40, 30) for the first one, red.
  rhi::RenderPacket textured = support::scene_packet(p.textured, rect(-1, 1, -0.5f, 0.5f, white), 2, k_textured);
  textured.texture_set = _sets.back();
  packets.push_back(textured);

  // Two yellow rectangles sharing one const buffer whose tint changes between them: red, then green.
  const rhi::Handle shared = tint(queue_no_tint);
  packets.push_back(packet(rect(-0.5f, 1, -0.25f, 0.5f, yellow), shared));
  packets.push_back(packet(rect(-0.25f, 1, 0, 0.5f, yellow), shared));

  // A wide blue band cut by a scissor to 100 x 120 pixels.
  rhi::RenderPacket cut = packet(rect(-1, 0.5f, 1, 0, blue), tint(queue_no_tint));
  cut.flags = rhi::pfScissor;
  // The order is x, y, width, height: columns 200 to 299 and rows 120 to 239 stay. The band itself
  // spans the full width, so only the scissor can keep columns 150 and 350 black.
  cut.scissor[0] = 200;
  cut.scissor[1] = 120;
  cut.scissor[2] = 100;
  cut.scissor[3] = 120;
  packets.push_back(cut);

  // A magenta rectangle drawn as lines.
  rhi::RenderPacket wire = packet(rect(0, 1, 1, 0.5f, magenta), tint(queue_no_tint));
  wire.flags = rhi::pfWireframe;
  packets.push_back(wire);

  // Three cyan squares from one square and three instance offsets.
  const float shifts[6] = {0, 0, 0.4f, 0, 0.8f, 0};
  rhi::Handle shift_buffer = rhi::InvalidHandle;
  rhi::create_vertex_buffer(&shift_buffer, sizeof shifts, shifts, rhi::usageStatic);
  _vbs.push_back(shift_buffer);
  rhi::RenderPacket instanced =
      support::scene_packet(p.instanced, rect(-1, 0, -0.8f, -0.2f, cyan), 2, tint(queue_no_tint, p.instanced));
  // The second stream holds one x, y offset per instance. The square from -1 to -0.8 appears again
  // at -0.6 to -0.4 and at -0.2 to 0, and the probe at -0.7 falls into the first gap.
  instanced.vertex_stream_count = 2;
  instanced.vertex_buffers[1] = shift_buffer;
  instanced.instance_count = 3;
  packets.push_back(instanced);

  // An orange rectangle from this frame's dynamic vertices.
  const std::vector<support::SceneVertex> transient = support::rect(0.5f, -0.5f, 1, -1, orange);
  const uint32_t stride = sizeof(support::SceneVertex);
  // The offset is in bytes while base_vertex counts whole vertices, so it has to be a multiple of
  // the stride for the division further down to be exact. The vertices must be in place before the
  // end_frame that draws them.
  const uint32_t offset = rhi::dynamic_data().alloc_vertices(uint32_t(transient.size()) * stride, stride);
  ASSERT_NE(offset, rhi::DynamicData::AllocFailed);
  std::memcpy(rhi::dynamic_data().vertex_data() + offset, transient.data(), transient.size() * stride);
  // This buffer belongs to the dynamic data, so it is not pushed into _vbs for TearDown to
  // destroy.
  rhi::RenderPacket dynamic = packet(rhi::dynamic_data().vertex_buffer(), tint(queue_no_tint));
  dynamic.base_vertex = int32_t(offset / stride);
  packets.push_back(dynamic);

  rhi::Handle list;
  const rhi::Handle s = scene(1, &list);
  rhi::submit_scene(s);
  rhi::PacketList::begin(list, 0, 0, 0, 0);
  const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
  // Packets 0 and 1 go one at a time so that the shared tint can change right before packet 1 and
  // again before packet 2. The last call sends the rest, 2 to 6, which is 7 - 2 = 5 packets.
  // Yellow times red gives red, yellow times green gives green.
  rhi::submit_packet(list, packets[0]);
  support::set_tint(shared, red);
  rhi::submit_packet(list, packets[1]);
  support::set_tint(shared, green);
  rhi::submit_packets(list, packets.data() + 2, uint32_t(packets.size() - 2));
  rhi::destroy_packet_list(list);
  rhi::close_scene(s);
  const gpu::test::Image img = support::end_frame_with_screenshot();
  // Most probes below are plain pixel numbers that hold for this size only, so the case stops here
  // if it differs.
  ASSERT_EQ(img.width, 640u);
  ASSERT_EQ(img.height, 480u);
  EXPECT_TRUE(gpu::test::pixels_match(img,
                                      {
                                          // texels: red, green / blue, white
                                          {40, 30, argb(1, 0, 0)}, {120, 30, argb(0, 1, 0)},
                                          {40, 90, argb(0, 0, 1)}, {120, 90, argb(1, 1, 1)},
                                          // the shared const buffer's two tints
                                          {200, 60, argb(1, 0, 0)}, {280, 60, argb(0, 1, 0)},
                                          // the scissored band
                                          {150, 180, argb(0, 0, 0)}, {250, 180, argb(0, 0, 1)},
                                          {350, 180, argb(0, 0, 0)},
                                          // inside the wireframe
                                          {400, 30, argb(0, 0, 0)},
                                          // the instances and the gap between two
                                          {px(-0.9f), py(-0.1f), argb(0, 1, 1)}, {px(-0.5f), py(-0.1f), argb(0, 1, 1)},
                                          {px(-0.1f), py(-0.1f), argb(0, 1, 1)}, {px(-0.7f), py(-0.1f), argb(0, 0, 0)},
                                          // the transient vertices
                                          {560, 420, argb(1, 128.0f / 255.0f, 0)},
                                      },
                                      2));
  // The wire's diagonal crosses the rectangle's centre row.
  int lit = 0;
  // The rectangle spans columns 320 to 640 and rows 0 to 120, so its diagonal meets row 60 near
  // column 480. Which pixel the line lights there is up to the rasteriser, so twenty columns are
  // searched for at least one.
  for (uint32_t x = 470; x < 490; ++x) lit += img.at(x, 60) == argb(1, 0, 1);
  EXPECT_GT(lit, 0);
  if (lit == 0) gpu::test::save_png(img, "TheClosingPicture");
}

TEST_F(SceneQueue, FramesOfTheSameScenesAllocateNothingOnceWarm)
{
  // Two scenes of two lists each, with labels and markers past any short-string buffer, drawing
  // different amounts each frame: recording, replay and release then live in the storage the earlier
  // frames left behind.
  ASSERT_TRUE(support::count_heap_allocations());
  const uint8_t white[4] = {255, 255, 255, 255};
  const rhi::Handle k = tint(queue_no_tint);
  const rhi::RenderPacket p = packet(rect(-0.5f, 0.5f, 0.5f, -0.5f, white), k);
  std::vector<rhi::RenderPacket> packets(12, p);
  packets[5].label = "a marker far longer than any short string's room";
  rhi::RenderSceneDesc d;
  d.depth_target = rhi::InvalidHandle;
  d.label = "a scene whose label is longer than a short string";
  // The replay runs the OpenGL driver, whose own heap the engine's allocators do not see.
  uint64_t made[16] = {}, replayed[16] = {};
  for (uint32_t f = 0; f < 16; ++f) {
    // The first count takes in creating, submitting, recording and closing; the replay in
    // end_frame is counted apart below.
    const uint64_t before = support::allocation_count();
    for (uint32_t n = 0; n < 2; ++n) {
      rhi::Handle scene = rhi::InvalidHandle, lists[2];
      rhi::create_packet_lists(&scene, d, 2, lists);
      rhi::submit_scene(scene);
      for (uint32_t i = 0; i < 2; ++i) {
        rhi::PacketList::begin(lists[i], 0, 0, 0, 0);
        // Lengths run from 6 to 12: frame 0 records 6 and 7 packets, the second list first gets 12
        // in frame 5 and the first list in frame 6. As 6 is the least, the packet with the long
        // label, number 5, is part of each list.
        rhi::submit_packets(lists[i], packets.data(), 6 + (f + i) % 7);
        rhi::destroy_packet_list(lists[i]);
      }
      rhi::close_scene(scene);
    }
    made[f] = support::allocation_count() - before;
    const uint64_t between = support::engine_allocation_count();
    rhi::end_frame();
    replayed[f] = support::engine_allocation_count() - between;
  }
  // The counts repeat every seven frames: by the second round every list's room has seen the longest.
  EXPECT_GT(made[0], 0u);
  for (uint32_t f = 7; f < 16; ++f) {
    EXPECT_EQ(made[f], 0u) << "frame " << f;
    EXPECT_EQ(replayed[f], 0u) << "frame " << f;
  }
  // What the warm frames drew is still what they asked for.
  rhi::Handle scene = rhi::InvalidHandle, list;
  rhi::create_packet_lists(&scene, d, 1, &list);
  rhi::submit_scene(scene);
  record(list, {p});
  rhi::close_scene(scene);
  const gpu::test::Image img = support::end_frame_with_screenshot();
  EXPECT_TRUE(gpu::test::pixels_match(img, {{px(0), py(0), argb(1, 1, 1)}, {px(0.9f), py(0.9f), argb(0, 0, 0)}}));
}

// Every executed scene is timed on the device under its label, in execution order; the times of a
// frame arrive a few frames later without waiting for the device, and a long label is cut, not overrun.
TEST_F(SceneQueue, EachSceneIsTimedOnTheDeviceByItsLabel)
{
  const uint8_t red[4] = {255, 0, 0, 255};
  const rhi::Handle k = tint(queue_no_tint);
  const rhi::Handle vb = rect(-1, 1, 1, -1, red);
  const char* labels[3] = {"first", "a scene whose label is far longer than the room kept for it", "third"};
  // The counter runs on across cases, so only its growth says something about this one.
  const uint32_t read_before = rhi::scene_times().frames_read();
  for (int frame = 0; frame < 8; ++frame) {
    for (const char* label : labels) {
      rhi::RenderSceneDesc d;
      d.depth_target = rhi::InvalidHandle;
      d.label = label;
      rhi::Handle s = rhi::InvalidHandle, list = rhi::InvalidHandle;
      rhi::create_packet_lists(&s, d, 1, &list);
      rhi::submit_scene(s);
      record(list, {packet(vb, k)});
      rhi::close_scene(s);
    }
    rhi::end_frame();
  }
  // Once the device has finished, the times are ready, and the end_frame that follows can collect
  // them without adding a scene of its own.
  gpu::gl::glFinish();
  rhi::end_frame();
  const gpu::PassTimer& t = rhi::scene_times();
  EXPECT_GT(t.frames_read(), read_before);
  // Three, not 24: the timer shows the passes of one frame, not of all eight.
  ASSERT_EQ(t.pass_count(), 3u);
  EXPECT_STREQ(t.pass(0).label, "first");
  // The cut label holds LabelSize - 1 characters and the closing zero. The length is checked as
  // well as the text, since the comparison alone would also accept a label that runs on.
  EXPECT_EQ(std::strncmp(t.pass(1).label, labels[1], gpu::PassTimer::LabelSize - 1), 0);
  EXPECT_EQ(std::strlen(t.pass(1).label), gpu::PassTimer::LabelSize - 1);
  EXPECT_STREQ(t.pass(2).label, "third");
  for (uint32_t i = 0; i < 3; ++i) {
    // Zero is allowed, because a small pass can be shorter than one tick of the device clock.
    EXPECT_GE(t.pass(i).ms, 0.0);
    EXPECT_LT(t.pass(i).ms, 10000.0);
  }
}

// A scene's device time is its own: a light scene after one whose work sits in a single corner of the
// target (so that all but one of the rasteriser's threads are done with it early) must not take in the
// rest of that scene.
TEST_F(SceneQueue, ASceneIsNotTimedWithTheSceneBeforeIt)
{
  const uint8_t red[4] = {255, 0, 0, 255}, green[4] = {0, 255, 0, 255};
  const rhi::Handle k = tint(queue_no_tint);
  // At 640 x 480 the corner is 96 x 72 pixels, drawn 3000 times, or about 20 million pixels. The
  // light scene draws 32 x 24 pixels once, in the opposite corner.
  const std::vector<rhi::RenderPacket> heavy(3000, packet(rect(-1.0f, 1.0f, -0.7f, 0.7f, red), k));
  const std::vector<rhi::RenderPacket> light(1, packet(rect(0.9f, -0.9f, 1.0f, -1.0f, green), k));
  for (int frame = 0; frame < 6; ++frame) {
    rhi::Handle lists[2];
    rhi::RenderSceneDesc d;
    d.depth_target = rhi::InvalidHandle;
    d.label = "heavy";
    rhi::Handle s = rhi::InvalidHandle;
    rhi::create_packet_lists(&s, d, 1, &lists[0]);
    rhi::submit_scene(s);
    record(lists[0], heavy);
    rhi::close_scene(s);
    d.label = "light";
    // Without a clear, the light scene's work is its one small packet. The description is made
    // anew each frame, so the heavy scene clears again.
    d.targets[0].clear = 0;
    rhi::create_packet_lists(&s, d, 1, &lists[1]);
    rhi::submit_scene(s);
    record(lists[1], light);
    rhi::close_scene(s);
    rhi::end_frame();
  }
  gpu::gl::glFinish();
  rhi::end_frame();
  const gpu::PassTimer& t = rhi::scene_times();
  ASSERT_EQ(t.pass_count(), 2u);
  ASSERT_STREQ(t.pass(0).label, "heavy");
  ASSERT_STREQ(t.pass(1).label, "light");
  // Were the heavy scene shorter than this, timer noise could decide the comparison with a quarter
  // of its time.
  EXPECT_GT(t.pass(0).ms, 1.0) << "the heavy scene must take long enough to be told apart";
  EXPECT_LT(t.pass(1).ms, t.pass(0).ms / 4) << "heavy " << t.pass(0).ms << " ms, light " << t.pass(1).ms << " ms";
}
