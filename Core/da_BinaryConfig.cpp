// The binary configuration format: "TCB3", compression kind, packed and unpacked sizes, then a name
// table and the node records. The reader trusts no size or count of the file: every one is checked
// against the bytes that are there, and the tree is replaced only when the whole file was read.
#include <cstring>

#include "Core/core_Format.h"
#include "Core/core_NameTable.h"
#include "Core/core_Utf.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/da_Serializable.h"
#include "Core/io_MemStream.h"
#include "Core/io_Compress.h"

namespace {

// Decompressed payloads larger than this are refused outright; no configuration comes near it.
constexpr uint64_t MaxUnpacked = 1ull << 30;
// Neither codec expands a byte into more than this many.
constexpr uint64_t MaxRatio = 256;

// On success the block comes from the temporary allocator and the caller must free it there; on
// failure *out is left as it was.
bool compress_lzf(const uint8_t* in, uint32_t size, uint8_t** out, uint32_t* out_size)
{
  void* block = nullptr;
  if (!io::compress(io::CompressLzf, in, size, &mem::tmp_mem(), &block, out_size)) return false;
  *out = static_cast<uint8_t*>(block);
  return true;
}

bool decompress_block(uint32_t kind, const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity)
{
  // Exactly the recorded size must come out: a short block is a damaged file, not data.
  return io::decompress(kind, in, size, out, capacity);
}

// Reads forward through a byte range with a failure that sticks: after the first read past the
// end, ok stays false and later reads give 0 or null. Callers can therefore read several fields
// and test ok once, before they use the values.
struct Cursor {
  const uint8_t* p;
  const uint8_t* end;
  bool ok = true;

  uint64_t left() const { return ok ? uint64_t(end - p) : 0; }
  const uint8_t* take(uint64_t n)
  {
    // The count is compared with the bytes left instead of adding it to p first, so a huge n
    // cannot carry the pointer past the range.
    if (!ok || n > uint64_t(end - p)) {
      ok = false;
      return nullptr;
    }
    const uint8_t* r = p;
    p += n;
    return r;
  }
  uint16_t u16()
  {
    const uint8_t* b = take(2);
    return b ? io::bytes::get_u16_le(b) : 0;
  }
  uint32_t u32()
  {
    const uint8_t* b = take(4);
    return b ? io::bytes::get_u32_le(b) : 0;
  }
  uint64_t u64()
  {
    const uint8_t* b = take(8);
    return b ? io::bytes::get_u64_le(b) : 0;
  }
};

// Reads a 16-bit count, then for each attribute a name index, a kind and the kind's value bytes.
// False leaves the node with the attributes added so far, which is harmless to the caller's tree
// because read_binary() reads into a scratch tree.
bool read_attributes(Cursor& c, const NameTable& names, DataTree& tree, uint32_t node)
{
  uint32_t count = c.u16();
  // An attribute record is at least four bytes.
  if (!c.ok || uint64_t(count) * 4 > c.left()) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t name = c.u16();
    uint32_t kind = c.u16();
    // Indices come from the file, so each is held against the name table before it is used.
    if (!c.ok || name >= names.count()) return false;
    da::Attribute* a = tree.add_attribute(node, names.get(name));
    if (!a) return false;
    switch (kind) {
    case da::typeNumber:
    case da::typeBinaryFloat: a->set_number(io::bytes::bits_float(c.u32())); break;
    case da::typeBool: a->set_bool(c.u32() != 0); break;
    case da::typeString: {
      uint32_t s = c.u32();
      if (!c.ok || s >= names.count()) return false;
      // The name table lives only as long as read_binary(), so the text goes through the tree's
      // own string pool.
      a->set_string(tree.alloc_string(names.get(s)));
      break;
    }
    case da::typeColor: a->set_color(c.u32()); break;
    case da::typeUTF16String: {
      uint32_t n = c.u32();
      const uint8_t* bytes = c.take(n);
      // take() has proved that n bytes are present before anything is allocated, so the file's
      // size bounds both buffers.
      if (!bytes) return false;
      auto* utf8 = static_cast<char*>(mem::tmp_mem().alloc(size_t(n) + 1));
      // One unit per byte is enough: a three-byte character gives one unit and a four-byte
      // character gives two. The extra unit is for the terminator.
      auto* wide = static_cast<char16_t*>(mem::tmp_mem().alloc((size_t(n) + 1) * sizeof(char16_t)));
      bool ok = utf8 && wide;
      if (ok) {
        std::memcpy(utf8, bytes, n);
        utf8[n] = 0;
        uint32_t units = utf8_to_utf16(utf8, n + 1, wide);
        ok = a->set_wstring(tree.alloc_wstring(wide, units));
      }
      // Both buffers are released before the result is looked at, so a failed conversion leaves no
      // temporary memory behind.
      mem::tmp_mem().free(utf8);
      mem::tmp_mem().free(wide);
      if (!ok) return false;
      break;
    }
    case da::typeDate: a->set_date(int64_t(c.u64())); break;
    case da::typeTimespan: a->set_timespan(int64_t(c.u64())); break;
    default: break; // typeNone and unknown kinds carry no value bytes
    }
    // Catches the value reads in the switch that ran past the end; the zero they gave goes no
    // further than the scratch tree.
    if (!c.ok) return false;
  }
  return true;
}

