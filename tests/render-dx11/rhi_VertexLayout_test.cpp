/*
 * Checks a vertex layout as a list of elements grouped into streams. Each new element joins the
 * stream added last, and its byte offset is the sum of the sizes before it in that stream. The
 * tests follow this from building by hand, through the limits and the dump text, to registration
 * by content and reading from bytes. A layout is cleared before elements are added, and asserts
 * expected from refused input are caught by a probe that must exist before the offending call.
 */
#include "render-dx11/rhi_VertexLayout.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/io_MemStream.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"
#include "tools/pack/pack_Bytes.h"

namespace {

rhi::VertexLayout position_uv()
{
  // No stream is added here: the first element opens stream 0 as a vertex stream by itself. The
  // stride is 3 * 4 + 2 * 4 = 20 bytes.
  rhi::VertexLayout l;
  l.clear();
  l.add_elem(rhi::vsPosition, 0, rhi::vfFloat, 3);
  l.add_elem(rhi::vsTexcoord, 0, rhi::vfFloat, 2);
  return l;
}

std::string dumped(const rhi::VertexLayout& l, uint32_t indent)
{
  // The dump goes to the log and returns nothing, so the capture has to be in place before the
  // call.
  support::CaptureLog log;
  l.dump(indent);
  return log.text();
}

} // namespace

TEST(VertexLayout, StreamsStridesAndOffsets)
{
  rhi::VertexLayout l;
  l.clear();
  l.add_elem(rhi::vsPosition, 0, rhi::vfFloat, 3);
  l.add_elem(rhi::vsPad, 0, rhi::vfUInt8, 4);
  l.add_elem(rhi::vsColor, 0, rhi::vfUInt8N, 4);
  l.add_elem(rhi::vsNormal, 0, rhi::vfInt16N, 4);
  l.add_stream(rhi::streamInstance);
  // Must be asked before the next element arrives, while stream 1 is still empty.
  EXPECT_EQ(l.stream_stride(1), 0u); // a stream without elements
  l.add_elem(rhi::vsTexcoord, 1, rhi::vfHalf, 2);
  l.add_elem(rhi::vsBlendIndex, 0, 0, 4); // an unknown format counts no bytes

  ASSERT_EQ(l.stream_count(), 2u);
  EXPECT_EQ(l.stream_kind(0), uint32_t(rhi::streamVertex));
  EXPECT_EQ(l.stream_first(0), 0u);
  EXPECT_EQ(l.stream_kind(1), uint32_t(rhi::streamInstance));
  EXPECT_EQ(l.stream_first(1), 4u);
  // Position, pad, colour and normal in turn. Padding has no meaning to a shader but takes its 4
  // bytes, which moves the colour to offset 16.
  EXPECT_EQ(l.stream_stride(0), 12u + 4 + 4 + 8);
  EXPECT_EQ(l.stream_stride(1), 4u);
  // Offsets start again at 0 in each stream. The last element sits at 4 because the two halves
  // before it take 2 * 2 bytes.
  const struct {
    uint32_t stream, offset;
  } elems[] = {{0, 0}, {0, 12}, {0, 16}, {0, 20}, {1, 0}, {1, 4}};
  ASSERT_EQ(l.elem_count(), 6u);
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(l.elem_stream(i), elems[i].stream) << i;
    EXPECT_EQ(l.elem_offset(i), elems[i].offset) << i;
  }
  // For an index past the last element the answer is the stream count, so callers can tell it from
  // a real stream.
  EXPECT_EQ(l.elem_stream(6), 2u); // covered by no stream
  EXPECT_EQ(l.elem_semantic_index(4), 1u);
  EXPECT_EQ(l.elem_format(3), uint32_t(rhi::vfInt16N));
  EXPECT_EQ(l.elem_components(2), 4u);
}

TEST(VertexLayout, LimitsAreRefused)
{
  rhi::VertexLayout l;
  l.clear();
  // Sixteen elements fill the layout, and the stream they opened plus the instance stream use up
  // both stream places.
  for (uint32_t i = 0; i < 16; ++i) l.add_elem(rhi::vsTexcoord, i, rhi::vfFloat, 1);
  l.add_stream(rhi::streamInstance);
  {
    support::AssertProbe probe;
    l.add_elem(rhi::vsColor, 0, rhi::vfFloat, 4);
    l.add_stream(rhi::streamInstance);
    // This is one expectation for two refused calls; the unchanged counts below show that both
    // were turned away.
    EXPECT_TRUE(probe.reported("_size < MaxSize"));
  }
  EXPECT_EQ(l.elem_count(), 16u);
  EXPECT_EQ(l.stream_count(), 2u);
  EXPECT_EQ(l.stream_elem_count(1), 0u);
  // 16 elements of one 4-byte float; the refused colour added nothing.
  EXPECT_EQ(l.stream_stride(0), 64u);
}

