// Block compression by kind against its peers in one run: decompression of kinds 1 and 4 against memcpy
// of the same bytes and against the codec called directly; compression (ratio and speed) at level 12
// against the codec with a state kept across calls.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <lz4.h>
#include <lz4hc.h>
#include <lzf.h>

#include "Core/io_Compress.h"
#include "Core/mem_Allocator.h"

namespace {

// 256 KiB shaped like the payloads of packages: configuration text, tables of small numbers and some
// noise (already-compressed textures).
const std::vector<uint8_t>& payload()
{
  // Built once by the first caller, so the rows of a run all work on the same bytes; the fixed
  // seed makes the payload repeatable.
  static std::vector<uint8_t> data = [] {
    std::mt19937 rng(2024);
    std::vector<uint8_t> d;
    const char* keys[] = {"speed", "fuel_rate", "turret", "golem_count", "shard_delay", "section", "weight"};
    while (d.size() < 256 * 1024) {
      // The weights are by draw, not by size: half the draws add a line of text, a quarter add 256
      // bytes of table and a quarter add 96 bytes of noise.
      switch (rng() % 4) {
      case 0:
      case 1: {
        std::string line = std::string(keys[rng() % 7]) + " = " + std::to_string(rng() % 10000) + ".5\n";
        d.insert(d.end(), line.begin(), line.end());
        break;
      }
      case 2:
        for (int i = 0; i < 64; ++i) {
          // Values below 300 stored as four bytes, lowest first: 299 is 0x012B and becomes 2B 01
          // 00 00. The two zero bytes in each entry give the codecs something to match.
          uint32_t v = rng() % 300;
          d.insert(d.end(), {uint8_t(v), uint8_t(v >> 8), 0, 0});
        }
        break;
      default:
        for (int i = 0; i < 96; ++i) d.push_back(uint8_t(rng()));
        break;
      }
    }
    // The last piece can run past the end by up to 255 bytes, so the excess is cut off.
    d.resize(256 * 1024);
    return d;
  }();
  return data;
}

// Compresses the payload through the engine and copies the block out, so that it can go back to
// the allocator it came from. An empty result means failure, which the caller has to test.
std::vector<uint8_t> packed(uint32_t kind)
{
  const auto& in = payload();
  void* block = nullptr;
  uint32_t n = 0;
  if (!io::compress(kind, in.data(), uint32_t(in.size()), &mem::tmp_mem(), &block, &n)) return {};
  std::vector<uint8_t> out(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + n);
  mem::tmp_mem().free(block);
  return out;
}

void BM_Memcpy(benchmark::State& state)
{
  const auto& in = payload();
  std::vector<uint8_t> out(in.size());
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
    // Makes the compiler assume the copied bytes are read, so it can't drop the copy.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}
BENCHMARK(BM_Memcpy);

void BM_Decompress(benchmark::State& state)
{
  const uint32_t kind = uint32_t(state.range(0));
  const bool direct = state.range(1) != 0;
  const auto& in = payload();
  // Compressed once, outside the timed loop. The direct rows decode this same block, so they
  // differ from the engine's rows only in the call.
  std::vector<uint8_t> block = packed(kind);
  if (block.empty()) {
    state.SkipWithError("compression failed");
    return;
  }
  std::vector<uint8_t> out(in.size());
  for (auto _ : state) {
    bool ok;
    if (!direct)
      ok = io::decompress(kind, block.data(), uint32_t(block.size()), out.data(), uint32_t(out.size()));
    else if (kind == io::CompressLzf)
      ok = lzf_decompress(block.data(), unsigned(block.size()), out.data(), unsigned(out.size())) == out.size();
    else
      ok = LZ4_decompress_safe(reinterpret_cast<const char*>(block.data()), reinterpret_cast<char*>(out.data()),
                               int(block.size()), int(out.size())) == int(out.size());
    // Each branch compares the size written with the full payload, which also catches the codecs'
    // error results: 0 from LZF, a negative number from LZ4.
    if (!ok) state.SkipWithError("decompression failed");
    benchmark::DoNotOptimize(out.data());
  }
  // Counts unpacked bytes, which makes the rate comparable with BM_Memcpy.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
  state.SetLabel(std::string(kind == io::CompressLzf ? "LZF" : "LZ4") + (direct ? " codec direct" : " engine"));
}
BENCHMARK(BM_Decompress)->Args({io::CompressLzf, 0})->Args({io::CompressLzf, 1})->Args({io::CompressLz4, 0})->Args({io::CompressLz4, 1});

void BM_Compress(benchmark::State& state)
{
  const uint32_t kind = uint32_t(state.range(0));
  const bool direct = state.range(1) != 0;
  const auto& in = payload();
  std::vector<uint8_t> out(in.size());
  std::vector<uint8_t> hc_state(size_t(LZ4_sizeofStateHC()) + 16);
  // Rounds the address up to a multiple of 16 for the codec's state: one ending in 0x08 moves to
  // 0x10. The move is at most 15 bytes, which the 16 spare ones cover.
  void* st = reinterpret_cast<void*>((uintptr_t(hc_state.data()) + 15) & ~uintptr_t(15));
  // Outlives the loop, as the last compressed size gives the ratio below.
  uint32_t n = 0;
  for (auto _ : state) {
    if (!direct) {
      void* block = nullptr;
      if (!io::compress(kind, in.data(), uint32_t(in.size()), &mem::tmp_mem(), &block, &n))
        state.SkipWithError("compression failed");
      // Freed inside the loop, so the engine's rows also pay for taking and returning a block,
      // while the direct rows reuse one output buffer.
      mem::tmp_mem().free(block);
    } else if (kind == io::CompressLzf) {
      n = lzf_compress(in.data(), unsigned(in.size()), out.data(), unsigned(out.size()));
    } else {
      n = uint32_t(LZ4_compress_HC_extStateHC(st, reinterpret_cast<const char*>(in.data()),
                                              reinterpret_cast<char*>(out.data()), int(in.size()),
                                              int(out.size()), 12));
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
  // Both codecs return 0 when the output doesn't fit, hence the guard against dividing by it.
  state.counters["ratio"] = n ? double(in.size()) / double(n) : 0.0;
  state.SetLabel(std::string(kind == io::CompressLzf ? "LZF" : "LZ4 level 12") +
                 (direct ? " codec direct" : " engine"));
}
BENCHMARK(BM_Compress)->Args({io::CompressLzf, 0})->Args({io::CompressLzf, 1})->Args({io::CompressLz4, 0})->Args({io::CompressLz4, 1})->Unit(benchmark::kMillisecond);

} // namespace
