/*
 * Turns a block into a stored, LZF or LZ4 form and back, choosing the codec by kind number.
 * Compression allocates its result from the caller's allocator and hands it over only on success;
 * every failure path frees what it took. Decompression writes into memory the caller supplies and
 * demands an exact fit, so the recorded uncompressed size doubles as a check on the data.
 */
#include "Core/io_Compress.h"

#include <climits>
#include <cstring>

#include <lz4.h>
#include <lz4hc.h>
#include <lzf.h>

#include "Core/mem_Allocator.h"

namespace io {

namespace {
constexpr int kLz4Level = 12;
constexpr size_t kLz4StateAlignment = 16;

bool compress_lz4(const void* input, uint32_t input_size, mem::Allocator* alloc, void** out_block,
                  uint32_t* out_size)
{
  if (input_size > uint32_t(LZ4_MAX_INPUT_SIZE)) return false;
  // The state is large (about 256 KiB) and taken per call so that compression keeps no state of its own.
  void* state = alloc->alloc_aligned(size_t(LZ4_sizeofStateHC()), kLz4StateAlignment);
  void* out = state ? alloc->alloc(input_size) : nullptr;
  // One test covers both allocations, because out stays null when the state could not be had.
  if (!out) {
    alloc->free(state);
    return false;
  }
  // Giving the codec only input_size bytes of room makes it return 0 when the result would be
  // larger. A result of exactly the input's size still succeeds.
  int n = LZ4_compress_HC_extStateHC(state, static_cast<const char*>(input), static_cast<char*>(out),
                                     int(input_size), int(input_size), kLz4Level);
  alloc->free(state);
  if (n <= 0) {
    alloc->free(out);
    return false;
  }
  *out_block = out;
  *out_size = uint32_t(n);
  return true;
}

bool compress_lzf(const void* input, uint32_t input_size, mem::Allocator* alloc, void** out_block,
                  uint32_t* out_size)
{
  void* out = alloc->alloc(input_size);
  if (!out) return false;
  unsigned n = lzf_compress(input, input_size, out, input_size);
  if (n == 0) {
    alloc->free(out);
    return false;
  }
  *out_block = out;
  *out_size = n;
  return true;
}
} // namespace

bool compress(uint32_t kind, const void* input, uint32_t input_size, mem::Allocator* alloc, void** out_block,
              uint32_t* out_size)
{
  if (!alloc || !out_block || !out_size || (!input && input_size)) return false;
  switch (kind) {
  case CompressStored: {
    // Empty input still gets a block of one byte, so the caller receives a pointer it can free,
    // with *out_size 0.
    void* out = alloc->alloc(input_size ? input_size : 1);
    if (!out) return false;
    if (input_size) std::memcpy(out, input, input_size);
    *out_block = out;
    *out_size = input_size;
    return true;
  }
  case CompressLzf:
    return input_size && compress_lzf(input, input_size, alloc, out_block, out_size);
  case CompressLz4:
    return input_size && compress_lz4(input, input_size, alloc, out_block, out_size);
  default:
    return false;
  }
}

bool decompress(uint32_t kind, const void* input, uint32_t input_size, void* output, uint32_t capacity,
                uint32_t* produced)
{
  uint32_t n = 0;
  if (produced) *produced = 0;
  if ((!input && input_size) || (!output && capacity)) return false;
  switch (kind) {
  case CompressStored:
    // Oversized input copies nothing. Shorter input is copied and reported but still fails: 10
    // bytes for a capacity of 16 give *produced 10 and false.
    n = input_size <= capacity ? input_size : 0;
    if (n) std::memcpy(output, input, n);
    if (produced) *produced = n;
    return input_size == capacity;
  case CompressLzf:
    if (!input_size || !capacity) return false;
    n = lzf_decompress(input, input_size, output, capacity);
    break;
  case CompressLz4: {
    // LZ4 takes its sizes as int, so larger values are refused before the casts below could turn
    // them negative.
    if (!input_size || !capacity || input_size > INT_MAX || capacity > INT_MAX) return false;
    int r = LZ4_decompress_safe(static_cast<const char*>(input), static_cast<char*>(output), int(input_size),
                                int(capacity));
    // A malformed block gives a negative result, which must become 0 before it is stored unsigned.
    n = r > 0 ? uint32_t(r) : 0;
    break;
  }
  default:
    return false;
  }
  if (produced) *produced = n;
  return n != 0 && n == capacity;
}

} // namespace io
