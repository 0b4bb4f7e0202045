/*
 * Tests StreamBuffer and the BasicStream that writes through it, using a buffer whose space and
 * overflow allowance each test sets. Bytes go to the put area first and then one at a time to
 * overflow, until that refuses. The tests compare the returned counts, the stored bytes and the
 * stream's eof flag, with OutMemStream as the reference for byte order.
 */
#include "Core/io_BasicStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/io_MemStream.h"
#include "tests/support/support_AssertProbe.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A put area of a chosen size; overflow takes bytes into a spill list while it has credit left.
class TestBuffer : public io::StreamBuffer {
public:
  // The base class writes through these raw pointers, so resizing the vector means setting them
  // again, as make_room does.
  explicit TestBuffer(size_t area) : _area(area) { set_put_area(_area.data(), _area.data() + _area.size()); }

  int overflow_credit = 0;
  std::string spill;

  // Masking the result keeps an accepted byte apart from the refusal: a char of -1 comes back as
  // 255.
  int overflow(int byte) override
  {
    if (overflow_credit <= 0) return -1;
    --overflow_credit;
    spill.push_back(char(byte));
    return byte & 0xFF;
  }
  // Area then spill is the order of writing only while the area was full before the first
  // overflow.
  std::string stored() const { return std::string(static_cast<const char*>(_area.data()), static_cast<const char*>(put_next())) + spill; }
  // Puts the write position back at the start, so earlier bytes are no longer part of stored().
  void make_room(size_t n)
  {
    _area.resize(n);
    set_put_area(_area.data(), _area.data() + n);
  }

private:
  std::vector<char> _area;
};

TEST(StreamBuffer, WriteFillAndPutStringSpillIntoOverflowUntilRefused)
{
  TestBuffer b(4);
  b.overflow_credit = 2;
  // Four bytes fill the area, two use up the credit and 'g' is refused, giving 6.
  EXPECT_EQ(b.write("abcdefgh", 8), 6u);
  EXPECT_EQ(b.stored(), "abcdef");

  TestBuffer f(2);
  f.overflow_credit = 1;
  EXPECT_EQ(f.fill('z', 5), 3u);
  EXPECT_EQ(f.stored(), "zzz");

  TestBuffer p(3);
  EXPECT_EQ(p.put_string("hello"), 3u);
  EXPECT_EQ(p.stored(), "hel");
}

// The same values written through a character buffer and into memory give the same bytes.
TEST(BasicStream, TypedWritesMatchTheMemoryStreamByteForByte)
{
  TestBuffer buf(64);
  BasicStream bs(&buf);
  OutMemStream ms;
  for (io::OutStream* s : {static_cast<io::OutStream*>(&bs), static_cast<io::OutStream*>(&ms)}) {
    EXPECT_EQ(s->write_uint8(0x81), 1u);
    EXPECT_EQ(s->write_uint16(0x1234), 2u);
    EXPECT_EQ(s->write_uint16_be(0x1234), 2u);
    EXPECT_EQ(s->write_uint32(0xA1B2C3D4), 4u);
    EXPECT_EQ(s->write_uint32_be(0xA1B2C3D4), 4u);
    EXPECT_EQ(s->write_uint64(0x0102030405060708ull), 8u);
    EXPECT_EQ(s->write_uint64_be(0x0102030405060708ull), 8u);
    EXPECT_EQ(s->write_float(1.0f), 4u);
    EXPECT_EQ(s->write_float_be(1.0f), 4u);
    EXPECT_EQ(s->fill(2, 0xEE), 2u);
    EXPECT_EQ(s->write("xy", 2), 2u);
  }
  std::string mem(reinterpret_cast<const char*>(ms.data()), ms.size());
  EXPECT_EQ(buf.stored(), mem);
  // Offset 21 is where the 64-bit big-endian value starts (1+2+2+4+4+8 = 21). Its low 32-bit half
  // comes first, each half being big-endian in itself.
  EXPECT_EQ(mem.substr(21, 8), std::string("\x05\x06\x07\x08\x01\x02\x03\x04", 8));
  EXPECT_EQ(mem.substr(33, 4), std::string("\x3F\x80\x00\x00", 4));
  EXPECT_FALSE(bs.eof());
}

TEST(BasicStream, RefusedBytesSetEofUntilTheNextRecordedSuccess)
{
  TestBuffer buf(3);
  BasicStream s(&buf);
  // The count is 0 although three of the four bytes were stored: a partly written value counts as
  // nothing.
  EXPECT_EQ(s.write_uint32(0x04030201), 0u);
  EXPECT_TRUE(s.eof());
  EXPECT_EQ(buf.stored(), "\x01\x02\x03");

  buf.overflow_credit = 1;
  EXPECT_EQ(s.write_uint8(9), 1u);
  EXPECT_FALSE(s.eof());
  EXPECT_EQ(s.write_uint8(10), 0u);
  EXPECT_TRUE(s.eof());

  // A failed typed write is sticky only until write_uint8 or printf records a new outcome.
  buf.make_room(8);
  EXPECT_EQ(s.write_uint16(1), 2u);
  EXPECT_TRUE(s.eof());
  EXPECT_EQ(s.printf("ok"), 2u);
  EXPECT_FALSE(s.eof());

  buf.make_room(1);
  EXPECT_EQ(s.write("abc", 3), 1u);
  EXPECT_TRUE(s.eof());
  // Printing nothing succeeds and clears eof, so the check after fill can't pass on the flag left
  // by write.
  s.printf("%s", "");
  buf.make_room(1);
  EXPECT_EQ(s.fill(4, 'k'), 1u);
  EXPECT_TRUE(s.eof());
}

TEST(BasicStream, TellFollowsThePutAddressAndPositionsAreRefused)
{
  TestBuffer buf(16);
  BasicStream s(&buf);
  EXPECT_EQ(s.size(), 0u);
  // The position derives from an address, so its starting value is arbitrary and only differences
  // are compared.
  uint32_t t0 = s.tell();
  s.write_uint32(5);
  EXPECT_EQ(s.tell() - t0, 4u);
  support::AssertProbe probe;
  s.seek(0);
  s.skip(1);
  s.back(1);
  EXPECT_EQ(s.tell() - t0, 4u);
  EXPECT_EQ(probe.count(), 3u) << "each refused move is reported";
}

TEST(BasicStream, PrintfCutsAt1023Characters)
{
  TestBuffer buf(4096);
  BasicStream s(&buf);
  std::string text(3000, 'w');
  // The area could hold all 3000 characters, so the cut comes from the formatting and not from
  // lack of room.
  EXPECT_EQ(s.printf("%s", text.c_str()), 1023u);
  EXPECT_EQ(buf.stored(), std::string(1023, 'w'));
}

TEST(BasicStream, DeletedThroughTheEngineMemory)
{
  TestBuffer buf(4);
  io::OutStream* s = new BasicStream(&buf);
  EXPECT_EQ(s->write_uint8(1), 1u);
  // Deletes through the base pointer; the buffer is a local, so the stream must not free it.
  delete s;
}

} // namespace
