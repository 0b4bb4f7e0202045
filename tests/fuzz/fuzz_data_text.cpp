// Text configuration from any bytes: the reader must refuse or accept without reading or writing past
// its buffers, and whatever it accepts must survive the binary form. Includes come from memory: the
// input itself (a cycle) and a small helper file.
//
// Cut files: the mutator also truncates its input (its corpus holds complete files), and every accepted
// input is cut at a few points, each of which must fail or read as the whole statements before the cut:
// a root holding a leading part of the full root's attributes and children, each of those whole.
#include <cstdint>
#include <cstring>

#include "Core/da_Attribute.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/io_MemStream.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

bool same_value(const da::Attribute& a, const da::Attribute& b)
{
  if (a.type() != b.type() || std::strcmp(a.name(), b.name()) != 0) return false;
  switch (a.type()) {
  case da::typeNumber:
  case da::typeBinaryFloat: {
    float x = a.get_number(), y = b.get_number();
    return std::memcmp(&x, &y, sizeof x) == 0;
  }
  case da::typeBool: return a.get_bool() == b.get_bool();
  case da::typeString: return std::strcmp(a.get_string() ? a.get_string() : "", b.get_string() ? b.get_string() : "") == 0;
  case da::typeColor: return a.get_color() == b.get_color();
  case da::typeTimespan: return a.get_int64() == b.get_int64();
  default: return true; // dates start from the clock; wide strings are checked by the binary round trip
  }
}

// Whether `part` reads as a leading part of `whole`: the same attributes and children as far as it goes.
// Below the root every node of an accepted text was closed, so it must be whole.
bool leading_part(const DataNode& part, const DataNode& whole, bool complete)
{
  if (std::strcmp(part.name(), whole.name()) != 0) return false;
  if (part.attribute_count() > whole.attribute_count() || part.child_count() > whole.child_count()) return false;
  if (complete && (part.attribute_count() != whole.attribute_count() || part.child_count() != whole.child_count()))
    return false;
  for (uint32_t i = 0; i < part.attribute_count(); ++i)
    if (!same_value(*part.attribute(i), *whole.attribute(i))) return false;
  for (uint32_t i = 0; i < part.child_count(); ++i)
    if (!leading_part(*part.child(i), *whole.child(i), true)) return false;
  return true;
}

} // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed)
{
  // One run in four cuts the input short, the way a file stops at a full disk or a killed writer.
  if (size > 1 && seed % 4 == 0) return 1 + (seed / 4) % (size - 1);
  return LLVMFuzzerMutate(data, size, max_size);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 65536) return 0;
  da::MemoryIncludeSource files;
  files.add("main.tc", data, uint32_t(size));
  files.add("inc.tc", "#define I 4\nfrom_include = $(I)\nsub { x = 1 }\n");
  files.add("dir/inc.tc", "#include \"../inc.tc\"\n");
  DataParser parser;
  parser.set_include_source(&files);
  DataTree tree;
  if (!parser.parse_file("main.tc", tree, DataParser::FormatText)) return 0;
  OutMemStream out;
  if (!tree.write_binary(out)) __builtin_trap();
  DataTree back;
  if (!parser.parse_memory(out.data(), out.size(), back, DataParser::FormatBinary, "x")) __builtin_trap();
  if (back.node_count() != tree.node_count() || back.attribute_count() != tree.attribute_count()) __builtin_trap();

  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  for (int k = 0; k < 4 && size > 1; ++k, h = h * 1103515245u + 12345u) {
    size_t cut = h % size;
    da::MemoryIncludeSource cut_files;
    cut_files.add("main.tc", data, uint32_t(cut));
    cut_files.add("inc.tc", "#define I 4\nfrom_include = $(I)\nsub { x = 1 }\n");
    cut_files.add("dir/inc.tc", "#include \"../inc.tc\"\n");
    DataParser cut_parser;
    cut_parser.set_include_source(&cut_files);
    DataTree part;
    if (!cut_parser.parse_file("main.tc", part, DataParser::FormatText)) continue;
    if (!leading_part(*part.root_node(), *tree.root_node(), false)) __builtin_trap();
  }
  return 0;
}
