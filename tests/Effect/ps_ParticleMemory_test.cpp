// The particle heap and the containers that take their records from it.
#include <gtest/gtest.h>

#include "Core/core_Format.h"
#include "Core/mem_Allocator.h"
#include "Core/mem_SpaceAlloc.h"
#include "Effect/ps_ParticleMemory.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"

namespace {

// Compares by address, not by name, so another allocator that is also called "PS-Mem" would not
// pass for the one asked about.
bool ps_mem_registered(const mem::Allocator* a)
{
  for (int i = 0; i < mem::allocator_count(); ++i)
    if (mem::allocator_at(i) == a) return true;
  return false;
}

// Bytes taken from the current particle heap, as capacity minus free bytes. It needs a heap: after
// set_mem_size(0) particle_mem() is null and this must not be called. Values taken before and
// after a change of heap refer to different heaps.
size_t ps_mem_used()
{
  auto* heap = static_cast<mem::SpaceAlloc*>(ps::particle_mem());
  return heap->capacity() - heap->free_bytes();
}

// Fills the first n records as live particles.
void ps_mem_fill(ps::Container& c, uint32_t n)
{
  for (uint32_t i = 0; i < n; ++i) {
    // The age is the record's index, so a case can later tell whether a given record kept its
    // contents. The caller keeps n within the capacity of an allocated container.
    ps::Particle& p = c.add();
    p._alive = 1;
    p._age = float(i);
  }
}

} // namespace

class ParticleMemory : public ::testing::Test {
protected:
  // The heap is shared by the whole process and some cases shrink it, so each case here asks for 1
  // MiB again.
  void SetUp() override { ps::set_mem_size(1u << 20); }
};

TEST(ParticleHeap, EachSizeReplacesTheHeapWithABlockOfTheStandardAllocator)
{
  // Without a heap at this point the baseline below holds no earlier particle block, which would
  // distort the differences.
  ps::set_mem_size(0);
  support::CaptureLog log(5);
  const int32_t std_before = mem::std_mem().stats().current;
  ps::set_mem_size(1048576);
  mem::Allocator* first = ps::particle_mem();
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->name(), "PS-Mem");
  EXPECT_TRUE(ps_mem_registered(first));
  EXPECT_TRUE(log.contains(LogLevel::Note, "viz3.ParticleSystem", "particle mem-size set to 1'048'576\n"));
  EXPECT_GE(mem::std_mem().stats().current - std_before, 1048576 - 4096);

  // If the 1 MiB block stayed allocated next to the new one, the standard allocator would be about
  // 1052672 bytes above the baseline, far over the limit of 524288 checked below.
  ps::set_mem_size(4096);
  mem::Allocator* second = ps::particle_mem();
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(ps_mem_registered(second));
  EXPECT_TRUE(log.contains("particle mem-size set to 4'096\n"));
  // The old block went back.
  EXPECT_LT(mem::std_mem().stats().current - std_before, 1048576 / 2);
  void* block = second->alloc(2000);
  EXPECT_NE(block, nullptr);
  // With 2000 of the 4096 bytes out, this request has to fail rather than be served from
  // elsewhere.
  EXPECT_EQ(second->alloc(4096), nullptr);
  // A heap replaced with a block still in it raises an assert, so the block goes back first.
  second->free(block);
}

TEST_F(ParticleMemory, AContainerHoldsRecordsOnlyWhileAllocated)
{
  const size_t idle = ps_mem_used();
  ps::Container c;
  EXPECT_EQ(c.capacity(), 1024u);
  EXPECT_FALSE(c.has_block());
  // A container without a block counts as full even with no live particles, so code that asks
  // full() before add() never writes without memory.
  EXPECT_TRUE(c.full());
  EXPECT_EQ(ps_mem_used(), idle);

  c.set_capacity(50);
  ASSERT_TRUE(c.allocate());
  EXPECT_GE(ps_mem_used() - idle, 50 * sizeof(ps::Particle));
  for (uint32_t i = 0; i < 50; ++i) EXPECT_EQ(c.particles()[i]._alive, 0) << i;
  ps_mem_fill(c, 50);
  EXPECT_EQ(c.alive_count(), 50u);
  EXPECT_TRUE(c.full());
  c.release();
  EXPECT_FALSE(c.has_block());
  EXPECT_EQ(c.alive_count(), 0u);
  EXPECT_EQ(ps_mem_used(), idle);
}

TEST_F(ParticleMemory, TheHighWaterMarkIsLoggedOnlyWhenTheUseGrows)
{
  support::CaptureLog log(5);
  ps::Container a, b;
  a.set_capacity(100);
  b.set_capacity(10);
  ASSERT_TRUE(a.allocate());
  EXPECT_EQ(log.count("particle-mem usage increased to "), 1u);
  const std::string first = "particle-mem usage increased to " + std::string(format_number(ps_mem_used()).c_str());
  EXPECT_TRUE(log.contains(LogLevel::Note, "viz3.ParticleSystem", first + "\n"));
  a.release();
  // Taking the same 100 records again only reaches the old mark and logs nothing; the 10 records
  // of the second container then pass it, which gives message two.
  ASSERT_TRUE(a.allocate()); // the same use again
  ASSERT_TRUE(b.allocate());
  EXPECT_EQ(log.count("particle-mem usage increased to "), 2u);
  EXPECT_EQ(ps::particle_mem_high_water(), uint32_t(ps_mem_used()));
  b.release();
  a.release();
  ASSERT_TRUE(b.allocate()); // less than before
  EXPECT_EQ(log.count("particle-mem usage increased to "), 2u);
}

