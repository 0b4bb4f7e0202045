// XML from any bytes: names and values land in fixed 63-character buffers.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Core/da_DataParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 65536) return 0;
  // Most inputs would die at the declaration; give half of them a good one.
  static const char decl[] = "<?xml version=\"1.0\" ?>\n";
  std::vector<uint8_t> bytes;
  if (size && (data[0] & 1)) bytes.assign(decl, decl + sizeof decl - 1);
  bytes.insert(bytes.end(), data, data + size);
  DataParser parser;
  DataTree tree;
  parser.parse_memory(bytes.data(), uint32_t(bytes.size()), tree, DataParser::FormatXML, "x");
  return 0;
}
