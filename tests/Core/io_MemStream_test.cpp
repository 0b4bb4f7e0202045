/*
 * Checks the in-memory streams: OutMemStream appends to a growing block, and InMemStream reads a
 * caller's block within its bounds. A shared table of typed writes fixes the exact stored bytes
 * and is read back both value by value and as one long sequence. Further tests pin down what
 * happens at the edges: short reads, refused or clamped moves, line breaks and zero lengths.
 * Growth is observed through a ScriptedAlloc that records requests, adds slack or refuses to
 * serve.
 */
#include "Core/io_MemStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/Core/test_ScriptedAlloc.h"
#include "tests/support/support_AssertProbe.h"

namespace {

using Bytes = std::vector<uint8_t>;

// data() is null while the stream is empty, even if it still owns a block, so that case becomes an
// empty vector.
Bytes bytes_of(const OutMemStream& s) { return s.data() ? Bytes(s.data(), s.data() + s.size()) : Bytes(); }

// One value in three forms: the call that writes it, the bytes it must produce, and the check that
// reads it back. Both functions take the base stream types, so the table is not tied to the memory
// streams.
struct TypedCase {
  const char* name;
  std::function<uint32_t(io::OutStream&)> write;
  Bytes expected;
  std::function<bool(io::InStream&)> read_back; // true when the value read equals the one written
};

// Built once and used by two tests. The order matters to the mixed sequence, where reads must
// follow the writes. Signed cases write the unsigned bit pattern and read it as signed: 0xFE
// becomes -2 and 0xFFFFFF85 becomes -123.
const std::vector<TypedCase>& typed_cases()
{
  static const std::vector<TypedCase> cases = {
    {"uint8", [](io::OutStream& s) { return s.write_uint8(0xA5); }, {0xA5},
     [](io::InStream& s) { return s.read_uint8() == 0xA5; }},
    {"int8", [](io::OutStream& s) { return s.write_uint8(0xFE); }, {0xFE},
     [](io::InStream& s) { return s.read_int8() == -2; }},
    {"uint16", [](io::OutStream& s) { return s.write_uint16(0x1234); }, {0x34, 0x12},
     [](io::InStream& s) { return s.read_uint16() == 0x1234; }},
    {"int16", [](io::OutStream& s) { return s.write_uint16(0xFFFE); }, {0xFE, 0xFF},
     [](io::InStream& s) { return s.read_int16() == -2; }},
    {"uint16_be", [](io::OutStream& s) { return s.write_uint16_be(0x1234); }, {0x12, 0x34},
     [](io::InStream& s) { return s.read_uint16_be() == 0x1234; }},
    {"uint32", [](io::OutStream& s) { return s.write_uint32(0x01020304); }, {4, 3, 2, 1},
     [](io::InStream& s) { return s.read_uint32() == 0x01020304; }},
    {"int32", [](io::OutStream& s) { return s.write_uint32(0xFFFFFF85); }, {0x85, 0xFF, 0xFF, 0xFF},
     [](io::InStream& s) { return s.read_int32() == -123; }},
    {"uint32_be", [](io::OutStream& s) { return s.write_uint32_be(0x01020304); }, {1, 2, 3, 4},
     [](io::InStream& s) { return s.read_uint32_be() == 0x01020304; }},
    {"uint64", [](io::OutStream& s) { return s.write_uint64(0x0102030405060708ull); }, {8, 7, 6, 5, 4, 3, 2, 1},
     [](io::InStream& s) { return s.read_uint64() == 0x0102030405060708ull; }},
    // Low word first, each word most significant byte first.
    {"uint64_be", [](io::OutStream& s) { return s.write_uint64_be(0x0102030405060708ull); },
     {5, 6, 7, 8, 1, 2, 3, 4}, [](io::InStream& s) { return s.read_uint64_be() == 0x0102030405060708ull; }},
    {"float", [](io::OutStream& s) { return s.write_float(1.0f); }, {0, 0, 0x80, 0x3F},
     [](io::InStream& s) { return s.read_float() == 1.0f; }},
    {"float_be", [](io::OutStream& s) { return s.write_float_be(1.0f); }, {0x3F, 0x80, 0, 0},
     [](io::InStream& s) { return s.read_float_be() == 1.0f; }},
    {"float_be negative", [](io::OutStream& s) { return s.write_float_be(-2.5f); }, {0xC0, 0x20, 0, 0},
     [](io::InStream& s) { return s.read_float_be() == -2.5f; }},
  };
  return cases;
}

TEST(MemStreams, TypedWritesStoreExactBytesAndReadBack)
{
  for (const TypedCase& c : typed_cases()) {
    SCOPED_TRACE(c.name);
    OutMemStream out;
    EXPECT_EQ(c.write(out), c.expected.size());
    ASSERT_EQ(bytes_of(out), c.expected);

    // The reader looks directly into the writer's block, so the writer must stay alive and
    // unchanged while it is in use.
    InMemStream in(out.data(), out.size());
    EXPECT_TRUE(c.read_back(in));
    EXPECT_TRUE(in.eof());
  }
}

TEST(MemStreams, MixedSequenceReadsBackInOrder)
{
  OutMemStream out;
  // The values follow one another without padding, 48 bytes in all, and the uint64 starts at
  // offset 20, which is not a multiple of eight. A read of the wrong width would shift the values
  // after it.
  for (const TypedCase& c : typed_cases()) c.write(out);
  InMemStream in(out.data(), out.size());
  for (const TypedCase& c : typed_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.read_back(in));
  }
  EXPECT_TRUE(in.eof());
}

