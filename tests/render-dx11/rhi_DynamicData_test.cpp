/*
 * Tests the per-frame rings that hand out vertex and index memory. An allocation returns a byte
 * offset into the current buffer, and next_frame unmaps that buffer and moves on. The first
 * allocation of a frame maps the current vertex and index buffers together, so both rings advance
 * together. A caller writes at vertex_data plus the offset and must record its draw with
 * vertex_buffer before next_frame, which changes what both of them refer to.
 */
#include "render-dx11/rhi_DynamicData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render-dx11/rhi_Device.h"
#include "render-dx11/rhi_VertexBuffer.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_RenderDevice.h"

namespace {

using gpu::test::argb;

// A small ring of the test's own, beside the render interface's.
struct Ring {
  rhi::DynamicData d;
  bool ok;
  // The environment comes first, since init makes its buffers on the device. The result is kept in
  // ok so that the test can check it with an ASSERT.
  explicit Ring(uint32_t vertex_size = 256, uint32_t index_size = 64, uint32_t count = 3)
  {
    support::render_env();
    ok = d.init(vertex_size, index_size, count);
  }
};

} // namespace

TEST(DynamicData, SetUpMakesTheRings)
{
  // Brings the device up before the capture starts. The device's own start-up logs the same text
  // for its own ring, and that line must not satisfy the check below.
  support::render_env();
  support::CaptureLog log(5);
  Ring r(0x100000, 0x10000, 3);
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(log.contains(LogLevel::Note, "rhi.DynamicData",
                           "inited with 3-buffering:\n  vertex-mem : 1'048'576\n  index-mem  : 65'536\n"));
  for (uint32_t i = 0; i < 3; ++i) {
    const rhi::VertexBuffer* v = rhi::find_vertex_buffer(r.d.vertex_entry(i).buffer);
    const rhi::IndexBuffer* ix = rhi::find_index_buffer(r.d.index_entry(i).buffer);
    ASSERT_TRUE(v && ix);
    EXPECT_EQ(v->usage, uint32_t(rhi::usageDynamic));
    EXPECT_EQ(v->size, 0x100000u);
    EXPECT_EQ(ix->size, 0x10000u);
    EXPECT_EQ(r.d.vertex_entry(i).data, nullptr);
  }

  const struct {
    uint32_t count;
    bool second;
    const char* assertion;
  } refused[] = {{1, false, "buffer_count > 1"}, {3, true, "!_DynDataInited"}};
  for (const auto& c : refused) {
    rhi::DynamicData d;
    if (c.second) {
      // This init has to succeed so that the next one meets a ring already set up. The probe
      // starts after it and so sees only the refused call.
      ASSERT_TRUE(d.init(64, 64, 2));
    }
    support::AssertProbe probe;
    EXPECT_FALSE(d.init(64, 64, c.count)) << c.assertion;
    EXPECT_TRUE(probe.reported(c.assertion));
  }
}

TEST(DynamicData, AllocationsAreStrideAlignedAndBounded)
{
  Ring r;
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.d.alloc_vertices(10, 1), 0u);
  EXPECT_NE(r.d.vertex_entry(0).data, nullptr); // the first use maps both current buffers
  EXPECT_NE(r.d.index_entry(0).data, nullptr);
  EXPECT_EQ(r.d.vertex_data(), r.d.vertex_entry(0).data);
  // The 10 bytes in use round up to 16, the next multiple of the stride. This takes bytes 16 to
  // 47, and used becomes 48.
  EXPECT_EQ(r.d.alloc_vertices(32, 16), 16u);

  support::CaptureLog log;
  // 48 bytes are used: an end exactly at the buffer's end is refused, one byte less fits.
  EXPECT_EQ(r.d.alloc_vertices(208, 16), rhi::DynamicData::AllocFailed);
  EXPECT_TRUE(log.contains(LogLevel::Warning, "rhi.DynamicData",
                           "failed to alloc 208 bytes, consider increasing vertex_mem_size\n"));
  EXPECT_EQ(r.d.vertex_entry(0).used, 48u);
  EXPECT_EQ(r.d.alloc_vertices(207, 16), 48u);
  // 255 bytes are in use now. In 32 bits 255 + 0xFFFFFFFF wraps round to 254, which would look as
  // if it fitted, so the bound must not rest on that sum.
  EXPECT_EQ(r.d.alloc_vertices(0xFFFFFFFFu, 1), rhi::DynamicData::AllocFailed);

  Ring big(0x100000);
  log.clear();
  EXPECT_EQ(big.d.alloc_vertices(0x200000, 4), rhi::DynamicData::AllocFailed);
  EXPECT_TRUE(log.contains("failed to alloc 2'097'152 bytes"));
}

