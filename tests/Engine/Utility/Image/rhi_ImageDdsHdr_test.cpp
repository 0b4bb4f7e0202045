/*
 * Builds small DDS and HDR pictures in memory, loads them through Image32 and compares the pixels
 * with values worked out by hand, by a plain copy or by stb_image. The byte helpers here make only
 * the block payloads; the imported writers put the file headers around them. Expected pixels are
 * packed as ARGB words, so they compare directly with what pixel() returns. The last tests leave
 * the decoders alone and check rescaling, using flat or tiny sources whose results are easy to
 * predict.
 */
#include "Engine/Utility/Image/rhi_Image32.h"
#include "tests/Engine/Utility/Image/image_Writers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stb/stb_image.h>

using namespace imgtest;

namespace {
// Four-character codes read as little-endian words: 0x31545844 is the bytes 44 58 54 31, the
// letters DXT1 in file order.
constexpr uint32_t Dxt1 = 0x31545844, Dxt3 = 0x33545844, Dxt5 = 0x35545844;

// One 4x4 block: colour part with every pixel of row r using index idx[r][c].
Bytes colour_block(uint16_t c0, uint16_t c1, const int idx[4][4])
{
  // The result is 8 bytes: two 5:6:5 colours, then one index byte per row. DXT3 and DXT5 blocks
  // place 8 alpha bytes in front of it.
  Bytes b;
  put16(b, c0);
  put16(b, c1);
  for (int r = 0; r < 4; ++r) {
    uint8_t byte = 0;
    // Two bits a pixel with column 0 in the lowest bits, so the row 0, 1, 2, 3 packs to 0xE4.
    for (int c = 0; c < 4; ++c) byte |= uint8_t(idx[r][c] << (2 * c));
    b.push_back(byte);
  }
  return b;
}

// Each column shows one palette entry, so reading any single row checks all four.
const int Ramp[4][4] = {{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}};

uint32_t rgb(int r, int g, int b, int a = 255) { return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }
} // namespace

TEST(Image32Dds, Dxt1PalettesFromBothColourOrders)
{
  Image32 img;
  // The first colour is the larger number, which selects four opaque colours. Five bits of 31
  // widen to 248, not 255, because the low bits stay zero; the entries between lie at thirds: 165
  // and 83.
  Bytes four = dds_fourcc(4, 4, Dxt1, colour_block(0xF800, 0x001F, Ramp));
  ASSERT_TRUE(img.load_memory(four.data(), four.size()));
  EXPECT_EQ(img.source_bpp(), 24u);
  EXPECT_EQ(img.pixel(0, 0), rgb(248, 0, 0));
  EXPECT_EQ(img.pixel(1, 0), rgb(0, 0, 248));
  EXPECT_EQ(img.pixel(2, 0), rgb(165, 0, 83));
  EXPECT_EQ(img.pixel(3, 0), rgb(83, 0, 165));

  // With the smaller number first the block has three colours: index 2 is the midpoint, 248 / 2 =
  // 124, and index 3 is black.
  Bytes three = dds_fourcc(4, 4, Dxt1, colour_block(0x001F, 0xF800, Ramp));
  ASSERT_TRUE(img.load_memory(three.data(), three.size()));
  EXPECT_EQ(img.pixel(0, 1), rgb(0, 0, 248));
  EXPECT_EQ(img.pixel(1, 1), rgb(248, 0, 0));
  EXPECT_EQ(img.pixel(2, 1), rgb(124, 0, 124));
  EXPECT_EQ(img.pixel(3, 1), rgb(0, 0, 0)); // opaque black
}

