/*
 * Checks how vertex and index buffers are placed, filled, mapped and bound. Static and default
 * buffers are blocks inside shared heap pages, while dynamic ones have a device buffer of their
 * own, so the tests look at block offsets for the former and at the buffer itself for the latter.
 * The fixture records each handle it creates and destroys them after the test, which must empty
 * both heaps again. The last test draws from offset blocks to show that binding really applies the
 * offsets.
 */
#include "render-dx11/rhi_VertexBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "render-dx11/rhi_Device.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_RenderDevice.h"

namespace rhi_VertexBuffer_test_local {

using gpu::test::argb;

// Every case starts and ends with empty heaps, so that block offsets are the ones of a fresh heap.
class GeometryBuffers : public ::testing::Test {
protected:
  void SetUp() override
  {
    support::render_env();
    // A page left over from earlier work would shift the offsets that the tests expect, so the
    // test stops here rather than fail on misleading numbers.
    ASSERT_EQ(rhi::vertex_heap().page_count(), 0u);
    ASSERT_EQ(rhi::index_heap().page_count(), 0u);
  }
  // Pages are released with their last block, so a page count other than 0 here means some block
  // was not freed. A test that destroys handles itself must take them out of the lists first.
  void TearDown() override
  {
    for (rhi::Handle h : _vbs) rhi::destroy_vertex_buffer(h);
    for (rhi::Handle h : _ibs) rhi::destroy_index_buffer(h);
    EXPECT_EQ(rhi::vertex_heap().page_count(), 0u);
    EXPECT_EQ(rhi::index_heap().page_count(), 0u);
  }
  // Creates a buffer and registers it for TearDown. Creations that are meant to fail call rhi
  // directly instead, because this helper expects a valid handle.
  rhi::Handle vb(uint32_t size, const void* data, rhi::BufferUsage usage)
  {
    rhi::Handle h = rhi::InvalidHandle;
    rhi::create_vertex_buffer(&h, size, data, usage);
    EXPECT_NE(h, rhi::InvalidHandle);
    _vbs.push_back(h);
    return h;
  }
  rhi::Handle ib(uint32_t size, const void* data, rhi::BufferUsage usage)
  {
    rhi::Handle h = rhi::InvalidHandle;
    rhi::create_index_buffer(&h, size, data, usage);
    EXPECT_NE(h, rhi::InvalidHandle);
    _ibs.push_back(h);
    return h;
  }
  std::vector<rhi::Handle> _vbs, _ibs;
};

// Counts up from first and wraps at 256: bytes(120, 200) runs from 200 to 255 and then from 0 to
// 63.
std::vector<uint8_t> bytes(uint32_t n, uint8_t first)
{
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), first);
  return v;
}

} // namespace rhi_VertexBuffer_test_local
using namespace rhi_VertexBuffer_test_local;