// Rebuilds the tree depth-first from records laid out as name, attributes, child count, then the
// children. The stack holds each open node with the children still to come: a root with children A
// and B, where A has a child C, is read in the order root, A, C, B. A node leaves the stack when
// its count reaches 0.
bool read_nodes(Cursor& c, const NameTable& names, DataTree& tree)
{
  struct Open {
    uint32_t node;
    uint32_t children_left;
  };
  Array<Open> stack(&mem::tmp_mem());
  c.u16(); // the root record's name is not used
  if (!c.ok || !read_attributes(c, names, tree, 0)) return false;
  uint32_t children = c.u32();
  // A child record is at least eight bytes.
  if (!c.ok || uint64_t(children) * 8 > c.left()) return false;
  Open root{0, children};
  stack.add(1, &root);
  while (stack.count()) {
    Open& top = *stack.last();
    if (top.children_left == 0) {
      stack.remove(stack.count() - 1);
      continue;
    }
    // The count and the parent are taken before the push below, as a growing array may move its
    // elements and leave top pointing at old storage.
    --top.children_left;
    uint32_t parent = top.node;
    uint32_t name = c.u16();
    if (!c.ok || name >= names.count()) return false;
    int32_t id = tree.add_node(parent, names.get(name));
    if (id < 0 || !read_attributes(c, names, tree, uint32_t(id))) return false;
    uint32_t n = c.u32();
    if (!c.ok || uint64_t(n) * 8 > c.left()) return false;
    Open o{uint32_t(id), n};
    if (stack.add(1, &o) == ArrayFailed) return false;
  }
  return true;
}

// Writes one record in the layout read_attributes() expects; a change to the bytes of a kind has
// to be made in both. Names and string values are replaced by indices into the shared name table,
// and a full table ends the write.
bool write_attribute(io::OutStream& out, NameTable& names, const da::Attribute& a)
{
  uint32_t name = names.add(a.name());
  if (name == NameTable::Full) return false;
  out.write_uint16(uint16_t(name));
  out.write_uint16(uint16_t(a.type()));
  switch (a.type()) {
  case da::typeNumber:
  case da::typeBinaryFloat: out.write_uint32(uint32_t(a.raw_bits())); break;
  case da::typeBool: out.write_uint32(a.get_bool() ? 1 : 0); break;
  case da::typeString: {
    uint32_t s = names.add(a.get_string());
    if (s == NameTable::Full) return false;
    out.write_uint32(s);
    break;
  }
  case da::typeColor: out.write_uint32(a.get_color()); break;
  case da::typeUTF16String: {
    // The whole text: the u32 count has room for it.
    const char16_t* w = a.get_wstring();
    uint32_t units = w ? utf16_length(w) : 0;
    // A unit needs at most three bytes; a surrogate pair needs four for its two units. Ten units
    // thus get 31 bytes, terminator included.
    size_t cap = size_t(units) * 3 + 1;
    auto* utf8 = static_cast<char*>(mem::tmp_mem().alloc(cap));
    if (!utf8) return false;
    uint32_t bytes = 0;
    utf8[0] = 0;
    if (w) utf16_to_utf8(w, uint32_t(cap), utf8, &bytes);
    // The count leaves out the terminator, which the reader adds again itself.
    out.write_uint32(bytes);
    out.write(utf8, bytes);
    mem::tmp_mem().free(utf8);
    break;
  }
  case da::typeDate:
  case da::typeTimespan: out.write_uint64(uint64_t(a.get_int64())); break;
  default: break;
  }
  return true;
}

bool write_node_head(io::OutStream& out, NameTable& names, const DataNode& n)
{
  uint32_t name = names.add(n.name());
  // The attribute count is stored in 16 bits, so a larger one is refused instead of being cut.
  if (name == NameTable::Full || n.attribute_count() > 0xFFFF) return false;
  out.write_uint16(uint16_t(name));
  out.write_uint16(uint16_t(n.attribute_count()));
  for (uint32_t i = 0; i < n.attribute_count(); ++i)
    if (!write_attribute(out, names, *n.attribute(i))) return false;
  out.write_uint32(n.child_count());
  return true;
}

} // namespace

bool DataNode::write(io::OutStream& out, NameTable& names) const
{
  // Depth-first without recursion: trees read from text can nest as deep as their bytes allow.
  struct Open {
    const DataNode* node;
    uint32_t next;
  };
  Array<Open> stack(&mem::tmp_mem());
  // A node's head is written before the node is pushed, which puts parents ahead of their children
  // as read_nodes() needs.
  if (!write_node_head(out, names, *this)) return false;
  Open first{this, 0};
  stack.add(1, &first);
  while (stack.count()) {
    Open& top = *stack.last();
    if (top.next >= top.node->child_count()) {
      stack.remove(stack.count() - 1);
      continue;
    }
    // next is advanced before the push, after which top is not used again.
    const DataNode* c = top.node->child(top.next++);
    if (!write_node_head(out, names, *c)) return false;
    Open o{c, 0};
    if (stack.add(1, &o) == ArrayFailed) return false;
  }
  return true;
}

