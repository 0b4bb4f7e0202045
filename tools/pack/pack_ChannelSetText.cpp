/*
 * Builds nested text blocks, one per channel with a line per key; the channel's data type decides
 * how many of a key's four values are printed.
 */
#include "tools/pack/pack_ChannelSetText.h"

#include <cstdio>

namespace pack {

namespace {
unsigned channel_text_values(const std::string& data_type)
{
  if (data_type == "float4") return 4;
  if (data_type == "float3") return 3;
  // Every other type name, "float1" included, prints val_0 alone.
  return 1;
}
} // namespace

std::string write_channel_set_text(const std::vector<TextChannel>& channels, const std::string& uid)
{
  std::string s = "channel_set {\n";
  if (!uid.empty()) s += "  uid = \"" + uid + "\"\n";
  char num[64];
  for (const TextChannel& c : channels) {
    s += "  channel { name = \"" + c.name + "\" data_type = \"" + c.data_type + "\" interp_type = \"" + c.interp_type + "\"\n";
    const unsigned n = channel_text_values(c.data_type);
    for (const TextChannelKey& k : c.keys) {
      // Nine significant digits are enough for a 32-bit float to read back as the same value.
      std::snprintf(num, sizeof num, "%.9g", double(k.time));
      s += std::string("    key { type = \"linear\" time = ") + num;
      for (unsigned w = 0; w < n; ++w) {
        std::snprintf(num, sizeof num, " val_%u = %.9g", w, double(k.value[w]));
        s += num;
      }
      s += " }\n";
    }
    s += "  }\n";
  }
  return s + "}\n";
}

} // namespace pack
