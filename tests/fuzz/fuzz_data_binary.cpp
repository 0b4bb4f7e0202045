// Binary configuration from any bytes: sizes and counts come from the file and must all be checked.
// A file that is accepted must write back to bytes that read as the same tree.
#include <cstdint>
#include <string>

#include "Core/da_DataParser.h"
#include "Core/io_MemStream.h"
#include "tests/Core/da_TreeDump.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 65536) return 0;
  DataParser parser;
  DataTree tree;
  if (!parser.parse_memory(data, uint32_t(size), tree, DataParser::FormatBinary, "x")) return 0;
  OutMemStream out;
  if (!tree.write_binary(out)) return 0; // a full name table is a legitimate refusal
  DataTree back;
  if (!parser.parse_memory(out.data(), out.size(), back, DataParser::FormatBinary, "x")) __builtin_trap();
  if (test::dump(back) != test::dump(tree)) __builtin_trap();
  return 0;
}