TEST_F(ParticleMemory, ACapacityAskedForWhileParticlesLiveWaitsForTheNextBlock)
{
  support::AssertProbe asserts;
  ps::Container c;
  c.set_capacity(10);
  ASSERT_TRUE(c.allocate());
  ps_mem_fill(c, 7);
  const size_t used = ps_mem_used();

  c.set_capacity(10); // the current value: nothing
  EXPECT_EQ(c.alive_count(), 7u);
  EXPECT_EQ(c.pending_capacity(), 0u);

  c.set_capacity(40);
  EXPECT_EQ(asserts.count(), 0u);
  EXPECT_EQ(c.capacity(), 10u); // the held block is not outgrown
  EXPECT_EQ(c.pending_capacity(), 40u);
  EXPECT_EQ(c.alive_count(), 7u);
  EXPECT_EQ(c.particles()[6]._age, 6.0f);
  EXPECT_EQ(ps_mem_used(), used);

  c.release();
  ASSERT_TRUE(c.allocate());
  EXPECT_EQ(c.capacity(), 40u);
  EXPECT_EQ(c.pending_capacity(), 0u);
  // The block grew from 10 to 40 records, so the use rises by at least 30 records.
  EXPECT_GE(ps_mem_used(), used + 30 * sizeof(ps::Particle));

  // Asking for the held size again drops a wish made in between.
  ps_mem_fill(c, 1);
  // The wish for 5 is replaced by the size already held, 40. Were it still pending, the next
  // allocate() would give a block of 5.
  c.set_capacity(5);
  c.set_capacity(40);
  c.release();
  ASSERT_TRUE(c.allocate());
  EXPECT_EQ(c.capacity(), 40u);
}

TEST_F(ParticleMemory, ANewCapacityWithoutLiveParticlesTakesANewDeadBlock)
{
  ps::Container c;
  c.set_capacity(10);
  ASSERT_TRUE(c.allocate());
  // Taking off just the 10 records leaves any bookkeeping of the allocator in the base figure.
  const size_t idle = ps_mem_used() - 10 * sizeof(ps::Particle);
  ps_mem_fill(c, 10);
  // Only the count drops to zero; nothing here clears the _alive flags that the fill set. The
  // check at the end therefore shows that the new block starts out dead.
  c.set_alive_count(0);
  c.set_capacity(30);
  ASSERT_TRUE(c.has_block());
  EXPECT_EQ(c.capacity(), 30u);
  EXPECT_GE(ps_mem_used() - idle, 30 * sizeof(ps::Particle));
  for (uint32_t i = 0; i < 30; ++i) EXPECT_EQ(c.particles()[i]._alive, 0) << i;
}

TEST_F(ParticleMemory, AFullHeapGivesTheErrorAndNoBlock)
{
  ps::set_mem_size(4096);
  support::CaptureLog log(5);
  support::AssertProbe asserts;
  ps::Container c;
  c.set_capacity(100);
  EXPECT_FALSE(c.allocate());
  // 100 records come to 9600 bytes, 96 each, more than the whole heap of 4096.
  EXPECT_TRUE(log.contains(LogLevel::Error, "viz3.ParticleSystem", "failed to allocate 9'600 bytes for particles\n"));
  EXPECT_TRUE(asserts.reported("_particle"));
  EXPECT_FALSE(c.has_block());
  EXPECT_EQ(c.alive_count(), 0u);
  EXPECT_TRUE(c.full()); // so nothing is ever written
  // A smaller system still fits.
  c.set_capacity(10);
  // Ten records need 960 bytes, and the failed attempt before does not stop the container from
  // allocating.
  EXPECT_TRUE(c.allocate());
}

TEST_F(ParticleMemory, WithoutAHeapAllocateAssertsAndBlocksOfAnOldHeapStayOutOfTheNewOne)
{
  ps::Container c;
  c.set_capacity(16);
  ASSERT_TRUE(c.allocate());
  {
    support::AssertProbe probe; // the old heap goes with a block still in it: reported
    ps::set_mem_size(8192);
    EXPECT_TRUE(probe.reported("info.fordblks == _total_free_space"));
  }
  // Measured on the new heap, before the release. Were the old block handed to this heap, the
  // figure would change or the heap be damaged.
  const size_t fresh = ps_mem_used();
  c.release(); // its block belonged to the heap that is gone
  EXPECT_EQ(ps_mem_used(), fresh);
  EXPECT_FALSE(c.has_block());

  ps::set_mem_size(0);
  ASSERT_EQ(ps::particle_mem(), nullptr);
  support::AssertProbe asserts;
  EXPECT_FALSE(c.allocate());
  EXPECT_TRUE(asserts.reported("_Alloc"));
  EXPECT_FALSE(c.has_block());
  // Cases outside the fixture may follow, so the process is not left without a heap.
  ps::set_mem_size(1u << 20);
}
