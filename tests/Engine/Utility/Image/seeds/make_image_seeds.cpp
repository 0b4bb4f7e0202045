// Writes the seed corpora of the image fuzz targets: small valid pictures of each format.
//   make_image_seeds <tests/fuzz/corpus>
#include "tests/Engine/Utility/Image/image_Writers.h"

#include <cstdio>
#include <filesystem>
#include <string>

using namespace imgtest;

// Creates the folder when needed, and an existing one is no error. A file that cannot be opened is
// skipped without a message.
static void put(const std::string& dir, const std::string& name, const Bytes& b)
{
  std::filesystem::create_directories(dir);
  std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
  if (!f) return;
  std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
}

int main(int argc, char** argv)
{
  // The corpus root is required; without it nothing is written and the exit code is 2.
  if (argc < 2) return 2;
  const std::string root = argv[1];
  Picture p = gradient(7, 5, true);
  put(root + "/image_tga", "t32.tga", tga(p, 32, true));
  put(root + "/image_tga", "t24.tga", tga(p, 24, false, true));
  put(root + "/image_tga", "t8.tga", tga(p, 8, true));
  // Three pixels index a map of three entries of 3 bytes each.
  put(root + "/image_tga", "map.tga", tga_mapped(3, 1, {0, 1, 2}, {1, 2, 3, 4, 5, 6, 7, 8, 9}));
  put(root + "/image_bmp", "b24.bmp", bmp(p, 24, false));
  put(root + "/image_bmp", "b32.bmp", bmp(p, 32, true));
  put(root + "/image_jpeg", "c.jpg", jpeg(p, false));
  put(root + "/image_jpeg", "g.jpg", jpeg(p, true));
  put(root + "/image_png", "p.png", png(p));
  put(root + "/image_psd", "p4.psd", psd(p, 4));
  put(root + "/image_psd", "p1.psd", psd(p, 1));
  // A row of 7 pixels takes 21 bytes, padded here to a pitch of 24.
  put(root + "/image_dds", "d24.dds", dds(p, 24, 24));
  // The 16 bytes fit each layout exactly: two 8-byte DXT1 blocks for 8x4, one DXT5 block for 4x4,
  // or four floats for 1x1.
  put(root + "/image_dds", "dxt1.dds", dds_fourcc(8, 4, 0x31545844, Bytes(16, 0x5A)));
  put(root + "/image_dds", "dxt5.dds", dds_fourcc(4, 4, 0x35545844, Bytes(16, 0xA5)));
  put(root + "/image_dds", "f.dds", dds_fourcc(1, 1, 116, Bytes(16, 0x3F)));
  std::vector<uint8_t> rgbe(9 * 2 * 4);
  // Every fourth byte is the exponent, held at 128 to keep values in range; the others wrap at
  // 256.
  for (size_t i = 0; i < rgbe.size(); ++i) rgbe[i] = uint8_t(i % 4 == 3 ? 128 : i * 7);
  put(root + "/image_hdr", "h.hdr", hdr(9, 2, rgbe, "GAMMA=2.2\n"));
  return 0;
}
