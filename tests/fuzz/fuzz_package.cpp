// Package files come from disk and from embedded blocks: any bytes must be refused, or loaded so that
// every record handed to a pool lies inside the data.
#include <cstdint>

#include "Core/io_MemStream.h"
#include "resources/rc_ResourceCache.h"

namespace {
// Reads its whole record the way real classes do: header, version check, payload.
class FuzzText : public Resource {
public:
  explicit FuzzText(const char* name) : Resource(name) {}
  bool load(io::InStream& s) override
  {
    ResourceHeader h;
    if (!read_resource_header(s, *this, "TestText", 3, &h)) return false;
    uint8_t sink[64];
    for (uint32_t left = h.unpacked_size; left;) {
      uint32_t n = s.read(left < sizeof sink ? left : uint32_t(sizeof sink), sink);
      if (!n) break;
      left -= n;
    }
    return true;
  }
  bool unload() override { return true; }
  bool broadcast_a() override { return true; }
  bool broadcast_b() override { return true; }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > (1u << 20)) return 0;
  static ResourcePool<FuzzText> pool("TestText");
  ResourceCache cache;
  cache.initialize();
  cache.register_class(&pool);
  InMemStream s(data, uint32_t(size));
  cache.load_package_stream(s, "Fuzz");
  cache.unload_all();
  cache.uninitialize();
  return 0;
}