// Each read at a position with one byte too few returns 0 and leaves the position alone.
TEST(InMemStream, ReadsPastTheEndReturnZeroAndKeepPosition)
{
  struct Case {
    const char* name;
    uint32_t width;
    std::function<bool(io::InStream&)> reads_zero;
  };
  const Case cases[] = {
    {"int8", 1, [](io::InStream& s) { return s.read_int8() == 0; }},
    {"uint8", 1, [](io::InStream& s) { return s.read_uint8() == 0; }},
    {"int16", 2, [](io::InStream& s) { return s.read_int16() == 0; }},
    {"uint16", 2, [](io::InStream& s) { return s.read_uint16() == 0; }},
    {"uint16_be", 2, [](io::InStream& s) { return s.read_uint16_be() == 0; }},
    {"int32", 4, [](io::InStream& s) { return s.read_int32() == 0; }},
    {"uint32", 4, [](io::InStream& s) { return s.read_uint32() == 0; }},
    {"uint32_be", 4, [](io::InStream& s) { return s.read_uint32_be() == 0; }},
    {"uint64", 8, [](io::InStream& s) { return s.read_uint64() == 0; }},
    {"uint64_be", 8, [](io::InStream& s) { return s.read_uint64_be() == 0; }},
    {"float", 4, [](io::InStream& s) { return s.read_float() == 0.0f; }},
    {"float_be", 4, [](io::InStream& s) { return s.read_float_be() == 0.0f; }},
  };
  // Ten bytes hold the start offset 2 plus the widest value, 8. All bits set makes each successful
  // read differ from zero; as a float the pattern is NaN, which also compares unequal to 0.
  const uint8_t block[10] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stream ends one byte before the value would; the byte after it is readable memory, so a read
    // that ignored the bound would return non-zero bits.
    uint32_t start = 2;
    // For a four-byte value the stream has 5 bytes, and from position 2 only 3 remain.
    InMemStream in(block, start + c.width - 1);
    in.seek(start);
    EXPECT_TRUE(c.reads_zero(in));
    EXPECT_EQ(in.tell(), start);

    // One byte more and the same read must succeed and end exactly at the end, which shows the
    // bound is not too strict either.
    InMemStream exact(block, start + c.width);
    exact.seek(start);
    EXPECT_FALSE(c.reads_zero(exact));
    EXPECT_TRUE(exact.eof());
  }
}