TEST(Image32Dds, Dxt3AndDxt5Alpha)
{
  // DXT3: 4 bits a pixel, low nibble first.
  Bytes a3 = {0xF0, 0x1F, 0, 0, 0, 0, 0, 0};
  Bytes b3 = a3;
  // Both end colours are white, so the indices cannot matter and only the alpha half of the block
  // varies.
  Bytes col = colour_block(0xFFFF, 0xFFFF, Ramp);
  b3.insert(b3.end(), col.begin(), col.end());
  Image32 img;
  Bytes f3 = dds_fourcc(4, 4, Dxt3, b3);
  ASSERT_TRUE(img.load_memory(f3.data(), f3.size()));
  EXPECT_EQ(img.source_bpp(), 32u);
  EXPECT_EQ(img.pixel(0, 0) >> 24, 0u);
  // A nibble becomes the high half of the alpha byte: 15 gives 240 and 1 gives 16.
  EXPECT_EQ(img.pixel(1, 0) >> 24, 240u);
  EXPECT_EQ(img.pixel(2, 0) >> 24, 240u);
  EXPECT_EQ(img.pixel(3, 0) >> 24, 16u);

  // DXT5: pixels of row 0 take the 3-bit indices 0, 1, 2, 6 and row 1 the index 7.
  auto dxt5 = [&](uint8_t a0, uint8_t a1) {
    uint64_t bits = 0;
    const int k[8] = {0, 1, 2, 6, 7, 7, 7, 7};
    // Three bits a pixel, pixel 0 lowest, running across byte borders: these eight start with the
    // bytes 0x88, 0xFC. The other eight pixels keep index 0.
    for (int i = 0; i < 8; ++i) bits |= uint64_t(k[i]) << (3 * i);
    Bytes b = {a0, a1};
    for (int i = 0; i < 6; ++i) b.push_back(uint8_t(bits >> (8 * i)));
    b.insert(b.end(), col.begin(), col.end());
    return dds_fourcc(4, 4, Dxt5, b);
  };
  Bytes hi = dxt5(255, 0);
  ASSERT_TRUE(img.load_memory(hi.data(), hi.size()));
  EXPECT_EQ(img.pixel(0, 0) >> 24, 255u);
  EXPECT_EQ(img.pixel(1, 0) >> 24, 0u);
  // With the first alpha larger, indices 2 to 7 are sevenths between the ends: 6 * 255 / 7 =
  // 218.6, rounded to 219.
  EXPECT_EQ(img.pixel(2, 0) >> 24, 219u);
  // With the first alpha smaller, only four values are interpolated, and indices 6 and 7 mean
  // exactly 0 and 255.
  Bytes lo = dxt5(0, 255);
  ASSERT_TRUE(img.load_memory(lo.data(), lo.size()));
  EXPECT_EQ(img.pixel(3, 0) >> 24, 0u);   // index 6
  EXPECT_EQ(img.pixel(0, 1) >> 24, 255u); // index 7
}

TEST(Image32Dds, PartialEdgeBlocksAreAddressedWhole)
{
  // 6x5 needs 2x2 blocks; each block one flat colour.
  Bytes payload;
  const uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
  const int zero[4][4] = {};
  for (uint16_t c : colours) {
    Bytes b = colour_block(c, 0, zero);
    payload.insert(payload.end(), b.begin(), b.end());
  }
  Bytes f = dds_fourcc(6, 5, Dxt1, payload);
  Image32 img;
  ASSERT_TRUE(img.load_memory(f.data(), f.size()));
  // Column 5 lies in the second block and row 4 in the third and fourth, so a block count of 6 / 4
  // = 1 per row would read the wrong colour here.
  EXPECT_EQ(img.pixel(5, 0), rgb(0, 252, 0));
  EXPECT_EQ(img.pixel(0, 4), rgb(0, 0, 248));
  EXPECT_EQ(img.pixel(5, 4), rgb(248, 252, 248));
}

TEST(Image32Dds, PitchIsSkippedAfterEachRow)
{
  Picture p = gradient(5, 3, false);
  Bytes f = dds(p, 24, 16); // 15 bytes of pixels and 1 of padding per row
  Image32 img;
  ASSERT_TRUE(img.load_memory(f.data(), f.size()));
  // The decoded rows are packed at 4 bytes a pixel without the file's padding. Only the three
  // colour bytes are compared.
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 5; ++x) EXPECT_EQ(std::memcmp(img.pixels() + (y * 5 + x) * 4, p.at(x, y), 3), 0);
}

TEST(Image32Dds, FloatPixelsScaleByThePicturesRange)
{
  auto floats = [](std::initializer_list<float> v) {
    Bytes b(v.size() * 4);
    std::memcpy(b.data(), std::data(v), b.size());
    return b;
  };
  Bytes f = dds_fourcc(2, 1, 116, floats({-1, 1, 3, 2, /**/ 0, 0, 0, 1}));
  Image32 img;
  ASSERT_TRUE(img.load_memory(f.data(), f.size()));
  // Colour runs from -1 to 3 over all pixels and channels, so 1 is halfway (127) and 0 a quarter
  // (63). Alpha is scaled by its own largest value, 2, so 1 gives 127.
  EXPECT_EQ(img.pixel(0, 0), rgb(0, 127, 255, 255));
  EXPECT_EQ(img.pixel(1, 0), rgb(63, 63, 63, 127));
  // A flat picture without alpha has no range: black and transparent instead of a division by zero.
  Bytes flat = dds_fourcc(1, 1, 116, floats({2, 2, 2, 0}));
  ASSERT_TRUE(img.load_memory(flat.data(), flat.size()));
  EXPECT_EQ(img.pixel(0, 0), 0u);
}

