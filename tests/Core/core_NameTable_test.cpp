/*
 * Checks a table that gives each distinct text an index in order of first adding, and the byte
 * block it is stored as. The block is a little-endian 32-bit body size, a 32-bit string count,
 * then the zero-terminated strings. The tests build expected blocks by hand, compare them with
 * what the table writes, and read them back from memory and from a stream. Reading replaces the
 * contents, and a refused block leaves the table empty but usable.
 */
#include "Core/core_NameTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/io_MemStream.h"
#include "tests/support/support_SlackAlloc.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first: 0x10000 becomes 00 00 01 00 whatever the byte order of the machine.
void put32(Bytes& b, uint32_t v)
{
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// Size and count are taken as given, not derived from the body, so a test can build a header that
// contradicts its strings.
Bytes block(uint32_t size, uint32_t count, const std::string& body)
{
  Bytes b;
  put32(b, size);
  put32(b, count);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

Bytes to_bytes(const Array<uint8_t>& a) { return Bytes(a.begin(), a.end()); }

TEST(NameTable, AddDeduplicatesAndFinds)
{
  NameTable t;
  EXPECT_EQ(t.add("alpha"), 0u);
  EXPECT_EQ(t.add("beta"), 1u);
  EXPECT_EQ(t.add("alpha"), 0u);
  EXPECT_EQ(t.add(nullptr), 2u); // the empty text
  EXPECT_EQ(t.add(""), 2u);
  EXPECT_EQ(t.count(), 3u);
  EXPECT_EQ(t.find("beta"), 1);
  EXPECT_EQ(t.find("Beta"), -1);
  EXPECT_EQ(t.find(nullptr), -1);
  EXPECT_STREQ(t.get(1), "beta");
  EXPECT_EQ(t.get(3), nullptr);
}

TEST(NameTable, StreamFormPadsEachStringToFour)
{
  // Bodies holding zeros need an explicit length, or std::string would stop at the first one. Each
  // name takes its length plus terminator, rounded up to four: "abcd" needs 5 bytes and takes 8,
  // and the three names of the third case take 4 + 4 + 8 = 16.
  struct Case {
    std::vector<const char*> names;
    std::string body;
  } cases[] = {
      {{"abc"}, std::string("abc\0", 4)},
      {{"abcd"}, std::string("abcd\0\0\0\0", 8)},
      {{"", "a", "hello"}, std::string("\0\0\0\0a\0\0\0hello\0\0\0", 16)},
      {{}, ""},
  };
  for (const Case& c : cases) {
    NameTable t;
    for (const char* n : c.names) t.add(n);
    Array<uint8_t> out;
    uint32_t written = t.write(out);
    Bytes want = block(uint32_t(c.body.size()), uint32_t(c.names.size()), c.body);
    EXPECT_EQ(to_bytes(out), want);
    EXPECT_EQ(written, want.size());
    EXPECT_EQ(t.stream_size(), want.size());

    OutMemStream s;
    EXPECT_EQ(t.write(s), want.size());
    EXPECT_EQ(Bytes(s.data(), s.data() + s.size()), want);

    NameTable back;
    uint32_t used = 0;
    ASSERT_TRUE(back.read(want.data(), uint32_t(want.size()), &used));
    EXPECT_EQ(used, want.size());
    ASSERT_EQ(back.count(), c.names.size());
    for (uint32_t i = 0; i < back.count(); ++i) EXPECT_STREQ(back.get(i), c.names[i]);

    NameTable from_stream;
    InMemStream in(want.data(), uint32_t(want.size()));
    ASSERT_TRUE(from_stream.read(in));
    EXPECT_EQ(from_stream.count(), c.names.size());
    EXPECT_EQ(in.tell(), want.size());
  }
}

TEST(NameTable, MalformedBlocksAreRefused)
{
  struct Case {
    const char* what;
    Bytes data;
  } cases[] = {
      {"header cut short", Bytes{4, 0, 0, 0, 1, 0}},
      {"block larger than the data", block(8, 1, std::string("abc\0", 4))},
      {"count above the strings", block(4, 2, std::string("abc\0", 4))},
      {"count below the strings", block(8, 1, std::string("abc\0def\0", 8))},
      {"no terminator", block(4, 1, "abcd")},
      {"padding past the block", block(6, 1, std::string("abcd\0\0", 6))},
      {"count without a block", block(0, 3, "")},
      {"block without a count", block(4, 0, std::string("abc\0", 4))},
      {"count beyond 16 bits", block(4, 0x10000, std::string("abc\0", 4))},
      {"huge block size", block(0xFFFFFFF0u, 1, std::string("abc\0", 4))},
  };
  for (const Case& c : cases) {
    support::SlackAlloc alloc;
    {
      NameTable t(&alloc);
      // A filled table shows that the refused read clears what was there.
      t.add("previous");
      EXPECT_FALSE(t.read(c.data.data(), uint32_t(c.data.size()))) << c.what;
      EXPECT_EQ(t.count(), 0u) << c.what;
      EXPECT_EQ(t.get(0), nullptr);

      InMemStream in(c.data.data(), uint32_t(c.data.size()));
      EXPECT_FALSE(t.read(in)) << c.what;
      EXPECT_EQ(t.count(), 0u) << c.what;
      EXPECT_EQ(t.add("next"), 0u);
    }
    // The inner scope has destroyed the table by now, so a block still live would be a leak.
    EXPECT_EQ(alloc.live_blocks, 0) << c.what;
  }
}

TEST(NameTable, ReadTakesTwoAllocationsAndFirstAddStartsAfresh)
{
  NameTable src;
  for (int i = 0; i < 100; ++i) src.add(("name" + std::to_string(i)).c_str());
  Array<uint8_t> out;
  src.write(out);

  support::SlackAlloc alloc;
  NameTable t(&alloc);
  ASSERT_TRUE(t.read(out.begin(), out.count()));
  // 100 names in two requests: the strings are not allocated one by one.
  EXPECT_EQ(alloc.requests.size(), 2u);
  EXPECT_TRUE(t.packed());
  EXPECT_EQ(t.count(), 100u);
  EXPECT_STREQ(t.get(99), "name99");
  EXPECT_EQ(t.find("name42"), 42);
  EXPECT_EQ(t.add("name5"), 0u); // the read contents are dropped, even for a text that was there
  EXPECT_EQ(t.count(), 1u);
  EXPECT_FALSE(t.packed());
}

} // namespace