TEST_F(GeometryBuffers, StaticBuffersShareAPageAndBindAtTheirOffset)
{
  support::CaptureLog log;
  const rhi::Handle a = vb(100, nullptr, rhi::usageStatic);
  const rhi::Handle b = vb(100, nullptr, rhi::usageStatic);
  // Two buffers but one message: the second must fit into the page made for the first.
  EXPECT_EQ(log.text(), "\"VB\" allocated page (1 in total)\n");
  const rhi::VertexBuffer* va = rhi::find_vertex_buffer(a);
  const rhi::VertexBuffer* vbuf = rhi::find_vertex_buffer(b);
  ASSERT_TRUE(va && vbuf);
  EXPECT_EQ(va->block.offset, 0u);
  // The first 100 bytes occupy 128, whereas 64 bytes take exactly 64 in the drawing test, in
  // keeping with blocks rounded up to multiples of 64.
  EXPECT_EQ(vbuf->block.offset, 128u);
  EXPECT_EQ(va->block.buffer, vbuf->block.buffer);
  // A buffer placed in the heap has no device buffer of its own; the page is reached through
  // block.buffer.
  EXPECT_EQ(va->buffer, nullptr);

  gpu::DeviceContext& c = *rhi::immediate_context();
  rhi::bind_vertex_buffer(b, 1, 16, 36, &c);
  EXPECT_EQ(c.state().vb[1].get(), vbuf->block.buffer);
  // The block offset and the caller's offset add up: 128 + 16 = 144.
  EXPECT_EQ(c.state().vb_offset[1], 144u);
  EXPECT_EQ(c.state().vb_stride[1], 36u);

  const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  // Fills the start of the index page so that the next block begins at 128; binding it at offset 2
  // then gives 130.
  ib(100, nullptr, rhi::usageStatic);
  const rhi::Handle i = ib(sizeof(indices), indices, rhi::usageStatic);
  rhi::bind_index_buffer(i, 2, &c);
  EXPECT_EQ(c.state().ib_offset, 130u);
  EXPECT_EQ(c.state().ib_format, gpu::Format::R16_UInt);
  EXPECT_EQ(c.state().ib.get()->desc().bind_flags, uint32_t(gpu::bind_index_buffer));
  EXPECT_TRUE(log.contains("\"IB\" allocated page (1 in total)\n"));
  // Drops the context's bindings before the buffers behind them are destroyed.
  c.clear_state();

  // Destroying the only buffers of the pages releases them.
  log.clear();
  // The page must survive the first destruction, as the other block still lives in it, so exactly
  // one message is expected after both.
  for (rhi::Handle h : _vbs) rhi::destroy_vertex_buffer(h);
  // Keeps TearDown from destroying the same handles again.
  _vbs.clear();
  EXPECT_EQ(log.text(), "\"VB\" de-allocated page (0 in total)\n");
  EXPECT_EQ(rhi::find_vertex_buffer(a), nullptr);
}

TEST_F(GeometryBuffers, DataLandsAtTheBlockOffset)
{
  const std::vector<uint8_t> first = bytes(100, 1);
  const rhi::Handle a = vb(100, first.data(), rhi::usageStatic);
  // Default buffers come from the same heap as static ones, so this one lands behind the first
  // block, at 128.
  const rhi::Handle d = vb(120, nullptr, rhi::usageDefault);
  const std::vector<uint8_t> data = bytes(120, 200);
  EXPECT_TRUE(rhi::update_vertex_buffer(d, data.data(), 0, 120));
  const rhi::VertexBuffer* vd = rhi::find_vertex_buffer(d);
  ASSERT_EQ(vd->block.offset, 128u);
  const std::vector<uint8_t> page = gpu::test::read_buffer(vd->block.buffer);
  ASSERT_EQ(page.size(), 0x200000u);
  EXPECT_EQ(std::vector<uint8_t>(page.begin() + 128, page.begin() + 248), data);
  // The neighbouring block must be untouched by the update.
  EXPECT_EQ(std::vector<uint8_t>(page.begin(), page.begin() + 100), first);

  // Ranges past the end are refused and write nothing, also where a 32-bit sum would wrap.
  const rhi::Handle dyn = vb(256, nullptr, rhi::usageDynamic);
  const std::vector<uint8_t> dyn_data = bytes(256, 7);
  ASSERT_TRUE(rhi::update_vertex_buffer(dyn, dyn_data.data(), 0, 256));
  const std::vector<uint8_t> junk(256, 0xEE);
  // For d, 121 is one byte too many and 1 + 120 = 121 runs over. For dyn, 1 + 256 is over as well,
  // while 0xFFFFFFF0 + 0x20 wraps to 0x10 and 16 + 0xFFFFFFF8 wraps to 8, both of which would pass
  // a check on the plain 32-bit sum.
  const struct {
    rhi::Handle h;
    uint32_t offset, size;
  } refused[] = {{d, 0, 121}, {d, 1, 120}, {dyn, 1, 256}, {dyn, 0xFFFFFFF0u, 0x20}, {dyn, 16, 0xFFFFFFF8u}};
  for (const auto& r : refused)
    EXPECT_FALSE(rhi::update_vertex_buffer(r.h, junk.data(), r.offset, r.size)) << r.offset << "+" << r.size;
  EXPECT_EQ(gpu::test::read_buffer(rhi::find_vertex_buffer(dyn)->buffer), dyn_data);
  const std::vector<uint8_t> page_after = gpu::test::read_buffer(vd->block.buffer);
  EXPECT_EQ(std::vector<uint8_t>(page_after.begin() + 128, page_after.begin() + 248), data);

  // A dynamic buffer takes any range inside it.
  const uint8_t patch[4] = {9, 9, 9, 9};
  // 252 + 4 = 256 ends exactly at the end, the last range allowed. Byte 253 held (7 + 253) mod 256
  // = 4 before, so reading 9 proves the write.
  EXPECT_TRUE(rhi::update_vertex_buffer(dyn, patch, 252, 4));
  EXPECT_EQ(gpu::test::read_buffer(rhi::find_vertex_buffer(dyn)->buffer)[253], 9);
  (void)a;
}

