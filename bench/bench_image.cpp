// Decoding a 2048 x 2048 picture: the engine's readers against stb_image's own decode of the same file.
#include "Engine/Utility/Image/rhi_Image32.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

namespace {
// Width and height in pixels. Both decoders report their rate from this, so changing it rescales
// the pictures and the counters together.
constexpr int Size = 2048;

// Fills RGBA bytes row by row from the coordinates, keeping the low eight bits of each sum or
// product. The pixel at x = 300, y = 2 becomes 44, 2, 2, 46: 300 and 302 wrap past 255, and 600 >>
// 8 is 2.
std::vector<uint8_t> picture_rgba()
{
  std::vector<uint8_t> p(size_t(Size) * Size * 4);
  for (int y = 0; y < Size; ++y)
    for (int x = 0; x < Size; ++x) {
      uint8_t* d = &p[(size_t(y) * Size + x) * 4];
      d[0] = uint8_t(x);
      d[1] = uint8_t(y);
      d[2] = uint8_t((x * y) >> 8);
      d[3] = uint8_t(x + y);
    }
  return p;
}

const std::vector<uint8_t>& png_file()
{
  // Encoded on the first call and kept, so the work falls before the timed loop and both PNG
  // benchmarks read the same bytes.
  static std::vector<uint8_t> file = [] {
    std::vector<uint8_t> rgba = picture_rgba(), out;
    // The callback appends, so the result is right however many pieces the writer hands over. The
    // last argument is the row stride, 8192 bytes.
    stbi_write_png_to_func(
        [](void* ctx, void* data, int n) {
          auto* o = static_cast<std::vector<uint8_t>*>(ctx);
          o->insert(o->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + n);
        },
        &out, Size, Size, 4, rgba.data(), Size * 4);
    return out;
  }();
  return file;
}

const std::vector<uint8_t>& tga_file()
{
  static std::vector<uint8_t> file = [] {
    std::vector<uint8_t> rgba = picture_rgba();
    // Sizes go low byte first: 2048 is written as 0, then 8.
    std::vector<uint8_t> f = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(Size & 255), uint8_t(Size >> 8),
                              uint8_t(Size & 255), uint8_t(Size >> 8), 32, 0x20};
    // Pixels are stored blue, green, red, alpha, hence indices 2, 1, 0, 3.
    for (size_t i = 0; i < rgba.size(); i += 4) f.insert(f.end(), {rgba[i + 2], rgba[i + 1], rgba[i], rgba[i + 3]});
    return f;
  }();
  return file;
}

void decode_engine(benchmark::State& state, const std::vector<uint8_t>& file)
{
  for (auto _ : state) {
    Image32 img;
    bool ok = img.load_memory(file.data(), file.size());
    benchmark::DoNotOptimize(ok);
  }
  // Counts decoded pixels, 16,777,216 bytes an iteration, not file bytes, so PNG and TGA rates can
  // be compared.
  state.SetBytesProcessed(int64_t(state.iterations()) * Size * Size * 4);
}

void decode_stb(benchmark::State& state, const std::vector<uint8_t>& file)
{
  for (auto _ : state) {
    int w, h, n;
    // The final 4 asks for four channels whatever the file holds. The buffer is freed inside the
    // loop, so allocation and release are part of the time.
    uint8_t* p = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &n, 4);
    benchmark::DoNotOptimize(p);
    stbi_image_free(p);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * Size * Size * 4);
}

void BM_Png_Engine(benchmark::State& s) { decode_engine(s, png_file()); }
void BM_Png_Stb(benchmark::State& s) { decode_stb(s, png_file()); }
void BM_Tga_Engine(benchmark::State& s) { decode_engine(s, tga_file()); }
void BM_Tga_Stb(benchmark::State& s) { decode_stb(s, tga_file()); }
} // namespace

BENCHMARK(BM_Png_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Png_Stb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tga_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tga_Stb)->Unit(benchmark::kMillisecond);
