/*
 * Checks the table of named counters, each holding a count and a running total, and the
 * process-wide table behind StatCounters. Registration hands out consecutive indices, and writers,
 * readers and searches all refer to counters by them. Most tests use a table of their own, several
 * filled with the same engine list, so fixed indices can be expected. The last one works on the
 * shared table and therefore measures relative to its current size.
 */
#include "Core/core_StatCounters.h"
#include "tests/support/support_CaptureLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Def {
  const char* id;
  const char* label;
  // Chooses the registration function; persistent counters keep their values through a frame
  // reset.
  bool persistent;
};

// The counters the engine's modules register, in their order.
const Def EngineCounters[] = {
    {"rhi'rc.vertex-buffer", "vb-count", true},
    {"rhi'rc.index-buffer", "ib-count", true},
    {"rhi'rc.const-buffer", "cb-count", true},
    {"rhi'rc.texture", "tex-count", true},
    {"rhi'rc.texture-set", "texset-count", true},
    {"rhi'rc.pipeline-state", "ps-count", true},
    {"rhi'dip-count", "dip-count", false},
    {"rhi'dp", "dp-count", false},
    {"rhi'set-pipeline-state", "set-ps-count", false},
    {"rhi'set-tex", "set-tex-count", false},
    {"rhi'set-constbuf", "set-cb-count", false},
    {"rhi'triangles", "triangles", false},
    {"phys'contact-count", "contact count", false},
    {"phys'raytest-count", "ray-test count", false},
    {"phys'shapecast-count", "shape-cast count", false},
    {"phys'phantom.total-count", "total", false},
    {"phys'phantom.active-count", "active", false},
    {"phys'rigid-body.total-count", "total", false},
    {"phys'rigid-body.active-count", "active", false},
    {"script'inuse-mem-size", "mem", false},
    {"script'thread-total-count", "total", false},
    {"script'thread-alive-count", "alive", false},
    {"script'thread-active-count", "total", false},
};

// Indices must equal positions in EngineCounters, because the tests rely on them: 0 to 5 are the
// persistent ones, 6 is dip-count and 21 thread-alive-count.
void register_engine_counters(StatCounterTable& t)
{
  for (const Def& d : EngineCounters) {
    uint32_t i = d.persistent ? t.register_persistent(d.id, d.label, -1) : t.register_counter(d.id, d.label, -1);
    ASSERT_EQ(i, uint32_t(&d - EngineCounters));
  }
}

// Turns found indices into id texts, so that a failed comparison shows names and the order is
// checked too.
std::vector<std::string> ids(const StatCounterTable& t, const Array<uint32_t>& found)
{
  std::vector<std::string> out;
  for (uint32_t i : found) out.push_back(t.id_text(i));
  return out;
}

} // namespace

TEST(StatCounters, RegistrationCutsIdsAndLabels)
{
  StatCounterTable t;
  std::string long_id(70, 'i'), long_label(30, 'l');
  uint32_t a = t.register_counter(long_id.c_str(), long_label.c_str(), 3);
  // Null texts are accepted and read back as empty strings; the counter still takes an index.
  uint32_t b = t.register_persistent(nullptr, nullptr, -1);
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 1u);
  EXPECT_EQ(std::string(t.id_text(a)), std::string(59, 'i'));
  EXPECT_EQ(std::string(t.label(a)), std::string(27, 'l'));
  EXPECT_STREQ(t.id_text(b), "");
  EXPECT_STREQ(t.label(b), "");
  EXPECT_FALSE(t.is_persistent(a));
  EXPECT_TRUE(t.is_persistent(b));
  EXPECT_EQ(t.count(a), 0u);
  EXPECT_EQ(t.total(a), 0u);
  // Many registrations keep every index.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(t.register_counter("x'y", "y", -1), uint32_t(2 + i));
  EXPECT_EQ(t.size(), 102u);
}

TEST(StatCounters, WritersAndReaders)
{
  StatCounterTable t;
  uint32_t i = t.register_counter("phys'contact-count", "contact count", -1);
  t.set(i, 3, 0);
  t.sub(i, 5, 0);
  EXPECT_EQ(t.count(i), 0u); // never below 0
  t.set(i, 8, 10);
  // The count falls from 8 to 3 while the total rises from 10 to 17, since set replaced the
  // earlier values.
  t.sub(i, 5, 7);
  EXPECT_EQ(t.count(i), 3u);
  EXPECT_EQ(t.total(i), 17u); // the total grows in both directions
  // Two additions of 0xFFFFFFFF exceed 32 bits, so a total kept in 32 bits would wrap. The second
  // adds 0 to the count, which stays at 5.
  t.add(i, 2, 0xFFFFFFFFull);
  t.add(i, 0, 0xFFFFFFFFull);
  EXPECT_EQ(t.count(i), 5u);
  EXPECT_EQ(t.total(i), 17u + 2 * 0xFFFFFFFFull);

  // Past the table: writers do nothing, readers answer their defaults.
  t.set(1, 9, 9);
  t.add(7, 1, 1);
  t.sub(1000, 1, 1);
  // Writing past the end must not have grown the table.
  EXPECT_EQ(t.size(), 1u);
  EXPECT_EQ(t.count(1), 0u);
  EXPECT_EQ(t.total(1), 0u);
  EXPECT_STREQ(t.id_text(1), "<invalid id>");
  EXPECT_STREQ(t.id_text(0xFFFFFFFFu), "<invalid id>");
}