TEST(InMemStream, FourByteBlockEdgeCases)
{
  const uint8_t block[4] = {1, 2, 3, 4};
  InMemStream in(block, 4);
  EXPECT_EQ(in.read_uint32(), 0x04030201u);
  EXPECT_TRUE(in.eof());
  EXPECT_EQ(in.read_uint8(), 0);

  in.seek(4);
  EXPECT_EQ(in.tell(), 4u);
  in.seek(1);
  // Position 4, the end, is allowed, but 5 is ignored and the position stays at 1. InputDiskFile
  // clamps in this case instead.
  in.seek(5);
  EXPECT_EQ(in.tell(), 1u);

  in.seek(2);
  // From 2 this would reach 5, so the whole skip is refused; it does not stop at the end.
  in.skip(3);
  EXPECT_EQ(in.tell(), 2u);
  in.skip(2);
  EXPECT_EQ(in.tell(), 4u);

  in.seek(1);
  // Moving back is clamped: 3 steps from position 1 end at 0.
  in.back(3);
  EXPECT_EQ(in.tell(), 0u);
  in.seek(3);
  in.back(3);
  EXPECT_EQ(in.tell(), 0u);

  uint8_t buf[10] = {};
  in.seek(1);
  // A block read hands over the 3 bytes that remain, whereas a typed read takes its full width or
  // nothing.
  EXPECT_EQ(in.read(10, buf), 3u);
  EXPECT_EQ(Bytes(buf, buf + 3), (Bytes{2, 3, 4}));
  EXPECT_TRUE(in.eof());
  EXPECT_EQ(in.read(10, buf), 0u);

  in.seek(0);
  EXPECT_EQ(in.data_at(4), nullptr);
  // Returns the caller's own pointer, which shows that the stream did not copy the block.
  EXPECT_EQ(in.data_at(3), block);
  EXPECT_EQ(in.tell(), 0u);
}

TEST(InMemStream, SetRewindsAndKeepsByteOrder)
{
  const uint8_t a[2] = {1, 2}, b[3] = {7, 8, 9};
  InMemStream in(a, 2);
  in.set_byte_order(io::BigEndian);
  in.read_uint8();
  // One byte of the old block has been read by now, so position 0 afterwards proves the rewind.
  // The byte order set before survives.
  in.set(b, 3);
  EXPECT_EQ(in.tell(), 0u);
  EXPECT_EQ(in.size(), 3u);
  EXPECT_EQ(in.byte_order(), uint32_t(io::BigEndian));
  EXPECT_EQ(in.read_uint8(), 7);
}

TEST(InMemStream, ReadLineSplitsOnEveryBreakPair)
{
  struct Case {
    std::string input;
    uint32_t max_len;
    std::vector<std::string> lines; // read in turn; the stream is at its end afterwards
  };
  // Two adjacent break characters, in whatever combination, count as one line end. In "a\n\n\nb"
  // the first two end "a" and the third ends an empty line before "b". A limit of 3 leaves room
  // for two characters and the terminator.
  const Case cases[] = {
    {"ab\r\ncd", 16, {"ab", "cd"}},
    {"a\n\nb", 16, {"a", "b"}},
    {"a\r\rb", 16, {"a", "b"}},
    {"a\n\rb", 16, {"a", "b"}},
    {"a\n\n\nb", 16, {"a", "", "b"}},
    {"ab\n", 16, {"ab", ""}},
    {"ab\nc", 16, {"ab", "c"}},
    {"abcdef", 3, {"ab", "cd", "ef"}},
    {"abcdef", 1, {"", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input) + " max " + std::to_string(c.max_len));
    InMemStream in(c.input.data(), uint32_t(c.input.size()));
    for (const std::string& expected : c.lines) {
      char buf[16];
      // Filler other than zero makes sure the terminator was written by read_line and was not
      // there by chance.
      std::memset(buf, 'x', sizeof buf);
      in.read_line(c.max_len, buf);
      EXPECT_EQ(std::string(buf), expected);
    }
    // With a limit of 1 only the terminator fits, so the calls return empty strings and cannot be
    // expected to use up the input.
    if (c.max_len > 1) {
      EXPECT_TRUE(in.eof());
    }
  }
}

