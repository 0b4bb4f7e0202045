/*
 * Pins down what users of the object pool and its handles can rely on: the order in which entries
 * are reused, how generations age, when objects are built, which bad handles are reported, and
 * that threads never share an entry. Much of it is table-driven, with scripted steps run against a
 * new pool or bad handles paired with the assertion text they must raise. Released entries stay
 * zombies until a purge, while release_now skips that state, and many expectations hinge on the
 * difference. The assertion texts are matched against the pool's own, so rewording one there fails
 * tests here.
 */
#include "Engine/Game/g_ObjectPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"

namespace {

struct PoolThing {
  uint32_t value = 7; // constructed on first hand-out
  // 0 means no holder. The thread test writes a worker's id here and must clear it before giving
  // the entry back.
  uint32_t owner = 0;
};

using EntityLikePool = game::ObjectPool<PoolThing, game::otEntity>;

// One scripted scenario: 'a' alloc (expect handle), 'r' release, 'n' release_now, 'p' purge,
// 'v' is_valid (expect 0/1), 'u' used (expect count).
struct PoolStep {
  char op;
  // The handle for 'r', 'n' and 'v'; the other operations ignore it.
  uint32_t arg;
  uint32_t expect;
};

struct PoolScenario {
  const char* what;
  uint32_t capacity;
  std::vector<PoolStep> steps;
  const char* message; // a log line the scenario must produce, or null
};

constexpr uint32_t PoolH(uint32_t gen, uint32_t index) { return game::make_handle(game::otEntity, gen, index); }
constexpr uint32_t PoolInvalid = game::InvalidHandle;

// Steps that take n fresh entries, which come out in index order with generation 1: pool_allocs(3)
// expects indices 0, 1 and 2. n must not exceed the scenario's capacity, or the last steps would
// get InvalidHandle instead.
std::vector<PoolStep> pool_allocs(uint32_t n)
{
  std::vector<PoolStep> s;
  for (uint32_t i = 0; i < n; ++i) s.push_back({'a', 0, PoolH(1, i)});
  return s;
}

// The left list is taken by value, so the steps are appended to a copy and a temporary from
// pool_allocs can be extended in place.
std::vector<PoolStep> operator+(std::vector<PoolStep> a, const std::vector<PoolStep>& b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Drives entry 0 through all values of the four-bit generation. The loop expects 1, 2 and so on up
// to 15, then 16 & 15 = 0.
std::vector<PoolStep> pool_wrap_steps()
{
  std::vector<PoolStep> s;
  for (uint32_t gen = 1; gen <= 16; ++gen) {
    s.push_back({'a', 0, PoolH(gen & 15, 0)});
    // The sixteenth allocation stays live, so the check after the loop meets an entry in use at
    // generation 0 and not a free one.
    if (gen < 16) s.push_back({'n', PoolH(gen, 0), 0});
  }
  s.push_back({'v', PoolH(1, 0), 0}); // generation 0 is live, 1 is not
  s.push_back({'n', PoolH(0, 0), 0});
  s.push_back({'a', 0, PoolH(1, 0)});
  s.push_back({'v', PoolH(1, 0), 1}); // a handle of sixteen lifetimes ago matches again
  return s;
}

TEST(ObjectPool, ScriptedEdgeCases)
{
  // Freed entries go ahead of fresh ones: with three of eight taken, releasing and purging entry 1
  // makes the next allocation return entry 1 at generation 2, not entry 3. In the zombie scenario
  // both entries of a pool of two are taken and one is released; used stays 2 and a further
  // allocation is refused until the purge brings it down to 1.
  const PoolScenario scenarios[] = {
      {"first handles", 8, pool_allocs(3), nullptr},
      {"reuse steps the generation", 8,
       pool_allocs(3) + std::vector<PoolStep>{{'r', PoolH(1, 1), 0}, {'p', 0, 0}, {'a', 0, PoolH(2, 1)}, {'v', PoolH(1, 1), 0}, {'v', PoolH(2, 1), 1}},
       nullptr},
      {"last released is reused first", 8,
       pool_allocs(8) + std::vector<PoolStep>{{'r', PoolH(1, 4), 0}, {'r', PoolH(1, 7), 0}, {'p', 0, 0}, {'a', 0, PoolH(2, 7)}, {'a', 0, PoolH(2, 4)}},
       nullptr},
      {"release_now goes straight back", 8,
       pool_allocs(3) + std::vector<PoolStep>{{'n', PoolH(1, 2), 0}, {'u', 0, 2}, {'a', 0, PoolH(2, 2)}}, nullptr},
      {"zombies count as used until the purge", 2,
       pool_allocs(2) + std::vector<PoolStep>{{'r', PoolH(1, 0), 0},
                                     {'v', PoolH(1, 0), 0},
                                     {'u', 0, 2},
                                     {'a', 0, PoolInvalid},
                                     {'p', 0, 0},
                                     {'u', 0, 1},
                                     {'a', 0, PoolH(2, 0)}},
       "can't alloc more than 2 Entitys\n"},
      {"after the last entry the list wraps to the first", 3,
       pool_allocs(3) + std::vector<PoolStep>{{'a', 0, PoolInvalid}, {'n', PoolH(1, 0), 0}, {'a', 0, PoolH(2, 0)}, {'a', 0, PoolInvalid}},
       "can't alloc more than 3 Entitys\n"},
      {"generation wraps after fifteen", 4, pool_wrap_steps(), nullptr},
  };
  for (const PoolScenario& sc : scenarios) {
    SCOPED_TRACE(sc.what);
    // Both are new for each scenario, so messages don't carry over, and they are declared before
    // the pool so that its construction and destruction happen while they are in place.
    support::CaptureLog log;
    support::AssertProbe probe;
    EntityLikePool pool(sc.capacity);
    for (size_t i = 0; i < sc.steps.size(); ++i) {
      const PoolStep& s = sc.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      switch (s.op) {
      case 'a': EXPECT_EQ(pool.alloc(), s.expect); break;
      case 'r': pool.release(s.arg); break;
      case 'n': pool.release_now(s.arg); break;
      case 'p': pool.purge(); break;
      case 'v': EXPECT_EQ(pool.is_valid(s.arg), s.expect != 0); break;
      case 'u': EXPECT_EQ(pool.used(), s.expect); break;
      }
    }
    // Running out of entries logs an error and returns InvalidHandle but raises no assertion, and
    // neither does asking is_valid about a stale or zombie handle. The count is therefore 0 for
    // the refusing scenarios too.
    EXPECT_EQ(probe.count(), 0u);
    if (sc.message) {
      EXPECT_TRUE(log.contains(LogLevel::Error, "game", sc.message)) << log.text();
    }
  }
}

TEST(ObjectPool, ObjectsAreBuiltOnFirstHandOutAndKeptThroughTheZombieState)
{
  // The large capacity makes the next check meaningful: one allocation must construct one object,
  // not 102400.
  EntityLikePool pool(102400);
  game::Handle a = pool.alloc();
  EXPECT_EQ(pool.constructed(), 1u);
  ASSERT_NE(pool.get(a), nullptr);
  EXPECT_EQ(pool.get(a)->value, 7u);
  // A value the initializer can't produce, so finding it after release, purge and a new allocation
  // proves the object was not built again.
  pool.get(a)->value = 99;
  pool.release(a);
  EXPECT_EQ(pool.zombie_count(), 1u);
  pool.purge();
  game::Handle b = pool.alloc();
  EXPECT_EQ(game::handle_index(b), 0u);
  EXPECT_EQ(pool.get(b)->value, 99u); // reused in place, not rebuilt
  EXPECT_EQ(pool.constructed(), 1u);
}

// The address an allocation tells for the next one is that object's, whichever way the free list goes:
// fresh entries (none: never handed out), zombies purged together (the last released first).
TEST(ObjectPool, AnAllocationTellsWhereTheNextOneLies)
{
  EntityLikePool pool(8);
  const PoolThing unset;
  // Starts at a non-null address so that a null afterwards shows alloc wrote the result, rather
  // than leaving the variable alone.
  const PoolThing* next = &unset;
  game::Handle a = pool.alloc(&next);
  EXPECT_EQ(next, nullptr); // entry 1 was never handed out
  next = &unset;
  game::Handle b = pool.alloc(&next);
  EXPECT_EQ(next, nullptr);
  // Fetched while the handle is still live, because get refuses it once it is released.
  const PoolThing* at_a = pool.get(a);
  pool.release(a);
  pool.release(b);
  pool.purge();
  game::Handle c = pool.alloc(&next); // b's entry: released last, handed out first
  EXPECT_EQ(game::handle_index(c), game::handle_index(b));
  EXPECT_EQ(next, at_a);
  // Takes a's old entry. The pointer still holds at_a from the previous call, so the null expected
  // below must have been written by this one.
  game::Handle d = pool.alloc(&next);
  EXPECT_EQ(pool.get(d), at_a);
  EXPECT_EQ(next, nullptr); // entry 2 was never handed out
  EXPECT_EQ(pool.address_of(d), at_a);
  // An index within the capacity whose entry was never handed out has no object, hence no address.
  EXPECT_EQ(pool.address_of(game::make_handle(game::otEntity, 1, 5)), nullptr);
}

TEST(ObjectPool, CapacityLimitAndSpareHeaderBits)
{
  support::AssertProbe probe;
  EntityLikePool pool;
  // The limit is exclusive: 0xFFFFF, the largest index a handle can hold, is refused and leaves
  // the capacity at 0, while 0xFFFFE is accepted.
  pool.set_capacity(0xFFFFF);
  EXPECT_TRUE(probe.reported("max_cnt < handleIndexMask"));
  EXPECT_EQ(pool.capacity(), 0u);
  pool.set_capacity(0xFFFFE);
  EXPECT_EQ(pool.capacity(), 0xFFFFEu);
  EXPECT_EQ(probe.count(), 1u);

  game::Handle h = pool.alloc();
  // The spare bits are the top six of the header word. 0x2D is 101101 in binary, so both a set bit
  // that gets lost and a clear bit that gets overwritten would show. They have to survive release,
  // purge, reallocation and release_now, all of which change the rest of the word.
  pool.set_spare_bits(0, 0x2D);
  pool.set_capacity(4); // too late: the storage exists
  EXPECT_EQ(pool.capacity(), 0xFFFFEu);
  pool.release(h);
  pool.purge();
  EXPECT_EQ(pool.header_word(0) >> 26, 0x2Du);
  h = pool.alloc();
  EXPECT_EQ(pool.header_word(0) >> 26, 0x2Du);
  pool.release_now(h);
  EXPECT_EQ(pool.header_word(0) >> 26, 0x2Du);
  EXPECT_EQ(pool.header_word(0) & 3u, 0u);
}

TEST(ObjectPool, BadHandlesAreReportedAndRefused)
{
  EntityLikePool pool(4);
  game::Handle live = pool.alloc();
  game::Handle zombie = pool.alloc();
  game::Handle freed = pool.alloc();
  pool.release(zombie);
  pool.release_now(freed);
  // Index and generation equal those of the live object, so only the type check can turn this
  // handle away.
  const game::Handle foreign = game::make_handle(game::otCollider, 1, 0);
  const game::Handle stale = game::make_handle(game::otEntity, 5, game::handle_index(live));
  // Index 4 is the first one outside a pool of four, which tests the edge of the range check.
  const game::Handle beyond = game::make_handle(game::otEntity, 1, 4);
  const game::Handle far_beyond = game::make_handle(game::otEntity, 1, 0xFFFFF);
  const game::Handle never = game::make_handle(game::otEntity, 1, 3); // never handed out

  struct Case {
    const char* what;
    game::Handle h;
    // Matched against the text of the failed assertion, which for a wrong type is worded
    // differently in get and in is_valid.
    const char* get_report; // also what release and release_now report
    const char* valid_report; // null: answered quietly
  };
  const Case cases[] = {
      {"foreign", foreign, "type == OT", "((h & handleTypeMask) >> handleTypeShift) == OT"},
      {"beyond the capacity", beyond, "index < _ObjectCount", "index < _ObjectCount"},
      {"far beyond the capacity", far_beyond, "index < _ObjectCount", "index < _ObjectCount"},
      {"stale generation", stale, "e->generation == gen", nullptr},
      {"zombie", zombie, "!e->zombie", nullptr},
      {"freed", freed, "e->allocated", nullptr},
      {"never handed out", never, "e->allocated", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      support::AssertProbe probe;
      EXPECT_EQ(pool.get(c.h), nullptr);
      EXPECT_EQ(probe.count(), 1u);
      EXPECT_TRUE(probe.reported(c.get_report));
    }
    {
      // is_valid stays quiet about handles that have merely expired or were never issued, but
      // reports a wrong type or an index out of range, since no handle from this pool could have
      // those.
      support::AssertProbe probe;
      EXPECT_FALSE(pool.is_valid(c.h));
      if (c.valid_report) {
        EXPECT_TRUE(probe.reported(c.valid_report));
      } else {
        EXPECT_EQ(probe.count(), 0u);
      }
    }
    {
      support::AssertProbe probe;
      // Taken before the two calls so that a refused release can be shown to change neither count.
      // Zombies count as used, so used is 2 here: the live object and the zombie.
      uint32_t used = pool.used(), zombies = pool.zombie_count();
      pool.release(c.h);
      pool.release_now(c.h);
      EXPECT_EQ(probe.count(), 2u);
      EXPECT_TRUE(probe.reported(c.get_report));
      EXPECT_EQ(pool.used(), used);
      EXPECT_EQ(pool.zombie_count(), zombies);
    }
  }
  // None of it touched the live object or the free list.
  EXPECT_TRUE(pool.is_valid(live));
  {
    support::AssertProbe probe;
    EXPECT_FALSE(pool.is_valid(game::InvalidHandle));
    EXPECT_TRUE(probe.reported("h != InvalidHandle"));
    // get returns null for InvalidHandle without a report, so the count stays at the one raised by
    // is_valid.
    EXPECT_EQ(pool.get(game::InvalidHandle), nullptr);
    EXPECT_EQ(probe.count(), 1u);
  }
  // The purge puts entry 1 ahead of entry 2, which release_now had already freed, and the
  // untouched entry 3 comes last. A bad release that had slipped through would disturb this order
  // or the generations.
  pool.purge();
  EXPECT_EQ(pool.alloc(), game::make_handle(game::otEntity, 2, 1));
  EXPECT_EQ(pool.alloc(), game::make_handle(game::otEntity, 2, 2));
  EXPECT_EQ(pool.alloc(), game::make_handle(game::otEntity, 1, 3));
}

// Before the first allocation, lookups, releases and purges must all be harmless, and the first
// handle afterwards is still entry 0 at generation 1.
TEST(ObjectPool, HandlesOfAnUnusedPoolResolveToNothing)
{
  support::AssertProbe probe;
  EntityLikePool pool(16);
  EXPECT_EQ(pool.get(game::make_handle(game::otEntity, 1, 3)), nullptr);
  EXPECT_FALSE(pool.is_valid(game::make_handle(game::otEntity, 1, 3)));
  pool.release(game::make_handle(game::otEntity, 1, 3));
  pool.purge();
  EXPECT_EQ(pool.alloc(), game::make_handle(game::otEntity, 1, 0));
}

TEST(ObjectPool, IterationVisitsLiveObjectsAndMayReleaseThem)
{
  EntityLikePool pool(8);
  std::vector<game::Handle> h;
  for (int i = 0; i < 5; ++i) h.push_back(pool.alloc());
  pool.release(h[1]);
  pool.release_now(h[3]);
  std::vector<game::Handle> seen;
  pool.for_each_live([&](game::Handle x, PoolThing*) {
    seen.push_back(x);
    // Releasing during the walk only makes the entry a zombie. With h[1] already one, the three
    // visited here bring the count to four; h[3] was freed at once and isn't among them.
    pool.release(x);
  });
  EXPECT_EQ(seen, (std::vector<game::Handle>{h[0], h[2], h[4]}));
  EXPECT_EQ(pool.zombie_count(), 4u);
  pool.purge();
  EXPECT_EQ(pool.used(), 0u);
}

// Each worker marks the entries it holds with its id. A nonzero owner on a new entry, or another
// id on a held one, means two threads had the same entry.
TEST(ObjectPool, ThreadsAllocatingAndReleasingNeverShareAnEntry)
{
  using Pool = game::ObjectPool<PoolThing, game::otCollider>;
  Pool pool(64);
  std::atomic<int> clashes{0};
  std::atomic<int> refused{0};
  auto worker = [&](uint32_t id) {
    std::vector<game::Handle> mine;
    // Twelve allocating rounds and one releasing round make a cycle of 13, so 2000 rounds end 11
    // allocations into a cycle (153 x 13 = 1989), provided none is refused.
    for (int round = 0; round < 2000; ++round) {
      if (mine.size() < 12) {
        game::Handle h = pool.alloc();
        if (h == game::InvalidHandle) {
          ++refused;
          continue;
        }
        PoolThing* t = pool.get(h);
        if (!t || t->owner != 0) ++clashes;
        if (t) t->owner = id;
        mine.push_back(h);
      } else {
        for (game::Handle h : mine) {
          PoolThing* t = pool.get(h);
          if (!t || t->owner != id) ++clashes;
          // Must come before the release: the object is reused as it stands, so the next holder
          // would find the old id and count a clash.
          if (t) t->owner = 0;
          pool.release_now(h);
        }
        mine.clear();
      }
    }
    // Gives back what the unfinished last cycle still holds, or used would not be 0 at the end.
    for (game::Handle h : mine) {
      pool.get(h)->owner = 0;
      pool.release_now(h);
    }
  };
  std::vector<std::thread> threads;
  // Ids start at 1 because 0 marks an entry without a holder.
  for (uint32_t i = 1; i <= 4; ++i) threads.emplace_back(worker, i);
  for (auto& t : threads) t.join();
  EXPECT_EQ(clashes.load(), 0);
  EXPECT_EQ(refused.load(), 0); // 4 x 12 fit into 64
  EXPECT_EQ(pool.used(), 0u);
}

TEST(Handles, TextNamesTypeIndexAndGeneration)
{
  struct Case {
    game::Handle h;
    const char* text;
  };
  // The second case has the largest generation and index a handle can carry. A type with no
  // printable name gives "<unknown>", whether it has a constant or is a bare number, and the index
  // and generation are still printed.
  const Case cases[] = {
      {game::make_handle(game::otEntity, 1, 5), "Entity-5 gen.1"},
      {game::make_handle(game::otBehaviourEvent, 15, 0xFFFFF), "BehaviourEvent-1048575 gen.15"},
      {game::make_handle(game::otFixedConstraint, 2, 3), "<unknown>-3 gen.2"},
      {game::make_handle(0xC9, 0, 0), "<unknown>-0 gen.0"},
      {game::make_handle(game::otSound3D, 3, 12), "Sound3D-12 gen.3"},
  };
  for (const Case& c : cases) {
    char buf[48];
    EXPECT_STREQ(game::handle_to_text(buf, sizeof buf, c.h), c.text);
    EXPECT_STREQ(game::HandleText(c.h).c_str(), c.text);
  }
  // Fixes the bit layout: type from bit 24, generation from bit 20 and index in the low 20 bits,
  // so 1 << 24 plus 1 << 20 plus 0.
  EXPECT_EQ(game::make_handle(1, 1, 0), 0x01100000u);
}

} // namespace
