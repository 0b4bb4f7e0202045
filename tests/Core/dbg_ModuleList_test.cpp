/*
 * Checks the module listing and the debug-record reader against the running test program, so no
 * fixture file is needed. The listing supplies the path of the program's own file, and the reader
 * is then given either that path or the file's bytes in memory. Damaged copies of those bytes must
 * yield no records.
 */
#include "Core/dbg_ModuleList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include "tests/support/support_AssertProbe.h"

TEST(ModuleList, HoldsThisProgramWithItsBuildId)
{
  ModuleRecord mods[64];
  // More modules than the table holds is reported; the table is filled all the same.
  support::AssertProbe probe;
  uint32_t n = enumerate_modules(mods, 64, true);
  ASSERT_GE(n, 2u);
  EXPECT_STREQ(mods[0].module_name, "core_tests");
  EXPECT_EQ(mods[0].valid, 1u);
  // The OR is zero only if all three parts are zero, so an id with one zero part still passes.
  EXPECT_NE(mods[0].guid.data1 | mods[0].guid.data2 | mods[0].guid.data3, 0u);
  EXPECT_GT(mods[0].image_size, 0u);

  // The module file's own records carry the same id.
  DebugRecordList list;
  read_debug_records(mods[0].symbol_file, list);
  ASSERT_EQ(list._size, 1u);
  uint32_t data1;
  std::memcpy(&data1, list.records[0].guid, 4);
  EXPECT_EQ(data1, mods[0].guid.data1);
  EXPECT_GT(list.records[0].path_length, 0u);

  EXPECT_EQ(enumerate_modules(mods, 0, false), 0u);
}

TEST(ModuleList, FilesThatAreNotModulesOrLieAboutTheirTablesYieldNothing)
{
  ModuleRecord self;
  {
    support::AssertProbe probe;
    // One slot is too few, so the call reports the assertion to the probe but still fills the
    // slot.
    ASSERT_EQ(enumerate_modules(&self, 1, false), 1u);
    EXPECT_TRUE(probe.reported("filled < capacity"));
  }
  // A real module, then damaged copies of it.
  FILE* f = std::fopen(self.symbol_file, "rb");
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> elf;
  uint8_t buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) elf.insert(elf.end(), buf, buf + got);
  std::fclose(f);

  auto records = [](const std::vector<uint8_t>& b) {
    DebugRecordList l;
    read_debug_records(b.data(), b.size(), "x", l);
    return l._size;
  };
  EXPECT_EQ(records(elf), 1u);
  std::vector<uint8_t> mz = elf;
  mz[0] = 'M';
  mz[1] = 'Z';
  std::vector<uint8_t> far_table = elf;
  uint64_t huge = ~0ull / 2;
  std::memcpy(&far_table[0x28], &huge, 8); // section table offset past the end
  // Forty bytes end exactly where the field at 0x28 would begin.
  std::vector<uint8_t> short_file(elf.begin(), elf.begin() + 40);
  for (const auto* b : {&mz, &far_table, &short_file}) EXPECT_EQ(records(*b), 0u);
  DebugRecordList none;
  read_debug_records("/no/such/module", none);
  EXPECT_EQ(none._size, 0u);
}