TEST(InMemStream, ReadLineWithZeroLengthStoresNothing)
{
  const char text[] = "abc";
  InMemStream in(text, 3);
  char buf[4] = {'x', 'x', 'x', 'x'};
  support::AssertProbe probe;
  // A length of zero leaves no room even for the terminator, so neither the buffer nor the
  // position may change.
  in.read_line(0, buf);
  EXPECT_TRUE(probe.reported("max_len"));
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(in.tell(), 0u);
}

TEST(ByteOrderField, OrderedReadFollowsTheFieldAndReadsNothingForOthers)
{
  const uint8_t block[4] = {1, 2, 3, 4};
  InMemStream in(block, 4);
  // No order has been set yet, so this also shows that a new stream starts out little-endian.
  EXPECT_EQ(io::read_uint32_ordered(in), 0x04030201u);
  in.seek(0);
  in.set_byte_order(io::BigEndian);
  EXPECT_EQ(io::read_uint32_ordered(in), 0x01020304u);
  in.seek(0);
  // Matches neither known order, so the ordered read returns 0 and does not advance.
  in.set_byte_order(3);
  EXPECT_EQ(io::read_uint32_ordered(in), 0u);
  EXPECT_EQ(in.tell(), 0u);
}

TEST(OutMemStream, StartsEmptyAndClearKeepsTheBlock)
{
  OutMemStream out;
  EXPECT_EQ(out.data(), nullptr);
  EXPECT_EQ(out.size(), 0u);
  EXPECT_FALSE(out.eof());

  out.write_uint16_be(0x1234);
  EXPECT_EQ(bytes_of(out), (Bytes{0x12, 0x34}));
  // Block and capacity are noted before clear() so that reuse can be proved afterwards.
  const uint8_t* block = out.data();
  uint32_t cap = out.capacity();

  out.clear();
  EXPECT_EQ(out.size(), 0u);
  // The block is kept, but an empty stream does not show it. The next write brings the same
  // pointer back.
  EXPECT_EQ(out.data(), nullptr);
  out.write_uint8(9);
  EXPECT_EQ(out.data(), block);
  EXPECT_EQ(out.capacity(), cap);
  EXPECT_EQ(bytes_of(out), Bytes{9});
}

TEST(OutMemStream, PositionChangesAreRefused)
{
  OutMemStream out;
  out.write_uint32(7);
  support::AssertProbe probe;
  // The stream only appends, so seek, skip and back each raise a report and leave position and
  // size at 4.
  out.seek(0);
  out.skip(2);
  out.back(2);
  EXPECT_EQ(probe.count(), 3u) << "each refused move is reported";
  EXPECT_EQ(out.tell(), 4u);
  EXPECT_EQ(out.size(), 4u);
}