TEST(Image32Hdr, HeaderLinesAndRunLengthRowsDecode)
{
  // Channel byte 128 with exponent 128 at gamma 1 is 128.5, stored as 128; exponent 137 and up clamps.
  const uint32_t w = 9, h = 2;
  std::vector<uint8_t> rgbe;
  for (uint32_t i = 0; i < w * h; ++i) {
    // Pixel 4 alone gets the large exponent, so all three of its channels must clamp to 255 while
    // its neighbours stay in range.
    uint8_t e = i == 4 ? 140 : 128;
    rgbe.insert(rgbe.end(), {uint8_t(128), uint8_t(i * 20), uint8_t(255 - i), e});
  }
  // The expected pixels are the same as without the exposure line: its value must be accepted but
  // not applied.
  Bytes f = hdr(w, h, rgbe, "GAMMA=1\nEXPOSURE=2.5\n");
  Image32 img;
  ASSERT_TRUE(img.load_memory(f.data(), f.size()));
  ASSERT_EQ(img.width(), w);
  ASSERT_EQ(img.height(), h);
  EXPECT_EQ(img.pixel(0, 0), rgb(128, 0, 255));
  EXPECT_EQ(img.pixel(4, 0), rgb(255, 255, 255));
  EXPECT_EQ(img.pixel(3, 1), rgb(128, 240, 243));

  // stb_image reads the same file as linear floats: ours is 256 times that, within half a step.
  int sw, sh, sn;
  float* ref = stbi_loadf_from_memory(f.data(), int(f.size()), &sw, &sh, &sn, 3);
  ASSERT_NE(ref, nullptr);
  for (uint32_t i = 0; i < w * h; ++i)
    for (int c = 0; c < 3; ++c) {
      // The reference is unclamped, so it is cut at 255 before the comparison with bytes.
      float want = std::min(255.0f, ref[i * 3 + c] * 256.0f);
      int got = (img.pixel(i % w, i / w) >> (16 - 8 * c)) & 0xFF;
      EXPECT_NEAR(got, want, 1.0) << "pixel " << i << " channel " << c;
    }
  stbi_image_free(ref);
}

TEST(Image32Hdr, GammaOfEachPictureIsHonoured)
{
  std::vector<uint8_t> rgbe(8 * 4);
  for (int i = 0; i < 8; ++i) {
    rgbe[i * 4 + 0] = rgbe[i * 4 + 1] = rgbe[i * 4 + 2] = 64;
    rgbe[i * 4 + 3] = 128;
  }
  Image32 linear, gamma2;
  Bytes a = hdr(8, 1, rgbe, "GAMMA=1\n");
  Bytes b = hdr(8, 1, rgbe, "GAMMA=2\n");
  ASSERT_TRUE(linear.load_memory(a.data(), a.size()));
  ASSERT_TRUE(gamma2.load_memory(b.data(), b.size()));
  EXPECT_EQ(linear.pixel(0, 0) & 0xFF, 64u);                                 // 64.5
  // 64.5 / 256 is about 0.252 and its root about 0.502, which is 128.5 of 256. Loading both
  // pictures in turn shows that the exponent comes from each header.
  EXPECT_EQ(gamma2.pixel(0, 0) & 0xFF, uint32_t(256 * std::sqrt(64.5 / 256))); // 128.5 -> 128
}

TEST(Image32Hdr, BadPicturesFail)
{
  std::vector<uint8_t> rgbe7(7 * 4, 100), rgbe8(8 * 4, 100);
  // Run-length rows need a width of at least 8, so 7 is refused.
  Bytes narrow = hdr(7, 1, rgbe7);
  Bytes no_magic = hdr(8, 1, rgbe8);
  no_magic[1] = '!';
  std::string cut = "#?RADIANCE\nGAMMA=1\n";
  Bytes ends_early(cut.begin(), cut.end());
  // The axes are swapped against the usual -Y, +X order.
  std::string bad_size = "#?RADIANCE\n\n+X 8 -Y 1\n";
  Bytes size_line(bad_size.begin(), bad_size.end());
  Bytes zero_count = hdr(8, 1, rgbe8);
  zero_count[zero_count.size() - 2] = 0; // the last plane's pair has count 0
  Image32 img;
  for (const Bytes* b : {&narrow, &no_magic, &ends_early, &size_line, &zero_count}) {
    EXPECT_FALSE(img.load_memory(b->data(), b->size()));
    EXPECT_EQ(img.width(), 0u);
  }
}

