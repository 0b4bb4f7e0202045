/*
 * Checks that Image32 decodes each supported format to the exact pixels, refuses damaged files,
 * and writes PNG files others can read. Files come from the imgtest writers, and the result is
 * compared with the source picture and, where marked, with stb_image as a second decoder. Damaged
 * files are valid ones with a few header bytes changed or the end cut off, so the offsets used
 * here depend on the layout those writers produce. The source name is static, shared by all
 * images, so tests read it right after the load that set it.
 */
#include "Engine/Utility/Image/rhi_Image32.h"
#include "tests/Engine/Utility/Image/image_Writers.h"
#include "tests/support/support_TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <stb/stb_image.h>
#include <string>

using namespace imgtest;

namespace {

bool load(Image32& img, const Bytes& b) { return img.load_memory(b.data(), b.size()); }

// Every pixel of the image equals the picture's.
::testing::AssertionResult same_pixels(const Image32& img, const Picture& p)
{
  // Sizes come first, because the loop below indexes both buffers with the picture's width and
  // height.
  if (img.width() != p.w || img.height() != p.h)
    return ::testing::AssertionFailure() << "size " << img.width() << "x" << img.height() << ", want " << p.w
                                         << "x" << p.h;
  for (uint32_t y = 0; y < p.h; ++y)
    for (uint32_t x = 0; x < p.w; ++x)
      if (std::memcmp(img.pixels() + (size_t(y) * p.w + x) * 4, &p.bgra[(size_t(y) * p.w + x) * 4], 4) != 0)
        return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") differs";
  return ::testing::AssertionSuccess();
}

// What stb_image makes of the same file, as blue, green, red, alpha.
Picture stb_decode(const Bytes& b)
{
  Picture p;
  int w = 0, h = 0, n = 0;
  // Four channels are requested whatever the file holds; where it has no alpha, stb_image fills in
  // 255.
  uint8_t* rgba = stbi_load_from_memory(b.data(), int(b.size()), &w, &h, &n, 4);
  // A failed decode returns an empty 0x0 picture, which same_pixels() then reports as a size
  // mismatch.
  if (!rgba) return p;
  p.w = uint32_t(w);
  p.h = uint32_t(h);
  p.bgra.assign(rgba, rgba + size_t(w) * h * 4);
  for (size_t i = 0; i < p.bgra.size(); i += 4) std::swap(p.bgra[i], p.bgra[i + 2]);
  stbi_image_free(rgba);
  return p;
}

// Takes a copy, so the caller's picture keeps its alpha. This is what a 24-bit file should load
// as, since it stores no alpha.
Picture opaque(Picture p)
{
  for (size_t i = 3; i < p.bgra.size(); i += 4) p.bgra[i] = 255;
  return p;
}

} // namespace

