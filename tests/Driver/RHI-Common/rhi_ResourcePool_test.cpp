/*
 * Checks a pool that hands out typed handles for slots and guards their reuse. A handle holds a
 * kind tag, a four-bit generation and a slot index; resolve and release compare these with the
 * pool's kind and the slot's state. Freeing a slot and allocating it again moves its generation
 * on, so an older handle stops matching until the count comes round. Tests that provoke a failed
 * check hold an AssertProbe, which lets them ask which assertion was reported.
 */
#include "Driver/RHI-Common/rhi_ResourcePool.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"

namespace {

struct Payload {
  rhi::Handle inner = rhi::InvalidHandle; // a kind's empty state: handles -1, counts 0
  uint32_t count = 0;
};

using Pool = rhi::ResourcePool<Payload>;

} // namespace

TEST(ResourcePool, HandlesCarryKindGenerationAndIndex)
{
  Pool pool(rhi::rtTextureSet, "TextureSet");
  const rhi::Handle a = pool.allocate();
  // The tag fills the top 8 bits, the generation the next 4 and the index the low 20. The next
  // handle differs by its index alone and ends in 1.
  EXPECT_EQ(a, 0x3E100000u); // tag 0x3E, generation 1, index 0
  Payload* p = pool.resolve(a);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->inner, rhi::InvalidHandle);
  EXPECT_EQ(p->count, 0u);
  EXPECT_EQ(pool.allocate(), 0x3E100001u);
  EXPECT_EQ(pool.used(), 2u);

  pool.release(a);
  const rhi::Handle again = pool.allocate();
  EXPECT_EQ(again, 0x3E200000u); // the same slot, one generation on
  // The payload address belongs to the slot, so it is the same for both generations.
  EXPECT_EQ(pool.resolve(again), p);
}

TEST(ResourcePool, GenerationWrapsAfterSixteenReuses)
{
  Pool pool(rhi::rtVertexBuffer, "VertexBuffer");
  const rhi::Handle first = pool.allocate();
  rhi::Handle h = first;
  std::vector<uint32_t> generations;
  // The first handle has generation 1, so round 0 gives 2, round 13 gives 15, round 14 wraps to 0
  // and round 15 is back at 1.
  for (int i = 0; i < 16; ++i) {
    pool.release(h);
    h = pool.allocate();
    generations.push_back(rhi::handle_generation(h));
  }
  EXPECT_EQ(generations.front(), 2u);
  EXPECT_EQ(generations[13], 15u);
  EXPECT_EQ(generations[14], 0u);
  EXPECT_EQ(generations.back(), 1u);
  // Sixteen reuses later the old handle reads as live again: four bits are all the check has.
  EXPECT_EQ(h, first);
  support::AssertProbe probe;
  EXPECT_NE(pool.resolve(first), nullptr);
  EXPECT_EQ(probe.count(), 0u);
}

TEST(ResourcePool, FreedEntriesAreReusedLastFreedFirst)
{
  Pool pool(rhi::rtIndexBuffer, "IndexBuffer");
  rhi::Handle h[4];
  for (rhi::Handle& x : h) x = pool.allocate();
  pool.release(h[1]);
  pool.release(h[3]);
  // Slot 3 was freed last and comes back first, then slot 1. With nothing freed left, the third
  // call takes the unused slot 4.
  EXPECT_EQ(rhi::handle_index(pool.allocate()), 3u);
  EXPECT_EQ(rhi::handle_index(pool.allocate()), 1u);
  EXPECT_EQ(rhi::handle_index(pool.allocate()), 4u);
}

TEST(ResourcePool, AFullPoolLogsAndGivesTheInvalidHandle)
{
  Pool pool(rhi::rtTextureSet, "TextureSet");
  // 1024 is the capacity of a pool on which set_capacity was not called.
  for (uint32_t i = 0; i < 1024; ++i) ASSERT_NE(pool.allocate(), rhi::InvalidHandle) << i;
  support::CaptureLog log;
  EXPECT_EQ(pool.allocate(), rhi::InvalidHandle);
  EXPECT_TRUE(log.contains(LogLevel::Error, "RHI", "can't alloc more than 1024 TextureSets\n"));
  EXPECT_EQ(pool.used(), 1024u);
}