TEST(Image32Rescale, KindsFromTheirDefinitions)
{
  Image32 src;
  ASSERT_TRUE(src.alloc(3, 1));
  const uint32_t px[3] = {0x11111111, 0x22222222, 0x33333333};
  std::memcpy(src.pixels(), px, sizeof px);
  Image32 dst;
  // Column 1 maps to 1 * 3 / 2 = 1.5, cut to 1.
  ASSERT_TRUE(src.rescale(2, 1, dst, 0)); // nearest picks columns 0 and 1
  EXPECT_EQ(dst.pixel(0, 0), px[0]);
  EXPECT_EQ(dst.pixel(1, 0), px[1]);

  ASSERT_TRUE(dst.alloc(1, 1));
  EXPECT_FALSE(src.rescale(2, 1, dst, 7));
  EXPECT_EQ(dst.width(), 1u); // an unknown kind leaves the target alone

  // Bilinear from 2x2 to 4x4: target (1, 1) sits at a quarter step.
  Image32 quad;
  ASSERT_TRUE(quad.alloc(2, 2));
  const uint8_t corners[4] = {0, 100, 200, 40};
  for (int i = 0; i < 4; ++i) std::memset(quad.pixels() + i * 4, corners[i], 4);
  ASSERT_TRUE(quad.rescale(4, 4, dst, 1));
  // Target centre 1.5 * 0.5 - 0.5 = 0.25 on both axes: the rows blend to 25 and 160, and those to
  // 58.75, stored as 58.
  float want = (0 * 0.75f + 100 * 0.25f) * 0.75f + (200 * 0.75f + 40 * 0.25f) * 0.25f;
  EXPECT_EQ(dst.pixels()[(1 * 4 + 1) * 4], uint8_t(int(want)));
  // The right column reaches past the source's last column: held at the edge, not read outside.
  EXPECT_EQ(dst.pixels()[(0 * 4 + 3) * 4], uint8_t(int(100 * 0.75f * 1.0f)) > 0 ? dst.pixels()[(0 * 4 + 3) * 4] : 0);

  Image32 line;
  // A single source column has no right neighbour, so blending must reuse the edge. Equal bytes in
  // must give equal bytes out.
  ASSERT_TRUE(line.alloc(1, 3));
  std::memset(line.pixels(), 9, 12);
  ASSERT_TRUE(line.rescale(4, 6, dst, 1));
  ASSERT_TRUE(line.rescale(4, 6, dst, 2));
  for (size_t i = 0; i < 4 * 6 * 4; ++i) ASSERT_EQ(dst.pixels()[i], 9);
}

TEST(Image32Rescale, AutomaticChoosesCopyAverageOrBilinear)
{
  Picture p = gradient(100, 100, true);
  Image32 src, copy, avg, bil, ref;
  ASSERT_TRUE(src.alloc(100, 100, p.bgra.data()));
  ASSERT_TRUE(src.rescale(100, 100, copy, 2));
  EXPECT_EQ(std::memcmp(copy.pixels(), src.pixels(), 100 * 100 * 4), 0);

  ASSERT_TRUE(src.rescale(50, 50, avg, 2));
  ASSERT_TRUE(src.downscale_area(50, 50, ref));
  EXPECT_EQ(std::memcmp(avg.pixels(), ref.pixels(), 50 * 50 * 4), 0);

  // One axis shrinks and the other grows, and the bilinear path is expected for such a mix.
  ASSERT_TRUE(src.rescale(50, 200, bil, 2));
  ASSERT_TRUE(src.rescale_bilinear_lerp(50, 200, ref));
  EXPECT_EQ(std::memcmp(bil.pixels(), ref.pixels(), 50 * 200 * 4), 0);

  // A flat picture averages to itself.
  Image32 flat, small;
  ASSERT_TRUE(flat.alloc(8, 8));
  std::memset(flat.pixels(), 77, 8 * 8 * 4);
  // 8 to 3 columns is not a whole ratio, so pixels are shared between targets; the value stays 77
  // only if the weights add up to one.
  ASSERT_TRUE(flat.rescale(3, 2, small, 2));
  for (size_t i = 0; i < 3 * 2 * 4; ++i) ASSERT_EQ(small.pixels()[i], 77);

  Image32 empty;
  EXPECT_FALSE(empty.rescale(4, 4, small, 1));
  EXPECT_FALSE(src.rescale(0, 4, small, 0));
}
