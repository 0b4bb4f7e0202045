/*
 * Checks the renderer configuration from three sides: built by its constructor, filled from text
 * through its type descriptor, and published as the active configuration. Text is parsed into a
 * data tree, the /rhi node is looked up, and the descriptor loads that node into a default-built
 * object. Members absent from the text therefore keep their defaults.
 */
#include "Driver/RHI-Common/rhi_Config.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/da_TypeDesc.h"

namespace {

// Parse and load failures are recorded as test failures along with the text, and the config is
// still returned. A missing node skips the load, so the caller then sees plain defaults.
rhi_Config load(const char* text)
{
  DataTree tree;
  DataParser p;
  EXPECT_TRUE(p.parse_memory(text, uint32_t(std::strlen(text)), tree, DataParser::FormatText, "rhi.tc")) << text;
  rhi_Config c;
  const DataNode* node = tree.get_node("/rhi");
  EXPECT_NE(node, nullptr) << text;
  if (node) {
    EXPECT_TRUE(rhi_Config::da_desc().load(node, &c)) << text;
  }
  return c;
}

} // namespace

TEST(RenderConfig, DefaultsAndMemberOrder)
{
  const rhi_Config c;
  EXPECT_EQ(c.debug_runtime, 0);
  // 0x4000000 is 64 MiB; the ring buffer's 0x200000 on the next line is 2 MiB.
  EXPECT_EQ(c.texture_mem_size, 0x4000000);
  EXPECT_EQ(c.constbuffer_ringbuf_size, 0x200000);
  for (int32_t v : {c.pool.max_vertex_buffer_count, c.pool.max_index_buffer_count, c.pool.max_const_buffer_count,
                    c.pool.max_texture_count, c.pool.max_sampler_state_count})
    EXPECT_EQ(v, 1024);
  EXPECT_EQ(c.dynamic_data.vertex_mem_size, 0x100000);
  EXPECT_EQ(c.dynamic_data.index_mem_size, 0x10000);

  // The descriptors reset an object to the same defaults, and list the members in their order; the two
  // blocks are known by their type names.
  rhi_Config scrambled;
  // Fills the object with a value that is no default, so a member that reset passed over would
  // show up as 0x5A5A5A5A.
  std::memset(static_cast<void*>(&scrambled), 0x5A, sizeof(scrambled));
  rhi_Config::da_desc().reset(&scrambled);
  EXPECT_EQ(std::memcmp(&scrambled.pool, &c.pool, sizeof(c.pool)), 0);
  EXPECT_EQ(scrambled.texture_mem_size, c.texture_mem_size);
  EXPECT_EQ(scrambled.dynamic_data.index_mem_size, c.dynamic_data.index_mem_size);
  EXPECT_EQ(scrambled.debug_runtime, 0);

  const da::TypeDesc& d = rhi_Config::da_desc();
  EXPECT_STREQ(d.name(), "rhi_Config");
  // The order matters here: member(i) must match names[i], so moving a member in the descriptor
  // fails the test.
  const char* const names[] = {"debug_runtime", "texture_mem_size", "constbuffer_ringbuf_size", "pool", "dynamic_data"};
  ASSERT_EQ(d.member_total(), 5u);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_STREQ(d.member(i).name(), names[i]);
  const char* const pool_names[] = {"max_vertex_buffer_count", "max_index_buffer_count", "max_const_buffer_count",
                                    "max_texture_count", "max_sampler_state_count"};
  ASSERT_EQ(rhi_PoolConfig::da_desc().member_total(), 5u);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_STREQ(rhi_PoolConfig::da_desc().member(i).name(), pool_names[i]);
}

TEST(RenderConfig, ReadFromTheModuleNode)
{
  // An empty block is valid and yields the defaults.
  const rhi_Config none = load("rhi { }");
  EXPECT_EQ(none.pool.max_texture_count, 1024);
  EXPECT_EQ(none.pool.max_index_buffer_count, 1024);

  const rhi_Config c = load("rhi { debug_runtime = true pool { max_texture_count = 2048 max_index_buffer_count = 99 }"
                            " dynamic_data { vertex_mem_size = 4096 } }");
  // The word true in the text arrives as 1 in an integer member.
  EXPECT_EQ(c.debug_runtime, 1);
  EXPECT_EQ(c.pool.max_texture_count, 2048);
  EXPECT_EQ(c.pool.max_index_buffer_count, 99);
  EXPECT_EQ(c.pool.max_vertex_buffer_count, 1024); // each count sizes its own pool
  EXPECT_EQ(c.dynamic_data.vertex_mem_size, 4096);
  // Naming one member of a nested block leaves its neighbour at the default.
  EXPECT_EQ(c.dynamic_data.index_mem_size, 0x10000);
}

TEST(RenderConfig, TheActiveCopyIsACopy)
{
  rhi_Config c;
  c.pool.max_sampler_state_count = 7;
  rhi::set_active_config(&c);
  // Changed after publishing: the active configuration must still show 7.
  c.pool.max_sampler_state_count = 8;
  ASSERT_NE(rhi::active_config(), nullptr);
  EXPECT_EQ(rhi::active_config()->pool.max_sampler_state_count, 7);
  // Null withdraws the active configuration, which also keeps this test's values from reaching
  // later tests.
  rhi::set_active_config(nullptr);
  EXPECT_EQ(rhi::active_config(), nullptr);
}