TEST(ResourcePool, FailedChecksResolveToNullAndReleaseNothing)
{
  Pool textures(rhi::rtTextureSet, "TextureSet");
  Pool depth(rhi::rtDepthStencilState, "DepthStencilState");
  const rhi::Handle live = textures.allocate();
  const rhi::Handle stale = textures.allocate();
  textures.release(stale);
  const rhi::Handle reused = textures.allocate(); // same slot as stale, next generation
  // Built by hand with generation 1 and index 7; the pool has used just slots 0 and 1, so this
  // slot was never given out.
  const rhi::Handle freed_slot = rhi::make_handle(rhi::rtTextureSet, 1, 7);

  // Each case fails a different check, and the assertion text tells which one stopped it.
  const struct {
    const char* what;
    const Pool& pool;
    rhi::Handle handle;
    const char* assertion;
  } cases[] = {
      {"another kind's handle", depth, live, "type == RT"},
      {"index past the capacity", textures, rhi::make_handle(rhi::rtTextureSet, 1, 5000), "index < _ObjectCount"},
      {"slot never allocated", textures, freed_slot, "e->allocated"},
      {"stale generation", textures, stale, "e->generation == gen"},
  };
  for (const auto& c : cases) {
    support::AssertProbe probe;
    EXPECT_EQ(c.pool.resolve(c.handle), nullptr) << c.what;
    EXPECT_TRUE(probe.reported(c.assertion)) << c.what;
    EXPECT_FALSE(c.pool.is_valid(c.handle)) << c.what;
  }
  {
    support::AssertProbe probe;
    EXPECT_EQ(textures.resolve(rhi::InvalidHandle), nullptr);
    // The invalid handle is an accepted input: it resolves to null without an assertion.
    EXPECT_EQ(probe.count(), 0u);
  }

  // A stale release must not free the slot's new occupant; a foreign one must not touch this pool.
  const uint32_t used = textures.used();
  {
    support::AssertProbe probe;
    textures.release(stale);
    depth.release(live);
    textures.release(rhi::InvalidHandle);
    EXPECT_TRUE(probe.reported("e->generation == gen"));
    EXPECT_TRUE(probe.reported("type == RT"));
  }
  // None of the three releases above may change the count.
  EXPECT_EQ(textures.used(), used);
  EXPECT_NE(textures.resolve(reused), nullptr);
  EXPECT_NE(textures.resolve(live), nullptr);
  textures.release(reused);
  {
    support::AssertProbe probe;
    // The slot is already free, so the second release is stopped by the allocated check and the
    // count falls by one, not two.
    textures.release(reused); // twice
    EXPECT_TRUE(probe.reported("e->allocated"));
  }
  EXPECT_EQ(textures.used(), used - 1);
}

TEST(ResourcePool, CapacityIsSetBeforeTheFirstObject)
{
  {
    Pool pool(rhi::rtTexture, "Texture");
    // Accepted because no object has been allocated yet.
    EXPECT_TRUE(pool.set_capacity(2048));
    for (uint32_t i = 0; i < 2048; ++i) ASSERT_NE(pool.allocate(), rhi::InvalidHandle) << i;
    support::CaptureLog log;
    EXPECT_EQ(pool.allocate(), rhi::InvalidHandle);
    EXPECT_TRUE(log.contains("can't alloc more than 2048 Textures\n"));
    support::AssertProbe probe;
    EXPECT_FALSE(pool.set_capacity(16)); // storage exists: the capacity stays
    EXPECT_EQ(pool.capacity(), 2048u);
  }
  // The index has 20 bits, so its mask is 0xFFFFF and the capacity must stay below that: 0xFFFFE
  // passes, 0xFFFFF does not.
  const struct {
    uint32_t count;
    bool accepted;
  } cases[] = {{0xFFFFEu, true}, {0xFFFFFu, false}, {0xFFFFFFFFu, false}};
  for (const auto& c : cases) {
    Pool pool(rhi::rtSamplerState, "SamplerState");
    support::AssertProbe probe;
    EXPECT_EQ(pool.set_capacity(c.count), c.accepted) << c.count;
    EXPECT_EQ(probe.reported("max_cnt < handleIndexMask"), !c.accepted) << c.count;
    // A refused capacity leaves the default of 1024 in force.
    EXPECT_EQ(pool.capacity(), c.accepted ? c.count : 1024u);
  }
}

TEST(ResourcePool, ControlWordKeepsTheOwnersBits)
{
  Pool pool(rhi::rtCommandList, "CommandList");
  const rhi::Handle h = pool.allocate();
  // Sets the top seven bits of slot 0's control word, which the pool must carry through release
  // and allocation.
  pool.set_owner_bits(0, 0xFE000000u);
  pool.release(h);
  const rhi::Handle again = pool.allocate();
  EXPECT_EQ(pool.control_word(0) & 0xFE000000u, 0xFE000000u);
  // The generation still moves from 1 to 2, so the owner's bits do not disturb the pool's own
  // count.
  EXPECT_EQ(rhi::handle_generation(again), 2u);
  EXPECT_NE(pool.resolve(again), nullptr);
}

TEST(ResourcePool, ThreadsAllocateAndReleaseWithoutLosingEntries)
{
  Pool pool(rhi::rtConstBuffer, "ConstBuffer");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&pool] {
      // Four threads hold at most two entries each, so no more than 8 of the 1024 are in use at
      // once and the pool cannot run full here.
      for (int i = 0; i < 2000; ++i) {
        rhi::Handle a = pool.allocate(), b = pool.allocate();
        pool.release(a);
        pool.release(b);
      }
    });
  for (std::thread& t : threads) t.join();
  // A lost or doubled update of the count under contention would leave it off zero.
  EXPECT_EQ(pool.used(), 0u);
  // Every entry is still on the free list: the pool fills to its capacity.
  for (uint32_t i = 0; i < 1024; ++i) ASSERT_NE(pool.allocate(), rhi::InvalidHandle) << i;
}

TEST(ResourceTypes, NamesOfTheElevenKinds)
{
  const struct {
    uint32_t tag;
    const char* name;
  } kinds[] = {
      {0x0B, "VertexBuffer"},        {0x0C, "IndexBuffer"}, {0x16, "ConstBuffer"},       {0x1F, "Texture"},
      {0x29, "RenderPipelineState"}, {0x2A, "SamplerState"}, {0x2B, "DepthStencilState"}, {0x33, "RenderScene"},
      {0x34, "CommandList"},         {0x3D, "PacketList"},  {0x3E, "TextureSet"},
  };
  for (const auto& k : kinds) EXPECT_STREQ(rhi::resource_type_name(k.tag), k.name) << k.tag;
  // A tag that belongs to no kind gives null rather than a placeholder name.
  EXPECT_EQ(rhi::resource_type_name(0x01), nullptr);
}
