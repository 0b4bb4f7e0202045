// Loading a package of LZ4 records against the floor of touching the same bytes: reading them from the
// stream and copying them once. The ratio is the cost of decompression and construction per byte.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Core/io_MemStream.h"
#include "resources/rc_ResourceCache.h"
#include "tests/support/support_PackageWriter.h"

namespace {

constexpr uint32_t RecordCount = 50;
constexpr uint32_t RecordSize = 1u << 20;  // 50 records of 1 MiB: a 50 MiB package unpacked

const std::vector<uint8_t>& package_bytes()
{
  static std::vector<uint8_t> bytes = [] {
    // Text-like data: words from a small vocabulary, which LZ4 packs to roughly a third.
    static const char* const words[] = {"wing ", "feather ", "gust ", "thermal ", "ring ", "canyon ",
                                        "boost ", "glide ", "course ", "quill "};
    std::mt19937 rng(7);
    support::PackageWriter w;
    for (uint32_t r = 0; r < RecordCount; ++r) {
      std::string payload;
      payload.reserve(RecordSize + 16);
      while (payload.size() < RecordSize) payload += words[rng() % 10];
      payload.resize(RecordSize);
      w.add("TestText", "rec" + std::to_string(r), payload, support::TestText::Version, 4);
    }
    return w.bytes();
  }();
  return bytes;
}

void BM_LoadLz4Package(benchmark::State& state)
{
  const std::vector<uint8_t>& bytes = package_bytes();
  ResourcePool<support::TestText> pool("TestText");
  ResourceCache cache;
  cache.initialize();
  cache.register_class(&pool);
  for (auto _ : state) {
    InMemStream s(bytes.data(), uint32_t(bytes.size()));
    bool ok = cache.load_package_stream(s, "Bench");
    benchmark::DoNotOptimize(ok);
    cache.unload_package("Bench");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * RecordCount * RecordSize);
  cache.uninitialize();
}
BENCHMARK(BM_LoadLz4Package)->Unit(benchmark::kMillisecond);

void BM_ReadAndCopySameBytes(benchmark::State& state)
{
  const std::vector<uint8_t>& bytes = package_bytes();
  std::vector<uint8_t> copy(bytes.size());
  for (auto _ : state) {
    InMemStream s(bytes.data(), uint32_t(bytes.size()));
    s.read(uint32_t(bytes.size()), copy.data());
    std::vector<uint8_t> dst(copy);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ReadAndCopySameBytes)->Unit(benchmark::kMillisecond);

} // namespace
