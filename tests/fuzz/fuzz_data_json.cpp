// JSON from any bytes: strings are decoded in place and containers nest on a fixed stack.
#include <cstdint>

#include "Core/da_DataParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 65536) return 0;
  DataParser parser;
  DataTree tree;
  parser.parse_memory(data, uint32_t(size), tree, DataParser::FormatJSON, "x");
  return 0;
}
