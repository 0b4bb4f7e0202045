// Compressed payloads come from binary configuration, package and archive files: any block must be
// refused or decode to exactly the size its format recorded, inside the output buffer. Input layout:
//   byte 0: bits 0-1 pick the kind (0 stored, 1 LZF, 2 LZ4, 3 an unknown kind); bit 7 asks for a round
//           trip of the payload instead;
//   bytes 1-2: the recorded uncompressed size (little-endian);
//   the rest: the compressed block (or, for a round trip, the data to compress).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Core/io_Compress.h"
#include "Core/mem_Allocator.h"

namespace {
const uint32_t kKinds[4] = {io::CompressStored, io::CompressLzf, io::CompressLz4, 2};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 3 || size > (1u << 20)) return 0;
  uint32_t kind = kKinds[data[0] & 3];
  uint32_t capacity = uint32_t(data[1]) | uint32_t(data[2]) << 8;
  const uint8_t* payload = data + 3;
  uint32_t payload_size = uint32_t(size - 3);

  if (data[0] & 0x80) {
    void* block = nullptr;
    uint32_t packed = 0;
    if (!io::compress(kind, payload, payload_size, &mem::tmp_mem(), &block, &packed)) return 0;
    if (packed > payload_size) std::abort();
    std::unique_ptr<uint8_t[]> out(new uint8_t[payload_size ? payload_size : 1]);
    uint32_t produced = 0;
    bool ok = io::decompress(kind, block, packed, out.get(), payload_size, &produced);
    mem::tmp_mem().free(block);
    if (!ok || produced != payload_size || std::memcmp(out.get(), payload, payload_size) != 0) std::abort();
    return 0;
  }

  // Exact-size copies so that the sanitizer sees a read or write one byte outside.
  std::unique_ptr<uint8_t[]> in(new uint8_t[payload_size ? payload_size : 1]);
  std::memcpy(in.get(), payload, payload_size);
  std::unique_ptr<uint8_t[]> out(new uint8_t[capacity ? capacity : 1]);
  uint32_t produced = 0;
  bool ok = io::decompress(kind, in.get(), payload_size, out.get(), capacity, &produced);
  if (ok && produced != capacity) std::abort();
  if (produced > capacity) std::abort();
  return 0;
}