TEST(DynamicData, RingsMoveOnlyInFramesThatUsedThem)
{
  Ring r;
  ASSERT_TRUE(r.ok);
  r.d.next_frame(); // nothing mapped: nothing moves
  EXPECT_EQ(r.d.current_vertex_index(), 0u);
  EXPECT_EQ(r.d.current_index_index(), 0u);
  std::vector<rhi::Handle> seen;
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(r.d.alloc_vertices(24, 12), 0u) << frame;
    seen.push_back(r.d.vertex_buffer());
    r.d.next_frame();
    EXPECT_FALSE(rhi::find_vertex_buffer(seen.back())->is_mapped());
    EXPECT_EQ(r.d.vertex_entry(uint32_t(frame)).data, nullptr);
    EXPECT_EQ(r.d.vertex_entry(uint32_t(frame)).used, 0u);
  }
  // Three moves in a ring of three lead back to entry 0. The index ring went round too, although
  // no indices were asked for, because the vertex allocations mapped both buffers.
  EXPECT_EQ(r.d.current_vertex_index(), 0u);
  EXPECT_EQ(r.d.current_index_index(), 0u);
  EXPECT_NE(seen[0], seen[1]);
  EXPECT_NE(seen[1], seen[2]);
  EXPECT_EQ(r.d.vertex_buffer(), seen[0]);
}

TEST(DynamicData, NoRoomWithoutMappedMemory)
{
  // The current buffer is already mapped elsewhere, so the ring's own map fails.
  Ring r;
  ASSERT_TRUE(r.ok);
  ASSERT_NE(rhi::map_vertex_buffer(r.d.vertex_entry(0).buffer, 0), nullptr);
  {
    support::AssertProbe probe;
    EXPECT_EQ(r.d.alloc_vertices(12, 12), rhi::DynamicData::AllocFailed);
    EXPECT_EQ(r.d.vertex_data(), nullptr);
  }
  rhi::unmap_vertex_buffer(r.d.vertex_entry(0).buffer);

  // A ring whose buffers could not be made.
  support::AssertProbe probe;
  rhi::DynamicData broken;
  // After a failed init the object must still answer: allocations are refused, the handle is
  // invalid and next_frame can be called.
  EXPECT_FALSE(broken.init(0, 0, 2));
  EXPECT_EQ(broken.alloc_vertices(12, 12), rhi::DynamicData::AllocFailed);
  EXPECT_EQ(broken.vertex_buffer(), rhi::InvalidHandle);
  broken.next_frame();
}

TEST(DynamicData, LastFramesVerticesStillDrawWhileTheNextFrameFillsAnother)
{
  using gpu::test::Vertex;
  gpu::test::Env& e = support::render_env();
  Ring r(4096, 256, 2);
  ASSERT_TRUE(r.ok);
  gpu::Ref<gpu::Texture2D> target = gpu::test::make_target(32, 32);
  gpu::Ref<gpu::RenderTargetView> rtv = gpu::test::make_rtv(target.get());
  gpu::Ref<gpu::Buffer> k = gpu::test::make_constants(gpu::test::constants(1, 1, 0, 0));
  const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1}, black[4] = {0, 0, 0, 1};

  // Writes a quad of two triangles into the ring and records its draw on a deferred context.
  auto record = [&](float x0, float y0, float x1, float y1, const float* rgba) {
    const std::vector<Vertex> v = gpu::test::triangles(gpu::test::quad(x0, y0, x1, y1, 0.5f, rgba));
    const uint32_t size = uint32_t(v.size() * sizeof(Vertex));
    // This also pushes the quad's offset off zero, so the draw below is right only if its start
    // vertex takes the offset into account.
    r.d.alloc_vertices(7, 1); // something else drew first this frame
    const uint32_t offset = r.d.alloc_vertices(size, sizeof(Vertex));
    EXPECT_EQ(offset % sizeof(Vertex), 0u);
    std::memcpy(r.d.vertex_data() + offset, v.data(), size);
    gpu::DeviceContext* dc = nullptr;
    EXPECT_EQ(e.device->create_deferred_context(0, &dc), gpu::result_ok);
    gpu::Ref<gpu::DeviceContext> deferred = gpu::Ref<gpu::DeviceContext>::adopt(dc);
    gpu::test::bind_target(*deferred, rtv.get(), nullptr, 32, 32);
    gpu::Buffer* kb = k.get();
    deferred->vs_set_constant_buffers(0, 1, &kb);
    rhi::bind_vertex_buffer(r.d.vertex_buffer(), 0, 0, sizeof(Vertex), deferred.get());
    // The buffer is bound at byte 0, so the start vertex carries the offset. The division is exact
    // because the allocation was aligned to sizeof(Vertex).
    deferred->draw(uint32_t(v.size()), offset / sizeof(Vertex));
    gpu::CommandList* list = nullptr;
    EXPECT_EQ(deferred->finish_command_list(false, &list), gpu::result_ok);
    return gpu::Ref<gpu::CommandList>::adopt(list);
  };

  e.context->clear_render_target_view(rtv.get(), black);
  gpu::Ref<gpu::CommandList> left = record(-1, 1, 0, -1, red);
  const rhi::Handle first_buffer = r.d.vertex_buffer();
  r.d.next_frame();
  gpu::Ref<gpu::CommandList> right = record(0, 1, 1, -1, green);
  EXPECT_NE(r.d.vertex_buffer(), first_buffer);
  // With two buffers this second move brings the ring back to the first one. It is not mapped
  // again before the lists run, so the vertices of both frames are still in place.
  r.d.next_frame();
  e.context->execute_command_list(left.get(), false);
  e.context->execute_command_list(right.get(), false);
  EXPECT_TRUE(gpu::test::pixels_match(gpu::test::read_back(target.get()),
                                      {{2, 2, argb(1, 0, 0)}, {14, 29, argb(1, 0, 0)}, {17, 2, argb(0, 1, 0)},
                                       {30, 30, argb(0, 1, 0)}}));
}