TEST_F(GeometryBuffers, UsagesAllowWhatTheyAllow)
{
  const rhi::Handle s = vb(64, nullptr, rhi::usageStatic);
  const rhi::Handle d = vb(64, nullptr, rhi::usageDefault);
  const rhi::Handle dyn = vb(128, nullptr, rhi::usageDynamic);
  const rhi::Handle idyn = ib(128, nullptr, rhi::usageDynamic);
  const uint8_t data[64] = {};
  // Each operation is a lambda without captures, which converts to the plain function pointer, and
  // returns false when refused. The last column is the text of the assertion it must raise.
  const struct {
    const char* what;
    bool (*op)(rhi::Handle, const void*);
    rhi::Handle h;
    const char* assertion;
  } cases[] = {
      {"update of a static buffer", [](rhi::Handle h, const void* p) { return rhi::update_vertex_buffer(h, p, 0, 64); },
       s, "self->usage != usageStatic"},
      {"part of a default buffer", [](rhi::Handle h, const void* p) { return rhi::update_vertex_buffer(h, p, 0, 32); },
       d, "size == self->size"},
      {"default buffer at an offset", [](rhi::Handle h, const void* p) { return rhi::update_vertex_buffer(h, p, 8, 32); },
       d, "offset == 0"},
      {"map of a default buffer", [](rhi::Handle h, const void*) { return rhi::map_vertex_buffer(h, 0) != nullptr; }, d,
       "self->usage != usageDefault"},
      {"map of a static buffer", [](rhi::Handle h, const void*) { return rhi::map_vertex_buffer(h, 0) != nullptr; }, s,
       "self->usage != usageStatic"},
  };
  for (const auto& c : cases) {
    // One probe per case, so an assertion from an earlier case cannot count for this one.
    support::AssertProbe probe;
    EXPECT_FALSE(c.op(c.h, data)) << c.what;
    EXPECT_TRUE(probe.reported(c.assertion)) << c.what;
  }

  // Maps of dynamic buffers: the memory plus the offset, once at a time, never past the end.
  uint8_t* base = static_cast<uint8_t*>(rhi::map_vertex_buffer(dyn, 0));
  ASSERT_NE(base, nullptr);
  EXPECT_TRUE(rhi::find_vertex_buffer(dyn)->is_mapped());
  {
    support::AssertProbe probe;
    EXPECT_EQ(rhi::map_vertex_buffer(dyn, 0), nullptr);
    EXPECT_TRUE(probe.reported("!self->is_mapped"));
    // While the buffer is mapped, an update is refused too, even though the range 0 to 8 is valid.
    EXPECT_FALSE(rhi::update_vertex_buffer(dyn, data, 0, 8));
  }
  rhi::unmap_vertex_buffer(dyn);
  EXPECT_FALSE(rhi::find_vertex_buffer(dyn)->is_mapped());
  // Depends on a repeated map handing back the same memory, so that the offset is the sole
  // difference.
  EXPECT_EQ(rhi::map_vertex_buffer(dyn, 64), base + 64);
  rhi::unmap_vertex_buffer(dyn);
  // 129 is past the 128 bytes. The refusal must not leave the buffer marked as mapped, or the next
  // map would fail.
  EXPECT_EQ(rhi::map_vertex_buffer(dyn, 129), nullptr);
  EXPECT_FALSE(rhi::find_vertex_buffer(dyn)->is_mapped());
  {
    support::AssertProbe probe;
    rhi::unmap_vertex_buffer(dyn);
    EXPECT_TRUE(probe.reported("self->is_mapped"));
  }
  uint8_t* ip = static_cast<uint8_t*>(rhi::map_index_buffer(idyn, 2));
  ASSERT_NE(ip, nullptr);
  EXPECT_TRUE(rhi::find_index_buffer(idyn)->is_mapped());
  rhi::unmap_index_buffer(idyn);
  EXPECT_FALSE(rhi::find_index_buffer(idyn)->is_mapped());
}