bool DataTree::write_binary(io::OutStream& out) const
{
  const DataNode* root = root_node();
  if (!root) return false;
  NameTable names(&mem::str_mem());
  // The node records go to a stream of their own because writing them fills the name table, and
  // the table has to stand before them in the payload.
  OutMemStream nodes;
  if (!root->write(nodes, names)) return false;
  OutMemStream payload;
  names.write(payload);
  if (nodes.size()) payload.write(nodes.data(), nodes.size());

  uint8_t* packed = nullptr;
  uint32_t packed_size = 0;
  uint32_t kind = 0;
  // The packed form is kept only when it is smaller; otherwise the payload is stored as it is
  // under kind 0.
  if (compress_lzf(payload.data(), payload.size(), &packed, &packed_size) && packed_size < payload.size()) {
    kind = 1;
  } else {
    if (packed) mem::tmp_mem().free(packed);
    packed = nullptr;
    packed_size = payload.size();
  }
  out.write_uint8('T');
  out.write_uint8('C');
  out.write_uint8('B');
  out.write_uint8('3');
  out.write_uint32(kind);
  out.write_uint32(packed_size);
  out.write_uint32(payload.size());
  out.write(kind ? packed : payload.data(), packed_size);
  if (packed) mem::tmp_mem().free(packed);
  return true;
}

bool DataTree::save_binary(const char* file_name) const
{
  if (!file_name || empty()) return false;
  OutMemStream bytes;
  if (!write_binary(bytes)) return false;
  // a temporary file renamed over the old one, so a failed write keeps the previous file
  return da::save_file_replacing(file_name, bytes.data(), bytes.size());
}

namespace da {

// Checks the header, unpacks the payload if needed, reads the name table and then the nodes.
// Failures leave the tree untouched and their reason in the parser's last error.
bool read_binary(const uint8_t* data, uint32_t size, DataTree& tree, DataParser& parser)
{
  char msg[256];
  if (size < 4 || std::memcmp(data, "TCB3", 4) != 0) {
    // Zero-filled, so that a file shorter than four bytes still prints four defined characters.
    char got[4] = {0, 0, 0, 0};
    std::memcpy(got, data, size < 4 ? size : 4);
    format_string(msg, sizeof msg, "invalid signature : expected TCB3 but got %c%c%c%c", got[0], got[1], got[2], got[3]);
    parser.set_last_error(msg);
    return false;
  }
  Cursor head{data + 4, data + size};
  uint32_t kind = head.u32();
  uint32_t packed = head.u32();
  uint32_t unpacked = head.u32();
  if (!head.ok) {
    parser.set_last_error("truncated header\n");
    return false;
  }
  // For kind 0 the payload is everything after the header.
  const uint8_t* payload = head.p;
  uint64_t payload_size = head.left();
  uint8_t* buffer = nullptr;
  if (kind != 0) {
    if (packed > payload_size) {
      parser.set_last_error("truncated payload\n");
      return false;
    }
    // Computed in 64 bits, so the product cannot wrap. A packed size of 100 allows at most 100 *
    // 256 + 64 = 25664 unpacked bytes, which stops a tiny file from asking for a huge buffer.
    if (unpacked > MaxUnpacked || uint64_t(unpacked) > uint64_t(packed) * MaxRatio + 64) {
      format_string(msg, sizeof msg, "failed to alloc %u bytes buffers\n", packed);
      parser.set_last_error(msg);
      return false;
    }
    // One block holds the packed copy followed by the unpacked data, so a single free covers both.
    uint64_t total = uint64_t(packed) + unpacked;
    buffer = static_cast<uint8_t*>(mem::tmp_mem().alloc(size_t(total ? total : 1)));
    if (!buffer) {
      format_string(msg, sizeof msg, "failed to alloc %u bytes buffers\n", packed);
      parser.set_last_error(msg);
      return false;
    }
    std::memcpy(buffer, payload, packed);
    std::memset(buffer + packed, 0, unpacked);
    if (!decompress_block(kind, buffer, packed, buffer + packed, unpacked)) {
      mem::tmp_mem().free(buffer);
      parser.set_last_error("failed to decompress data\n");
      return false;
    }
    payload = buffer + packed;
    payload_size = unpacked;
  }
  NameTable names(&mem::str_mem());
  uint32_t consumed = 0;
  bool ok = names.read(payload, uint32_t(payload_size), &consumed);
  if (!ok) {
    parser.set_last_error("failed to read name-table");
  } else {
    DataTree scratch;
    scratch.create_root();
    Cursor c{payload + consumed, payload + payload_size};
    ok = read_nodes(c, names, scratch);
    // Only a complete read reaches the swap; otherwise the partial tree goes away with scratch.
    if (ok) tree.swap(scratch);
    else parser.set_last_error("truncated or malformed node records\n");
  }
  if (buffer) mem::tmp_mem().free(buffer);
  return ok;
}

} // namespace da
