/*
 * Checks that the render counters enter the shared counter table in a fixed order and that the id
 * allocator is a single listed object. The first test registers the counters, then drives them
 * through add, reset and sub; the second looks the allocator up by name and takes one block from
 * it. Both work on process-wide state, so they compare with what was there before and give back
 * what they take.
 */
#include "Driver/RHI-Common/rhi_Stats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Core/core_StatCounters.h"
#include "Core/mem_Allocator.h"

TEST(RenderStats, CountersInTableOrder)
{
  // Other counters may already be in the table, so indices are checked relative to this size: with
  // 5 entries before, dip, the seventh, must get 5 + 6 = 11.
  const uint32_t before = StatCounters::table().size();
  rhi::register_counters();
  const struct {
    const char* id;
    const char* label;
    bool resource;
  } expected[] = {
      {"rhi'rc.vertex-buffer", "vb-count", true},   {"rhi'rc.index-buffer", "ib-count", true},
      {"rhi'rc.const-buffer", "cb-count", true},    {"rhi'rc.texture", "tex-count", true},
      {"rhi'rc.texture-set", "texset-count", true}, {"rhi'rc.pipeline-state", "ps-count", true},
      {"rhi'dip-count", "dip-count", false},        {"rhi'dp", "dp-count", false},
      {"rhi'set-pipeline-state", "set-ps-count", false}, {"rhi'set-tex", "set-tex-count", false},
      {"rhi'set-constbuf", "set-cb-count", false},  {"rhi'triangles", "triangles", false},
  };
  // Fatal on failure, because the loop below reads entries up to before + 11.
  ASSERT_EQ(StatCounters::table().size(), before + 12);
  // Same order as expected[], since the loop pairs the two by index.
  const uint32_t kept[] = {rhi::stat.vertex_buffer, rhi::stat.index_buffer, rhi::stat.const_buffer,
                           rhi::stat.texture, rhi::stat.texture_set, rhi::stat.pipeline_state,
                           rhi::stat.dip, rhi::stat.dp, rhi::stat.set_pipeline_state,
                           rhi::stat.set_tex, rhi::stat.set_constbuf, rhi::stat.triangles};
  for (uint32_t i = 0; i < 12; ++i) {
    EXPECT_EQ(kept[i], before + i);
    EXPECT_STREQ(StatCounters::table().id_text(before + i), expected[i].id);
    EXPECT_STREQ(StatCounters::table().label(before + i), expected[i].label);
    EXPECT_EQ(StatCounters::table().is_persistent(before + i), expected[i].resource) << expected[i].id;
    EXPECT_EQ(StatCounters::count(before + i), 0u);
  }
  // Three indexed draws of 10, 20 and 30 triangles, as the command list counts them.
  for (uint32_t t : {10u, 20u, 30u}) {
    StatCounters::add(rhi::stat.dip, 1, 0);
    StatCounters::add(rhi::stat.triangles, t, 0);
  }
  EXPECT_EQ(StatCounters::count(rhi::stat.dip), 3u);
  EXPECT_EQ(StatCounters::count(rhi::stat.triangles), 60u);
  // A per-frame reset leaves the resource counters alone.
  StatCounters::add(rhi::stat.texture_set, 1, 0);
  StatCounters::reset(-1);
  EXPECT_EQ(StatCounters::count(rhi::stat.dip), 0u);
  EXPECT_EQ(StatCounters::count(rhi::stat.texture_set), 1u);
  // Takes back the one that survived the reset, leaving the shared counter at zero.
  StatCounters::sub(rhi::stat.texture_set, 1, 0);
  EXPECT_EQ(StatCounters::count(rhi::stat.texture_set), 0u);
}

TEST(RenderStats, IdMemIsListedOnce)
{
  mem::Allocator& a = rhi::id_mem();
  EXPECT_EQ(&rhi::id_mem(), &a);
  EXPECT_STREQ(a.name(), "idMem");
  int listed = 0;
  // A slot may be null, so it is tested before its name is read.
  for (int i = 0; i < mem::allocator_count(); ++i)
    if (mem::allocator_at(i) && std::strcmp(mem::allocator_at(i)->name(), "idMem") == 0) ++listed;
  EXPECT_EQ(listed, 1);
  void* p = a.alloc_aligned(0x1000, 64);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
  EXPECT_GE(a.stats().live, 1);
  a.free(p);
}
