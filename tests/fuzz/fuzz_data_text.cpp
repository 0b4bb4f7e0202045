// Text configuration from any bytes: the reader must refuse or accept without reading or writing past
// its buffers, and whatever it accepts must survive the binary form. Includes come from memory: the
// input itself (a cycle) and a small helper file.
#include <cstdint>
#include <cstring>

#include "Core/da_DataParser.h"
#include "Core/io_MemStream.h"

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
  return 0;
}