TEST(Image32Load, EachFormatDecodesToThePixelsWritten)
{
  const Picture odd = gradient(5, 3, true); // odd width: padding and row strides show
  // The PSD decoder takes colours off a white matte where alpha is partial; keep alpha at its ends there.
  Picture matte_free = odd;
  // Alternates by pixel: pixel 0 gets alpha 0, pixel 1 gets 255, and so on.
  for (size_t i = 3; i < matte_free.bgra.size(); i += 4) matte_free.bgra[i] = (i / 4) % 2 ? 255 : 0;
  struct Case {
    const char* name;
    Bytes data;
    Picture want;
    uint32_t bpp;
    bool stb_reads_it;
  } cases[] = {
      {"tga32 bottom-up", tga(odd, 32, false), odd, 32, true},
      {"tga32 top-down", tga(odd, 32, true), odd, 32, true},
      {"tga24 right-to-left", tga(odd, 24, true, true), opaque(odd), 24, false},
      {"bmp24 bottom-up", bmp(odd, 24, false), opaque(odd), 24, true},
      {"bmp24 top-down", bmp(odd, 24, true), opaque(odd), 24, true},
      {"bmp32", bmp(odd, 32, false), odd, 32, false},
      {"dds32", dds(odd, 32), odd, 32, false},
      {"dds24", dds(odd, 24), opaque(odd), 24, false},
      {"png", png(odd), odd, 0, true},
      {"psd4", psd(matte_free, 4), matte_free, 0, true},
      {"psd3", psd(odd, 3), opaque(odd), 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image32 img;
    ASSERT_TRUE(load(img, c.data));
    EXPECT_TRUE(same_pixels(img, c.want));
    // A bpp of 0 in the table means the source depth is not checked for that format.
    if (c.bpp) {
      EXPECT_EQ(img.source_bpp(), c.bpp);
    }
    if (c.stb_reads_it) {
      EXPECT_TRUE(same_pixels(img, stb_decode(c.data))) << "differs from stb_image";
    }
  }
}

TEST(Image32Load, GreyPicturesSpreadToEqualChannels)
{
  Picture p = gradient(9, 4, false);
  // The writers differ in the channel they take for grey, blue for TGA and PSD and green for JPEG,
  // so all three are made equal first.
  for (size_t i = 0; i < p.bgra.size(); i += 4) p.bgra[i] = p.bgra[i + 2] = p.bgra[i + 1];
  Image32 grey_tga, grey_psd, grey_jpeg;
  ASSERT_TRUE(load(grey_tga, tga(p, 8, true)));
  EXPECT_TRUE(same_pixels(grey_tga, p));
  ASSERT_TRUE(load(grey_psd, psd(p, 1)));
  EXPECT_TRUE(same_pixels(grey_psd, p));
  ASSERT_TRUE(load(grey_jpeg, jpeg(p, true)));
  // JPEG is lossy, so only the equality of the channels and the full alpha are checked, not the
  // values.
  for (uint32_t y = 0; y < p.h; ++y)
    for (uint32_t x = 0; x < p.w; ++x) {
      const uint8_t* d = grey_jpeg.pixels() + (size_t(y) * p.w + x) * 4;
      EXPECT_EQ(d[0], d[1]);
      EXPECT_EQ(d[1], d[2]);
      EXPECT_EQ(d[3], 255);
    }
}

TEST(Image32Load, JpegMatchesStbWithinCodecNoise)
{
  Picture p = gradient(16, 8, false);
  Bytes j = jpeg(p, false, 100);
  Image32 img;
  ASSERT_TRUE(load(img, j));
  Picture ref = stb_decode(j);
  ASSERT_EQ(img.width(), ref.w);
  ASSERT_EQ(img.height(), ref.h);
  int worst = 0;
  // The largest difference over all bytes. The subtraction is done in int, so 3 - 5 counts as 2
  // and does not wrap.
  for (size_t i = 0; i < ref.bgra.size(); ++i) worst = std::max(worst, std::abs(int(img.pixels()[i]) - ref.bgra[i]));
  EXPECT_LE(worst, 8); // two decoders' rounding and up-sampling, not a channel swap
  EXPECT_EQ(img.pixels()[3], 255);
}

TEST(Image32Load, ColourMappedTga)
{
  // Three entries in blue, green, red order. Index 2 picks 70, 80, 90, which reads as 0xFF5A5046:
  // full alpha, red 0x5A, green 0x50, blue 0x46.
  std::vector<uint8_t> map = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  Image32 img;
  ASSERT_TRUE(load(img, tga_mapped(3, 1, {2, 0, 1}, map)));
  EXPECT_EQ(img.pixel(0, 0), 0xFF5A5046u);
  EXPECT_EQ(img.pixel(1, 0), 0xFF1E140Au);
  EXPECT_EQ(img.pixel(2, 0), 0xFF3C3228u);
}

TEST(Image32Load, FormatIsToldByFirstBytes)
{
  Image32 img;
  ASSERT_TRUE(img.alloc(2, 2));
  const uint8_t keep = img.pixels()[0] = 0x5A;
  struct Case {
    Bytes data;
    bool ok;
  } cases[] = {
      {{0x89, 'P', 'N', 'G', 0, 0, 0, 0}, false},      // PNG reader, broken file
      {{0xFF, 0xD8, 0xFF, 0xDB, 1, 2, 3, 4}, false},   // JPEG reader, broken file
      {{'G', 'I', 'F', '8', '9', 'a', 0, 0}, false},   // nothing matches
      {{}, false},
  };
  // All cases load into the same 2x2 image, so any of them that resized it or wrote its first byte
  // would show in the checks after the loop.
  for (const Case& c : cases) {
    EXPECT_EQ(img.load_memory(c.data.data(), c.data.size()), c.ok);
  }
  // Unrecognised data leaves the image as it was.
  EXPECT_EQ(img.width(), 2u);
  EXPECT_EQ(img.pixels()[0], keep);
}

TEST(Image32Load, RefusedFilesSayWhy)
{
  Picture p = gradient(4, 2, false);
  Bytes rle = tga(p, 24, true);
  // Byte 2 of a TGA is the image type; 10 is run-length encoded true colour.
  rle[2] = 10;
  Bytes tga16 = tga(p, 24, true);
  tga16[16] = 16;
  Bytes bmp108 = bmp(p, 24, false);
  // Offset 14 holds the size of the information header, 40 in a file from bmp(). The two changes
  // below hit the compression at 30 and the bits per pixel at 28.
  bmp108[14] = 108;
  Bytes bmp_rle = bmp(p, 24, false);
  bmp_rle[30] = 1;
  Bytes bmp16 = bmp(p, 24, false);
  bmp16[28] = 16;
  Bytes not_dds = dds(p, 32);
  Bytes dds16 = dds(p, 32);
  dds16[4 + 84] = 16;
  struct Case {
    const char* name;
    Bytes data;
    std::string error; // "%s" stands for the source name
  } cases[] = {
      {"tga rle", rle, "RLE-compression unsupported\n"},
      {"tga 16 bits", tga16, "%s: unsupported bpp (16)\n"},
      {"bmp v4 header", bmp108, "unsupported BMP version\n"},
      {"bmp compressed", bmp_rle, "unsupported compression (1)\n"},
      {"bmp 16 bits", bmp16, "unsupported BPP (16)\n"},
      {"dds 16 bits", dds16, "unsupported bpp (16), aborting load '%s'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image32 img;
    EXPECT_FALSE(load(img, c.data));
    std::string want = c.error;
    size_t at = want.find("%s");
    // The name is only known after the load, because it contains the address of the data.
    if (at != std::string::npos) want.replace(at, 2, Image32::source_name());
    // The stored message is cut at 59 characters. The DDS text with its quoted source name can run
    // past that, so the expected text is cut the same way.
    EXPECT_EQ(std::string(img.last_error()), want.substr(0, 59));
  }
  // The readers called directly check their own signatures.
  Image32 img;
  // 200 bytes are more than the 128 of a DDS signature and header, so it is the content that gets
  // refused and not the length.
  Bytes junk(200, 0x33);
  EXPECT_FALSE(img.load_dds(junk.data(), junk.size()));
  // load_dds() is called directly here, so the name that appears in the message is set by hand.
  Image32::set_source_name("junk.dds");
  EXPECT_FALSE(img.load_dds(junk.data(), junk.size()));
  EXPECT_STREQ(img.last_error(), "'junk.dds' is not a valid DDS\n");
  EXPECT_FALSE(img.load_bmp(junk.data(), junk.size()));
  EXPECT_STREQ(img.last_error(), "not a BMP-file (invalid signature)\n");
}

TEST(Image32Load, SourceNameNamesTheData)
{
  Picture p = gradient(2, 2, false);
  Bytes b = tga(p, 24, true);
  Image32 img;
  ASSERT_TRUE(load(img, b));
  char want[64];
  // The name is the address of the bytes in decimal, so it changes from run to run and has to be
  // built here.
  std::snprintf(want, sizeof want, "InMemStream(%llu)", (unsigned long long)(uintptr_t)b.data());
  EXPECT_STREQ(Image32::source_name(), want);
}

TEST(Image32Load, MalformedSizesAreRefusedNotRead)
{
  Picture p = gradient(6, 5, true);
  // Works on its own copy; cut must not be larger than the file.
  auto truncated = [](Bytes b, size_t cut) {
    b.resize(b.size() - cut);
    return b;
  };
  Bytes tga_zero = tga(p, 32, true);
  tga_zero[12] = tga_zero[13] = 0;
  Bytes tga_huge = tga(p, 32, true);
  // Claims 65535 by 65535 pixels with the data of a 6 by 5 picture behind it.
  tga_huge[12] = tga_huge[13] = tga_huge[14] = tga_huge[15] = 0xFF;
  Bytes tga_map_overrun = tga_mapped(2, 1, {0, 1}, {1, 2, 3, 4, 5, 6});
  tga_map_overrun[5] = 0xFF; // claims 65535 map entries
  tga_map_overrun[6] = 0xFF;
  Bytes bmp_neg_width = bmp(p, 24, false);
  // Byte 21 is the top byte of the width, so 6 becomes 0xFF000006, negative as a signed number.
  bmp_neg_width[21] = 0xFF;
  Bytes bmp_offset = bmp(p, 24, false);
  // Top byte of the pixel offset: 54 becomes 0x7F000036, far past the end.
  bmp_offset[13] = 0x7F;
  Bytes dds_huge = dds(p, 32);
  // Third byte of the height, after the signature: 5 rows become 0x7F0005, over eight million.
  dds_huge[4 + 8 + 2] = 0x7F;
  // The pitch says 4 bytes while a row of 6 pixels takes 18.
  Bytes dds_small_pitch = dds(p, 24, 4);
  Bytes dxt_short = dds_fourcc(8, 8, 0x31545844, Bytes(16, 0)); // needs 4 blocks of 8 bytes
  Bytes dxt_tiny = dds_fourcc(2, 2, 0x35545844, Bytes(8, 0));   // one partial block still takes 16 bytes
  Bytes float_short = dds_fourcc(4, 4, 116, Bytes(100, 0));
  std::vector<uint8_t> rgbe(8 * 2 * 4, 128);
  Bytes hdr_short = truncated(hdr(8, 2, rgbe), 5);
  Bytes hdr_huge_lines = hdr(8, 1, rgbe);
  std::string big = "-Y 30000 +X 30000\n";
  Bytes hdr_lying(hdr_huge_lines.begin(), hdr_huge_lines.end());
  {
    std::string s(hdr_lying.begin(), hdr_lying.end());
    // Relies on the exact size line that hdr() writes, 10 characters with its line break. Only
    // that line changes, so 900 million pixels are claimed over the data of 8.
    size_t at = s.find("-Y 1 +X 8\n");
    s.replace(at, 10, big);
    hdr_lying.assign(s.begin(), s.end());
  }
  struct Case {
    const char* name;
    Bytes data;
  } cases[] = {
      {"tga zero size", tga_zero},
      {"tga huge size", tga_huge},
      {"tga truncated", truncated(tga(p, 32, true), 1)},
      {"tga colour map past the end", tga_map_overrun},
      {"bmp negative width", bmp_neg_width},
      {"bmp pixel offset past the end", bmp_offset},
      {"bmp truncated", truncated(bmp(p, 24, true), 3)},
      {"dds huge", dds_huge},
      {"dds pitch below row", dds_small_pitch},
      {"dds truncated", truncated(dds(p, 32), 1)},
      {"dxt short", dxt_short},
      {"dxt partial block short", dxt_tiny},
      {"float dds short", float_short},
      {"hdr truncated", hdr_short},
      {"hdr size beyond data", hdr_lying},
      {"psd truncated", truncated(psd(p, 3), 7)},
      {"png truncated", truncated(png(p), 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image32 img;
    EXPECT_FALSE(load(img, c.data));
  }
}

TEST(Image32Save, PngStoresRedGreenBlueAlphaAndLoadsBack)
{
  support::TempDir tmp;
  Image32 img;
  // Four different values in blue, green, red, alpha order, so each channel can be told apart in
  // the saved file.
  const uint8_t first[4] = {1, 2, 3, 4};
  ASSERT_TRUE(img.alloc(3, 2));
  std::memset(img.pixels(), 0x40, 3 * 2 * 4);
  std::memcpy(img.pixels(), first, 4);
  std::string path = tmp / "shot.png";
  ASSERT_TRUE(img.save_png(path.c_str()));
  std::string file = tmp.read("shot.png");
  int w, h, n;
  // Read with stb_image before Image32 gets it, since a channel swap made both in saving and in
  // loading would cancel out.
  uint8_t* rgba = stbi_load_from_memory(reinterpret_cast<const uint8_t*>(file.data()), int(file.size()), &w, &h, &n, 4);
  ASSERT_NE(rgba, nullptr);
  EXPECT_EQ(rgba[0], 3); // red
  EXPECT_EQ(rgba[1], 2); // green
  EXPECT_EQ(rgba[2], 1); // blue
  EXPECT_EQ(rgba[3], 4); // alpha
  stbi_image_free(rgba);

  Image32 back;
  ASSERT_TRUE(back.load_memory(file.data(), file.size()));
  ASSERT_EQ(back.width(), 3u);
  EXPECT_EQ(std::memcmp(back.pixels(), img.pixels(), 3 * 2 * 4), 0);

  // A path whose folder does not exist gives false.
  EXPECT_FALSE(img.save_png((tmp / "no/such/folder/x.png").c_str()));
}

TEST(Image32, AllocRefitsOnlyWhenTheSizeChanges)
{
  Image32 img;
  ASSERT_TRUE(img.alloc(4, 4));
  uint8_t* before = img.pixels();
  ASSERT_TRUE(img.alloc(4, 4));
  // The same size keeps the same buffer, so pointers taken earlier stay good; a new size may move
  // it.
  EXPECT_EQ(img.pixels(), before);
  ASSERT_TRUE(img.alloc(4, 9));
  EXPECT_EQ(img.height(), 9u);
  // The last byte of 4 x 9 pixels, index 143 of 144.
  img.pixels()[4 * 9 * 4 - 1] = 7; // the new buffer holds the new size
  img.free();
  EXPECT_EQ(img.width(), 0u);
  EXPECT_EQ(img.pixels(), nullptr);
}

#include "Core/io_MemStream.h"

TEST(Image32Load, ReadsFromAStreamPosition)
{
  Picture p = gradient(4, 3, false);
  Bytes file = {'x', 'y', 'z'};
  Bytes t = tga(p, 24, false);
  file.insert(file.end(), t.begin(), t.end());
  InMemStream in(file.data(), uint32_t(file.size()));
  // Steps over the three leading bytes. Loading must start at the stream's position; from the
  // start of the buffer it would find no valid header.
  in.skip(3);
  Image32 img;
  ASSERT_TRUE(img.load(&in));
  EXPECT_TRUE(same_pixels(img, p));
  char want[64];
  // Loaded from a stream, the name holds the address of the stream object, not of its bytes as
  // with load_memory().
  std::snprintf(want, sizeof want, "InMemStream(%llu)", (unsigned long long)(uintptr_t)&in);
  EXPECT_STREQ(Image32::source_name(), want);
  EXPECT_FALSE(img.load(nullptr));
}
