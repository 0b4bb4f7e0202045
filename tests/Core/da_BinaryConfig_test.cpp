/*
 * Writes trees in the binary configuration format, reads them back and compares text dumps. A file
 * is a 16-byte header (signature, kind, packed size, unpacked size) followed by a payload, which
 * is a name table and then node records; kind 0 stores the payload as it is, kinds 1 and 4
 * compress it. The first tests start from a real tree and go through to_binary and from_binary.
 * The later ones assemble bytes with Builder to get damaged files that the writer would not give,
 * and check the error text and that the target tree is unchanged.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/core_NameTable.h"
#include "Core/da_DataParser.h"
#include "Core/io_Compress.h"
#include "Core/io_MemStream.h"
#include "tests/Core/da_TreeDump.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_TempDir.h"

namespace {

// Copies the bytes out because the stream is local. A failed write is recorded as a test failure
// but does not stop the caller.
std::vector<uint8_t> to_binary(const DataTree& t)
{
  OutMemStream out;
  EXPECT_TRUE(t.write_binary(out));
  return std::vector<uint8_t>(out.data(), out.data() + out.size());
}

// Returns either the dump or "FAIL: " with the parser's message, so a single string comparison
// covers success and failure.
std::string from_binary(const std::vector<uint8_t>& bytes)
{
  DataParser p;
  DataTree t;
  if (!p.parse_memory(bytes.data(), uint32_t(bytes.size()), t, DataParser::FormatDetect, "x"))
    return std::string("FAIL: ") + p.last_error();
  return test::dump(t);
}

// The caller owns the returned tree. A parse error is reported here, yet the tree is still
// returned.
DataTree* parse_text(const std::string& text)
{
  auto* t = new DataTree;
  DataParser p;
  EXPECT_TRUE(p.parse_memory(text.data(), uint32_t(text.size()), *t, DataParser::FormatText, "x")) << p.last_error();
  return t;
}

// Reads a little-endian number. The caller must make sure that at + 3 lies inside the vector.
uint32_t u32_at(const std::vector<uint8_t>& b, size_t at)
{
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Mixes the value types with the awkward shapes: a wide string, a time span, two nodes with the
// same name and a node with nothing in it.
const char* const Sample =
    "name = \"Quill\"\n"
    "count = 12\n"
    "ratio = -0.375\n"
    "on = yes\n"
    "tint = #10FF4080\n"
    "bits:f = 0x3FC00000\n"
    "wide = [[wide text]]\n"
    "span:t = \"0 days 00:00:01.5000\"\n"
    "video { width = 1280 ; modes { a = 60 ; b = 75 } }\n"
    "video { again = 1 }\n"
    "empty { }\n";

TEST(BinaryConfig, RoundTripKeepsTheTree)
{
  std::unique_ptr<DataTree> t(parse_text(Sample));
  std::vector<uint8_t> bytes = to_binary(*t);
  // Sixteen bytes is the bare header, so the signature can be read below without running past the
  // end.
  ASSERT_GE(bytes.size(), 16u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "TCB3");
  std::string expect = test::dump(*t);
  // A binary float comes back as a number with the same value.
  size_t at = expect.find("bits:8=");
  ASSERT_NE(at, std::string::npos);
  // Both markers are seven characters long, so the replacement changes the type digit from 8 to 1
  // and leaves the printed value, 1.5 for 0x3FC00000, untouched.
  expect.replace(at, 7, "bits:1=");
  EXPECT_EQ(from_binary(bytes), expect);
}

TEST(BinaryConfig, StoredWhenCompressionDoesNotShrink)
{
  DataTree t;
  t.create_root();
  t.add_attribute(0, "a")->set_number(1);
  std::vector<uint8_t> bytes = to_binary(t);
  // Kind 0 means a stored payload: packed and unpacked sizes agree, and the file is the 16-byte
  // header plus that size.
  EXPECT_EQ(u32_at(bytes, 4), 0u);
  EXPECT_EQ(u32_at(bytes, 8), u32_at(bytes, 12));
  EXPECT_EQ(bytes.size(), 16u + u32_at(bytes, 8));
  EXPECT_EQ(from_binary(bytes), "/\n  a:1=1\n");
}

TEST(BinaryConfig, ColourBytesAndLongWideStrings)
{
  DataTree t;
  t.create_root();
  t.add_attribute(0, "c")->set_color(16u | 64u << 8 | 255u << 16 | 128u << 24);
  // U+00E9 takes two bytes in UTF-8 as well as in UTF-16, so the text is 4000 bytes long, well
  // past a 1 KB buffer.
  std::u16string wide(2000, u'\u00e9');
  t.add_attribute(0, "w")->set_wstring(t.alloc_wstring(wide.c_str()));
  std::vector<uint8_t> bytes = to_binary(t);
  // The four colour bytes can be searched for only when the payload is stored; compression may not
  // leave them side by side.
  if (u32_at(bytes, 4) == 0) {
    const uint8_t colour[] = {16, 64, 255, 128};
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), colour, colour + 4), bytes.end());
  }
  DataParser p;
  DataTree back;
  ASSERT_TRUE(p.parse_memory(bytes.data(), uint32_t(bytes.size()), back, 0, "x")) << p.last_error();
  EXPECT_EQ(back.node_at(0)->find_attribute("c")->get_color(), 0x80FF4010u);
  // The whole text survives, not the first 1023 bytes of it.
  EXPECT_EQ(std::u16string(back.node_at(0)->find_attribute("w")->get_wstring()), wide);
}

TEST(BinaryConfig, CompressedRoundTrip)
{
  std::string text;
  // Seven names and one repeated body make the payload compress well, which brings the writer to
  // kind 1.
  for (int i = 0; i < 200; ++i) text += "entry" + std::to_string(i % 7) + " { value = 1 ; label = \"same label\" }\n";
  std::unique_ptr<DataTree> t(parse_text(text));
  std::vector<uint8_t> bytes = to_binary(*t);
  EXPECT_EQ(u32_at(bytes, 4), 1u);
  EXPECT_LT(u32_at(bytes, 8), u32_at(bytes, 12));
  EXPECT_EQ(from_binary(bytes), test::dump(*t));

  // Kind 4 (LZ4) is never written here but is read: build one from the unpacked payload.
  std::vector<uint8_t> payload(u32_at(bytes, 12));
  ASSERT_TRUE(io::decompress(1, bytes.data() + 16, u32_at(bytes, 8), payload.data(), uint32_t(payload.size())));
  void* block = nullptr;
  uint32_t packed = 0;
  ASSERT_TRUE(io::compress(io::CompressLz4, payload.data(), uint32_t(payload.size()), &mem::tmp_mem(), &block, &packed));
  std::vector<uint8_t> lz4 = {'T', 'C', 'B', '3'};
  // Adds the rest of the header, low byte first: the kind, the packed size and the unpacked size.
  for (uint32_t v : {4u, packed, uint32_t(payload.size())})
    for (int k = 0; k < 4; ++k) lz4.push_back(uint8_t(v >> (8 * k)));
  lz4.insert(lz4.end(), static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + packed);
  // The block came from the allocator passed to compress, so it goes back to the same one, after
  // its bytes have been copied.
  mem::tmp_mem().free(block);
  EXPECT_EQ(from_binary(lz4), test::dump(*t));
  // An unpacked size that does not match what the block holds is a damaged file.
  std::vector<uint8_t> wrong = lz4;
  // Byte 12 is the low byte of the unpacked size; flipping its lowest bit makes the size wrong by
  // one.
  wrong[12] ^= 1;
  EXPECT_EQ(from_binary(wrong), "FAIL: failed to decompress data\n");

  // A short compressed payload is refused whole.
  std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 3);
  // The header still announces three bytes more than are left. The error names the payload and not
  // the decompression, so the size is compared first.
  EXPECT_EQ(from_binary(cut), "FAIL: truncated payload\n");
}

TEST(BinaryConfig, SaveBinaryWritesAFile)
{
  support::TempDir dir;
  std::unique_ptr<DataTree> t(parse_text("a = 1\nb { c = \"d\" }"));
  ASSERT_TRUE(t->save_binary((dir / "x.tcb").c_str()));
  DataParser p;
  DataTree back;
  ASSERT_TRUE(p.parse_file((dir / "x.tcb").c_str(), back)) << p.last_error();
  EXPECT_EQ(test::dump(back), test::dump(*t));
  // A tree without a root cannot be written: both calls fail, and the stream stays empty.
  DataTree empty;
  EXPECT_FALSE(empty.save_binary((dir / "y.tcb").c_str()));
  OutMemStream out;
  EXPECT_FALSE(empty.write_binary(out));
  EXPECT_EQ(out.size(), 0u);
}

// Hand-made files: a name table, then node records, behind a kind-0 header.
struct Builder {
  // Node records in file order. They may be malformed on purpose, since file() copies them without
  // looking inside.
  std::vector<uint8_t> body;
  // Indexes follow the order of add, so the first name is 0 and the second 1; the records refer to
  // names by these numbers.
  NameTable names;
  void u16(uint32_t v) { body.push_back(uint8_t(v)), body.push_back(uint8_t(v >> 8)); }
  void u32(uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); }
  // Both sizes are set to the true payload length, as a stored file needs, so damage in the body
  // is met by the record reader and not by the header checks.
  std::vector<uint8_t> file(uint32_t kind = 0)
  {
    Array<uint8_t> table;
    names.write(table);
    std::vector<uint8_t> payload(table.begin(), table.end());
    payload.insert(payload.end(), body.begin(), body.end());
    std::vector<uint8_t> out = {'T', 'C', 'B', '3'};
    for (uint32_t v : {kind, uint32_t(payload.size()), uint32_t(payload.size())})
      for (int k = 0; k < 4; ++k) out.push_back(uint8_t(v >> (8 * k)));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
  }
};

TEST(BinaryConfig, MalformedFilesAreRefusedWithoutTouchingTheTree)
{
  // A record is a 16-bit name index, a 16-bit attribute count, the attributes, and a 32-bit child
  // count, with the children following. An attribute is a 16-bit name index, a 16-bit type and
  // then its value.
  auto good = [](Builder& b) {
    b.names.add("root");
    b.names.add("child");
    b.u16(0), b.u16(0), b.u32(1); // root: no attributes, one child
    b.u16(1), b.u16(0), b.u32(0); // child
  };
  Builder ok;
  good(ok);
  EXPECT_EQ(from_binary(ok.file()), "/\n/child\n");

  struct Bad {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* error;
  };
  std::vector<Bad> cases;
  // Eight bytes are less than a header, yet the signature is what gets reported, so it is checked
  // before the length.
  cases.push_back({"signature", {'T', 'C', 'B', '2', 0, 0, 0, 0}, "invalid signature : expected TCB3 but got TCB2"});
  cases.push_back({"short header", {'T', 'C', 'B', '3', 0, 0}, "truncated header\n"});
  {
    Builder b;
    good(b);
    // Cuts the child's last field, its 32-bit child count, in half.
    b.body.resize(b.body.size() - 2);
    cases.push_back({"truncated node", b.file(), "truncated or malformed node records\n"});
  }
  {
    Builder b;
    b.names.add("r");
    b.u16(0), b.u16(0), b.u32(1);
    b.u16(7), b.u16(0), b.u32(0); // name index past the table
    cases.push_back({"name index", b.file(), "truncated or malformed node records\n"});
  }
  {
    Builder b;
    b.names.add("r");
    b.u16(0), b.u16(1);
    b.u16(0), b.u16(3), b.u32(99); // string index past the table
    b.u32(0);
    cases.push_back({"string index", b.file(), "truncated or malformed node records\n"});
  }
  {
    Builder b;
    b.names.add("r");
    b.u16(0), b.u16(0), b.u32(0xFFFFFFFFu); // four billion children in a few bytes
    cases.push_back({"child count", b.file(), "truncated or malformed node records\n"});
  }
  {
    Builder b;
    b.names.add("r");
    b.u16(0), b.u16(0xFFFF); // 65535 attributes announced, none there
    cases.push_back({"attribute count", b.file(), "truncated or malformed node records\n"});
  }
  {
    Builder b;
    b.names.add("r");
    b.u16(0), b.u16(1);
    b.u16(0), b.u16(5), b.u32(0x7FFFFFFF); // a wide string longer than the file
    cases.push_back({"wide string size", b.file(), "truncated or malformed node records\n"});
  }
  {
    std::vector<uint8_t> f = ok.file();
    // Byte 8 is the low byte of the packed size. Four payload bytes are kept behind the header,
    // too few to read the name table from.
    f[8] = 0;
    cases.push_back({"name table", std::vector<uint8_t>(f.begin(), f.begin() + 20), "failed to read name-table"});
  }
  {
    // Packed and unpacked sizes that would wrap a 32-bit sum.
    std::vector<uint8_t> f = {'T', 'C', 'B', '3', 1, 0, 0, 0, 0x10, 0, 0, 0, 0xF8, 0xFF, 0xFF, 0xFF};
    // 0x10 + 0xFFFFFFF8 is 0x100000008, which 32 bits would cut to 8. The 16 added bytes make the
    // packed part complete, so the refusal comes from the buffer allocation.
    f.resize(f.size() + 16, 0);
    cases.push_back({"huge unpacked", f, "failed to alloc 16 bytes buffers\n"});
    // With the 16-byte header, a packed size of 0xFFFFFFF0 comes to 2^32, or 0 in 32 bits; a
    // wrapped sum would seem to fit the file.
    std::vector<uint8_t> g = {'T', 'C', 'B', '3', 1, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF, 0x20, 0, 0, 0};
    g.resize(g.size() + 16, 0);
    cases.push_back({"packed past the end", g, "truncated payload\n"});
    std::vector<uint8_t> h = {'T', 'C', 'B', '3', 1, 0, 0, 0, 4, 0, 0, 0, 32, 0, 0, 0, 1, 2, 3, 4};
    cases.push_back({"garbage block", h, "failed to decompress data\n"});
    // A kind the reader does not know ends in the same message as a damaged block.
    std::vector<uint8_t> k = {'T', 'C', 'B', '3', 2, 0, 0, 0, 4, 0, 0, 0, 32, 0, 0, 0, 1, 2, 3, 4};
    cases.push_back({"unknown kind", k, "failed to decompress data\n"});
  }
  for (const Bad& c : cases) {
    DataParser p;
    DataTree t;
    // The tree starts with a node of its own, so a reader that cleared or filled it before finding
    // the error would be noticed.
    t.create_root();
    t.add_node(0, "kept");
    EXPECT_FALSE(p.parse_memory(c.bytes.data(), uint32_t(c.bytes.size()), t, DataParser::FormatBinary, "x")) << c.what;
    EXPECT_STREQ(p.last_error(), c.error) << c.what;
    EXPECT_NE(t.get_node("/kept"), nullptr) << c.what;
  }
}

TEST(BinaryConfig, UnknownKindsAndRootNameAreIgnored)
{
  Builder b;
  b.names.add("anything");
  b.names.add("x");
  // The root record uses name 0, "anything", but the dump shows "/". Its three attributes share
  // one name and stay separate, in file order.
  b.u16(0), b.u16(3);
  b.u16(1), b.u16(0);             // typeNone
  b.u16(1), b.u16(42);            // unknown: no value bytes
  b.u16(1), b.u16(2), b.u32(7);   // any non-zero is true
  b.u32(0);
  EXPECT_EQ(from_binary(b.file()), "/\n  x:0=-\n  x:0=-\n  x:2=true\n");
}

} // namespace
