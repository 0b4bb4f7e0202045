#pragma once
// The one entry point for compressed payloads of the file formats: a kind number stored by the writer,
// and block compression and decompression by that kind.
#include <cstdint>

namespace mem {
class Allocator;
}

namespace io {

// Kinds as the formats store them (32-bit). Any other value is unknown and refused.
enum CompressionKind : uint32_t {
  CompressStored = 0,  // a plain copy
  CompressLzf = 1,
  CompressLz4 = 4,     // high compression at the highest level
};

// On success *out_block is a new block of alloc holding *out_size compressed bytes; the caller frees it
// there. Kinds 1 and 4 fail, leaving nothing allocated, when the result does not fit the input's own size;
// writers then store with kind 0 (and keep a compressed form only when it is strictly smaller).
bool compress(uint32_t kind, const void* input, uint32_t input_size, mem::Allocator* alloc, void** out_block,
              uint32_t* out_size);

// Decompresses into output, whose capacity is the uncompressed size the format recorded. Succeeds only
// when exactly that many bytes come out, so a short or malformed block never passes as data;
// *produced (when given) receives what the codec produced, 0 when it refused the block.
bool decompress(uint32_t kind, const void* input, uint32_t input_size, void* output, uint32_t capacity,
                uint32_t* produced = nullptr);

} // namespace io