TEST(VertexLayout, DumpOfAStride20Layout)
{
  EXPECT_EQ(dumped(position_uv(), 4), "    stream[0] (vertex)  stride= 20\n"
                                       "      [0] +00  position0  float x3\n"
                                       "      [1] +12  texcoord0  float x2\n");
  rhi::VertexLayout odd;
  odd.clear();
  // A stream added before any element becomes stream 0, so no vertex stream is opened in front of
  // it.
  odd.add_stream(rhi::streamInstance);
  // Semantic 0 and format 0 have no names. The element counts no bytes, so the pad after it also
  // starts at +00 and the stride is 4 + 4 = 8.
  odd.add_elem(0, 2, 0, 3);
  odd.add_elem(rhi::vsPad, 0, rhi::vfUInt8, 4);
  odd.add_elem(rhi::vsBlendWeight, 1, rhi::vfFloat, 1);
  EXPECT_EQ(dumped(odd, 0), "stream[0] (instance)  stride= 8\n"
                            "  [0] +00  <unknown>2  <unknown> x3\n"
                            "  [1] +00  <unknown>0  uint8 x4\n"
                            "  [2] +04  blend_weight1  float x1\n");
  rhi::VertexLayout empty;
  empty.clear();
  EXPECT_EQ(dumped(empty, 8), "");
}

TEST(VertexLayout, RegistrationSharesIdsOfEqualLayouts)
{
  const rhi::VertexLayout a = position_uv();
  const uint32_t id = rhi::register_vertex_layout(a);
  EXPECT_NE(id, 0u);
  // A second object with equal content gets the same id, so the match is by content and not by
  // address.
  EXPECT_EQ(rhi::register_vertex_layout(position_uv()), id);

  // The same elements fed per instance are another layout; so is another element order.
  rhi::VertexLayout instanced;
  instanced.clear();
  instanced.add_stream(rhi::streamInstance);
  instanced.add_elem(rhi::vsPosition, 0, rhi::vfFloat, 3);
  instanced.add_elem(rhi::vsTexcoord, 0, rhi::vfFloat, 2);
  rhi::VertexLayout swapped;
  swapped.clear();
  swapped.add_elem(rhi::vsTexcoord, 0, rhi::vfFloat, 2);
  swapped.add_elem(rhi::vsPosition, 0, rhi::vfFloat, 3);
  rhi::VertexLayout cleared;
  cleared.clear();
  const uint32_t instanced_id = rhi::register_vertex_layout(instanced);
  const uint32_t swapped_id = rhi::register_vertex_layout(swapped);
  const uint32_t cleared_id = rhi::register_vertex_layout(cleared);
  EXPECT_NE(instanced_id, id);
  EXPECT_NE(swapped_id, id);
  EXPECT_NE(swapped_id, instanced_id);
  // Even a layout without elements gets a real id, because 0 is the id that finds nothing.
  EXPECT_NE(cleared_id, 0u);
  EXPECT_EQ(rhi::register_vertex_layout(cleared), cleared_id);

  const rhi::VertexLayout* found = rhi::find_vertex_layout(instanced_id);
  ASSERT_NE(found, nullptr);
  EXPECT_TRUE(found->equals(instanced));
  EXPECT_EQ(found->stream_kind(0), uint32_t(rhi::streamInstance));
  EXPECT_EQ(rhi::find_vertex_layout(0), nullptr);
  EXPECT_EQ(rhi::find_vertex_layout(cleared_id + 1000), nullptr);
}

TEST(VertexLayout, ReadTheStoredForm)
{
  // Builds the stored form: a count and 4 bytes per stream, then a count and 4 bytes per element.
  // Stream i starts at element i * 2 and covers two. `cut` drops bytes from the end.
  auto record = [](uint32_t streams, uint32_t elems, uint32_t cut = 0) {
    pack::Bytes b;
    b.u32(streams);
    for (uint32_t i = 0; i < streams; ++i) {
      const uint8_t s[4] = {uint8_t(i * 2), 2, uint8_t(i + 1), 0};
      b.raw(s, 4);
    }
    b.u32(elems);
    for (uint32_t i = 0; i < elems; ++i) {
      const uint8_t e[4] = {rhi::vsTexcoord, uint8_t(i), rhi::vfFloat, 2};
      b.raw(e, 4);
    }
    std::string s = b.take();
    s.resize(s.size() - cut);
    return s;
  };
  const std::string good = record(2, 4);
  InMemStream in(good.data(), uint32_t(good.size()));
  rhi::VertexLayout l;
  ASSERT_TRUE(l.read(in));
  // All 4 + 2 * 4 + 4 + 4 * 4 = 32 bytes are consumed, so whatever follows in a stream starts at
  // the right place.
  EXPECT_EQ(in.tell(), good.size());
  EXPECT_EQ(l.stream_count(), 2u);
  EXPECT_EQ(l.elem_count(), 4u);
  EXPECT_EQ(l.stream_kind(1), uint32_t(rhi::streamInstance));
  EXPECT_EQ(l.elem_stream(3), 1u);
  EXPECT_EQ(l.stream_stride(1), 16u);

  const struct {
    const char* what;
    std::string bytes;
    const char* assertion;
  } bad[] = {
      {"three streams", record(3, 4), "count <= MaxSize"},
      {"seventeen elements", record(2, 17), "count <= MaxSize"},
      {"a record cut short", record(2, 4, 3), nullptr},
  };
  for (const auto& c : bad) {
    InMemStream s(c.bytes.data(), uint32_t(c.bytes.size()));
    // Starts from a filled layout, so the zero counts below prove that a failed read empties it
    // and leaves no old or half-read elements.
    rhi::VertexLayout r = position_uv();
    support::AssertProbe probe;
    EXPECT_FALSE(r.read(s)) << c.what;
    // The short record has no assertion text to look for; only its result and the emptied layout
    // are checked.
    if (c.assertion) {
      EXPECT_TRUE(probe.reported(c.assertion)) << c.what;
    }
    EXPECT_EQ(r.elem_count(), 0u) << c.what;
    EXPECT_EQ(r.stream_count(), 0u) << c.what;
  }
}