TEST_F(GeometryBuffers, RefusedCreations)
{
  support::AssertProbe probe;
  // Starts from a value other than InvalidHandle, so the check proves that a refused creation
  // overwrites the caller's handle.
  rhi::Handle h = 123;
  rhi::create_vertex_buffer(&h, 0, nullptr, rhi::usageStatic);
  EXPECT_EQ(h, rhi::InvalidHandle);
  EXPECT_TRUE(probe.reported("desc.size"));
  h = 123;
  rhi::create_index_buffer(&h, 0, nullptr, rhi::usageDynamic);
  EXPECT_EQ(h, rhi::InvalidHandle);

  // Larger than any page: no block; the entry goes back to the pool.
  const uint32_t used = rhi::vertex_buffer_pool().used(), index_used = rhi::index_buffer_pool().used();
  support::CaptureLog log;
  // The smallest size that overflows when rounded up to 64: 0xFFFFFFC1 + 63 wraps to 0 in 32 bits
  // and could pass for a tiny block.
  rhi::create_vertex_buffer(&h, 0xFFFFFFC1u, nullptr, rhi::usageDefault);
  EXPECT_EQ(h, rhi::InvalidHandle);
  EXPECT_TRUE(log.contains(LogLevel::Error, "DX11", "FAILED to alloc"));
  EXPECT_EQ(rhi::vertex_buffer_pool().used(), used);
  rhi::create_index_buffer(&h, 0xFFFFFFC1u, nullptr, rhi::usageStatic);
  EXPECT_EQ(h, rhi::InvalidHandle);
  EXPECT_EQ(rhi::index_buffer_pool().used(), index_used);

  // The pool full: a dynamic buffer made before that is found out is not kept.
  log.clear();
  // Exactly the remaining entries are filled, through vb() so that TearDown frees them. The
  // creation after the loop is then the first without an entry.
  const uint32_t free_entries = rhi::vertex_buffer_pool().capacity() - rhi::vertex_buffer_pool().used();
  for (uint32_t i = 0; i < free_entries; ++i) vb(64, nullptr, rhi::usageStatic);
  rhi::create_vertex_buffer(&h, 64, nullptr, rhi::usageDynamic);
  EXPECT_EQ(h, rhi::InvalidHandle);
  EXPECT_TRUE(log.contains(LogLevel::Error, "RHI", "can't alloc more than 1024 VertexBuffers\n"));
  rhi::create_vertex_buffer(&h, 64, nullptr, rhi::usageStatic);
  EXPECT_EQ(h, rhi::InvalidHandle);
}