// Capacity follows the bytes written to the next multiple of 8, or the allocator's real block when that
// is larger; content survives every move.
TEST(OutMemStream, GrowsInStepsOfEightAcrossManySizes)
{
  // Slack is what the allocator grants beyond the request. The stream has to count it as capacity,
  // so later writes can use it without asking again.
  for (size_t slack : {size_t(0), size_t(5), size_t(40)}) {
    SCOPED_TRACE("slack " + std::to_string(slack));
    test::ScriptedAlloc alloc;
    alloc.slack = slack;
    OutMemStream out(alloc);
    Bytes expected;
    uint32_t step = 1;
    while (expected.size() < 20000) {
      Bytes chunk(step);
      // Each byte depends on its offset, so content lost or shifted while the block moves would
      // show in the final comparison.
      for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = uint8_t(expected.size() + i * 7);
      uint32_t before = out.capacity();
      size_t asked = alloc.requests.size();
      ASSERT_EQ(out.write(chunk.data(), uint32_t(chunk.size())), chunk.size());
      expected.insert(expected.end(), chunk.begin(), chunk.end());

      // Only a write that exceeds the capacity may ask, and just once. Without slack, writes of 1,
      // 4 and 13 bytes bring the total to 1, 5 and 18: the first requests 8, the second fits, the
      // third requests 24.
      if (expected.size() > before) {
        ASSERT_EQ(alloc.requests.size(), asked + 1);
        EXPECT_EQ(alloc.requests.back(), (expected.size() + 7) / 8 * 8);
        EXPECT_EQ(out.capacity(), alloc.requests.back() + slack);
      } else {
        EXPECT_EQ(alloc.requests.size(), asked);
        EXPECT_EQ(out.capacity(), before);
      }
      // Varies the chunk size between 1 and 257: 1, 4, 13, 40, 121, 107 and so on, so writes end
      // at many different offsets within a step of eight.
      step = step * 3 % 257 + 1;
    }
    EXPECT_EQ(bytes_of(out), expected);
  }
}

TEST(OutMemStream, GrowsByFreshBlockWhenTheAllocatorCannotResize)
{
  test::ScriptedAlloc alloc;
  // Growth now has to take a new block, copy the content over and free the old one.
  alloc.refuse_realloc = true;
  OutMemStream out(alloc);
  Bytes expected;
  for (uint32_t i = 0; i < 300; ++i) {
    // The product repeats the byte i four times up to 255. From 256 on it wraps, giving 0x01010100
    // first, and only then do the four bytes differ enough to show their order.
    ASSERT_EQ(out.write_uint32_be(i * 0x01010101u), 4u);
    uint8_t b[4];
    io::bytes::put_u32_be(b, i * 0x01010101u);
    expected.insert(expected.end(), b, b + 4);
  }
  EXPECT_EQ(bytes_of(out), expected);
  // After many moves only the current block is left, so the earlier ones were released.
  EXPECT_EQ(alloc.live_blocks(), 1u);
}

TEST(OutMemStream, ExhaustedAllocatorFailsTheWriteWithoutStoring)
{
  test::ScriptedAlloc alloc;
  OutMemStream out(alloc);
  out.write_uint32(1);
  alloc.refuse_all = true;
  // Both writes need more than the block holds; the second would bring the total to 12 bytes. They
  // store nothing at all rather than filling the space that is left.
  EXPECT_EQ(out.write(nullptr, 64), 0u);
  EXPECT_EQ(out.write_uint64(5), 0u);
  EXPECT_EQ(out.size(), 4u);
}

TEST(OutMemStream, WriteFromNullSourceAppendsZeros)
{
  OutMemStream out;
  out.fill(64, 0xAA);
  out.clear();
  // The reused block still holds 0xAA; a null source must not let it through.
  EXPECT_EQ(out.write(nullptr, 48), 48u);
  // This byte has to land at offset 48, which shows that the null write advanced the position by
  // its full length.
  out.write_uint8(1);
  Bytes expected(48, 0);
  expected.push_back(1);
  EXPECT_EQ(bytes_of(out), expected);
}

TEST(OutMemStream, FillAndPrintf)
{
  OutMemStream out;
  EXPECT_EQ(out.fill(3, 0x5A), 3u);
  // The count excludes the terminating zero, which is not stored either.
  EXPECT_EQ(out.printf("%d-%s", 42, "x"), 4u);
  EXPECT_EQ(bytes_of(out), (Bytes{0x5A, 0x5A, 0x5A, '4', '2', '-', 'x'}));

  out.clear();
  std::string long_text(2000, 'q');
  // Formatted text is cut at 1022 characters, and the return value is the stored length, not the
  // 2000 that were asked for.
  EXPECT_EQ(out.printf("%s", long_text.c_str()), 1022u);
  EXPECT_EQ(bytes_of(out), Bytes(1022, 'q'));
}

} // namespace