TEST(StatCounters, FrameResetKeepsPersistentCountersAndHonoursTheGroup)
{
  StatCounterTable t;
  register_engine_counters(t);
  uint32_t other = t.register_counter("game'score", "score", 7);
  // Different values for each counter, 16 and 106 at index 6 for example, so a mixed-up index
  // would show.
  for (uint32_t i = 0; i < t.size(); ++i) t.set(i, 10 + i, 100 + i);
  t.reset(3); // no counter of group 3
  EXPECT_EQ(t.count(6), 16u);
  t.reset(7);
  EXPECT_EQ(t.count(other), 0u);
  EXPECT_EQ(t.count(6), 16u);
  // Made non-zero again to show that reset(-1) clears group 7 as well, not just the counters
  // registered with -1.
  t.set(other, 1, 1);
  t.reset(-1);
  for (uint32_t i = 0; i < t.size(); ++i) {
    bool kept = i < 6;
    EXPECT_EQ(t.count(i), kept ? 10 + i : 0u) << t.id_text(i);
    EXPECT_EQ(t.total(i), kept ? 100 + i : 0u) << t.id_text(i);
  }
}

TEST(StatCounters, FindByWildcardInTableOrder)
{
  StatCounterTable t;
  register_engine_counters(t);
  // Shares the "rhi'" prefix but belongs to group 2, so the searches below show the effect of the
  // group argument.
  t.register_counter("rhi'other-group", "x", 2);
  Array<uint32_t> found;
  found.add(1); // emptied first

  // Gives 12, not 13: here -1 selects the counters registered with -1, unlike in reset, where it
  // covers the other groups too.
  EXPECT_EQ(t.find("rhi'*", -1, found), 12u);
  std::vector<std::string> rhi;
  for (int i = 0; i < 12; ++i) rhi.push_back(EngineCounters[i].id);
  EXPECT_EQ(ids(t, found), rhi);

  EXPECT_EQ(t.find("phys'*.total-count", -1, found), 2u);
  EXPECT_EQ(ids(t, found), (std::vector<std::string>{"phys'phantom.total-count", "phys'rigid-body.total-count"}));
  // The pattern is held against ids, not labels: "vb-count" is a label, so the vertex-buffer
  // counter is not among the 11.
  EXPECT_EQ(t.find("*count", -1, found), 11u);
  EXPECT_EQ(t.find("rhi'*", 2, found), 1u);
  EXPECT_EQ(ids(t, found), (std::vector<std::string>{"rhi'other-group"}));
  EXPECT_EQ(t.find("RHI'*", -1, found), 0u); // ids are matched exactly
  EXPECT_EQ(t.find("script'thread-alive-count", -1, found), 1u);
  EXPECT_EQ(found[0], 21u);
}

TEST(StatCounters, DumpPadsIdsToTheLongest)
{
  StatCounterTable empty;
  {
    support::CaptureLog log;
    empty.dump();
    EXPECT_EQ(log.text(), "");
  }
  StatCounterTable t;
  uint32_t a = t.register_counter("rhi'dp", "dp-count", -1);
  uint32_t b = t.register_counter("phys'rigid-body.total-count", "total", -1);
  uint32_t c = t.register_persistent("script'inuse-mem-size", "mem", -1);
  t.set(a, 12, 0);
  t.set(b, 3, 0);
  // The one non-zero total here, and so the one line with a total in brackets; its value also
  // needs more than 32 bits.
  t.set(c, 2, 5000000000ull);
  support::CaptureLog log;
  t.dump();
  // The longest id has 27 characters, so "rhi'dp" with its 6 is followed by 21 blanks of padding
  // before " = ".
  EXPECT_EQ(log.text(), "rhi'dp                      = 12\n"
                        "phys'rigid-body.total-count = 3\n"
                        "script'inuse-mem-size       = 2 (5000000000)\n");
}

TEST(StatCounters, ProcessTable)
{
  // Other code in the process may have registered counters already, so the expected index is the
  // size found now, not 0.
  uint32_t before = StatCounters::table().size();
  uint32_t i = StatCounters::register_counter("test'frame-count", "frames", -1);
  EXPECT_EQ(i, before);
  StatCounters::add(i, 4, 40);
  StatCounters::sub(i, 1, 0);
  EXPECT_EQ(StatCounters::count(i), 3u);
  EXPECT_EQ(StatCounters::total(i), 40u);
  StatCounters::reset(-1);
  EXPECT_EQ(StatCounters::count(i), 0u);
  Array<uint32_t> found;
  // At least one, because registrations stay in the shared table and a repeated run would add the
  // same id again.
  EXPECT_GE(StatCounters::find("test'*", -1, found), 1u);
  EXPECT_STREQ(StatCounters::id_text(found[0]), "test'frame-count");
}