TEST_F(GeometryBuffers, ATriangleDrawnFromAHeapBlock)
{
  using gpu::test::Vertex;
  gpu::test::Env& e = support::render_env();
  const float blue[4] = {0, 0, 1, 1};
  const float yellow[4] = {1, 1, 0, 1};
  // Something else first, so that the triangle's block starts at 128, then a quad through indices that
  // sit behind another block of the index heap.
  vb(100, nullptr, rhi::usageStatic);
  // Position, two zeros and an RGBA colour: nine floats, 36 bytes per vertex. The colour is blue.
  const std::vector<Vertex> tri = {{-1, 1, 0.5f, 0, 0, 0, 0, 1, 1}, {0, 1, 0.5f, 0, 0, 0, 0, 1, 1},
                                   {-1, 0, 0.5f, 0, 0, 0, 0, 1, 1}};
  const rhi::Handle t = vb(uint32_t(tri.size() * sizeof(Vertex)), tri.data(), rhi::usageStatic);
  ASSERT_EQ(rhi::find_vertex_buffer(t)->block.offset, 128u);
  // Spans clip space from the centre to the bottom-right corner, which is pixels 16 to 31 on both
  // axes of the target.
  const std::vector<Vertex> q = gpu::test::quad(0, 0, 1, -1, 0.5f, yellow);
  const rhi::Handle qv = vb(uint32_t(q.size() * sizeof(Vertex)), q.data(), rhi::usageDefault);
  // Pushes the quad's indices to offset 64, so a bind that ignored the block offset would read
  // this block instead.
  ib(64, nullptr, rhi::usageStatic);
  const rhi::Handle qi = ib(sizeof(gpu::test::quad_indices), gpu::test::quad_indices, rhi::usageStatic);
  ASSERT_EQ(rhi::find_index_buffer(qi)->block.offset, 64u);

  // On 32 x 32 pixels the triangle's corners fall at (0, 0), (16, 0) and (0, 16). Pixel (13, 1)
  // has its centre at 13.5 + 1.5 = 15, inside the diagonal at 16, while (14, 14) sums to 29 and
  // stays black.
  gpu::Ref<gpu::Texture2D> target = gpu::test::make_target(32, 32);
  gpu::Ref<gpu::RenderTargetView> rtv = gpu::test::make_rtv(target.get());
  gpu::Ref<gpu::Buffer> k = gpu::test::make_constants(gpu::test::constants(1, 1, 0, 0));
  gpu::DeviceContext& c = *e.context;
  gpu::test::bind_target(c, rtv.get(), nullptr, 32, 32);
  const float black[4] = {0, 0, 0, 1};
  c.clear_render_target_view(rtv.get(), black);
  gpu::Buffer* kb = k.get();
  c.vs_set_constant_buffers(0, 1, &kb);
  // The offset passed is 0 relative to the block; the bind itself has to add the 128, or the draw
  // would start in the first buffer.
  rhi::bind_vertex_buffer(t, 0, 0, sizeof(Vertex), &c);
  c.draw(3, 0);
  rhi::bind_vertex_buffer(qv, 0, 0, sizeof(Vertex), &c);
  rhi::bind_index_buffer(qi, 0, &c);
  // The indices count from the quad's own first vertex, which works because the vertex bind
  // already points at its block.
  c.draw_indexed(6, 0, 0);
  // Unbinds the heap pages before TearDown destroys the buffers in them.
  c.clear_state();
  (void)blue;
  // The triangle covers the top-left corner of the top-left quarter; the quad the bottom-right quarter.
  EXPECT_TRUE(gpu::test::pixels_match(gpu::test::read_back(target.get()),
                                      {{1, 1, argb(0, 0, 1)}, {13, 1, argb(0, 0, 1)}, {1, 13, argb(0, 0, 1)},
                                       {14, 14, argb(0, 0, 0)}, {20, 20, argb(1, 1, 0)}, {31, 31, argb(1, 1, 0)},
                                       {20, 10, argb(0, 0, 0)}, {10, 20, argb(0, 0, 0)}}));
}
