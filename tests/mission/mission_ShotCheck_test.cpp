#include "tests/mission/mission_ShotCheck.h"

#include "Engine/Utility/Image/rhi_Image32.h"
#include "tests/support/support_TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using mission::Rgb;

// A 40 x 20 shot of one colour with an optional block of another: the checks read these pixels as the
// run's screenshots would be read.
struct Shot {
  Image32 image;
  Shot(Rgb fill, Rgb block = {}, int bx0 = 0, int by0 = 0, int bx1 = 0, int by1 = 0)
  {
    std::vector<uint8_t> px(40 * 20 * 4);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 40; ++x) {
        const bool in = x >= bx0 && x < bx1 && y >= by0 && y < by1;
        const Rgb c = in ? block : fill;
        uint8_t* p = &px[size_t(y * 40 + x) * 4];
        p[0] = uint8_t(c.b), p[1] = uint8_t(c.g), p[2] = uint8_t(c.r), p[3] = 255;
      }
    image.alloc(40, 20, px.data());
  }
};

bool check(const Image32& image, std::vector<const char*> words, std::string* why_out = nullptr)
{
  std::string why;
  int used = 0;
  const bool ok = mission::run_check(image, int(words.size()), words.data(), used, why);
  EXPECT_EQ(used, int(words.size())) << why;
  if (why_out) *why_out = why;
  return ok;
}

TEST(MissionShotCheck, ColourCountsOnlyInsideTheRegion)
{
  // A 4 x 4 capsule of the HUD's blue at the right of the centre of a grey frame.
  const Shot s({90, 90, 90}, {64, 165, 255}, 24, 8, 28, 12);
  EXPECT_TRUE(check(s.image, {"has", "0.5", "0", "1", "1", "64", "165", "255", "2", "16"}));
  EXPECT_FALSE(check(s.image, {"has", "0.5", "0", "1", "1", "64", "165", "255", "2", "17"}));
  // Left of the centre there is none of it.
  EXPECT_FALSE(check(s.image, {"has", "0", "0", "0.5", "1", "64", "165", "255", "2", "1"}));
  EXPECT_TRUE(check(s.image, {"lacks", "0", "0", "0.5", "1", "64", "165", "255", "2", "1"}));
  // The tolerance is per channel: one step off in blue is out at 0 and in at 1.
  EXPECT_FALSE(check(s.image, {"has", "0", "0", "1", "1", "64", "165", "254", "0", "1"}));
  EXPECT_TRUE(check(s.image, {"has", "0", "0", "1", "1", "64", "165", "254", "1", "1"}));
}

TEST(MissionShotCheck, MeanColourOfABlackBandFailsAgainstBlack)
{
  const Shot black({0, 0, 0}), sky({40, 70, 120}, {0, 0, 0}, 0, 0, 40, 2);
  std::string why;
  EXPECT_FALSE(check(black.image, {"notmean", "0", "0", "1", "0.2", "0", "0", "0", "8"}, &why));
  EXPECT_NE(why.find("mean (0.0, 0.0, 0.0)"), std::string::npos) << why;
  // A few black rows in the band leave its mean far from black.
  EXPECT_TRUE(check(sky.image, {"notmean", "0", "0", "1", "0.5", "0", "0", "0", "8"}));
}

TEST(MissionShotCheck, DimComparesTheSameRegionOfAnotherShot)
{
  support::TempDir dir;
  const Shot flight({200, 200, 200});
  ASSERT_TRUE(flight.image.save_png((dir / "flight.png").c_str()));
  const std::string other = dir / "flight.png";
  const Shot paused({90, 90, 90}), half({150, 150, 150});
  // 90/255 is about 0.10 of 200/255's linear light; 150 is about 0.54 of it.
  EXPECT_TRUE(check(paused.image, {"dim", "0", "0", "1", "1", other.c_str(), "0.3"}));
  EXPECT_FALSE(check(half.image, {"dim", "0", "0", "1", "1", other.c_str(), "0.3"}));
  std::string why;
  EXPECT_FALSE(check(paused.image, {"dim", "0", "0", "1", "1", (dir / "none.png").c_str(), "0.3"}, &why));
  EXPECT_NE(why.find("cannot be read"), std::string::npos) << why;
  // A black reference proves nothing: even a black frame is not "dimmer" than it.
  const Shot black({0, 0, 0});
  ASSERT_TRUE(black.image.save_png((dir / "black.png").c_str()));
  EXPECT_FALSE(check(black.image, {"dim", "0", "0", "1", "1", (dir / "black.png").c_str(), "0.3"}, &why));
  EXPECT_NE(why.find("is black"), std::string::npos) << why;
}

TEST(MissionShotCheck, DiffersMeasuresOnlyTheRegionAgainstTheOtherShot)
{
  support::TempDir dir;
  const Shot before({90, 90, 90}, {200, 40, 40}, 0, 0, 20, 20);
  ASSERT_TRUE(before.image.save_png((dir / "before.png").c_str()));
  const std::string other = dir / "before.png";
  // The red block moved from the left half to the right half: each half changed, by 110/50/50 a pixel.
  const Shot after({90, 90, 90}, {200, 40, 40}, 20, 0, 40, 20);
  EXPECT_TRUE(check(after.image, {"differs", "0", "0", "0.5", "1", other.c_str(), "70"}));
  EXPECT_FALSE(check(after.image, {"differs", "0", "0", "0.5", "1", other.c_str(), "71"}));
  // The same shot differs by nothing; a region of the other half of a half-changed shot neither.
  EXPECT_FALSE(check(before.image, {"differs", "0", "0", "1", "1", other.c_str(), "0.5"}));
  const Shot right_only({90, 90, 90}, {200, 40, 40}, 0, 0, 40, 20);
  EXPECT_FALSE(check(right_only.image, {"differs", "0", "0", "0.5", "1", other.c_str(), "0.5"}));
  EXPECT_TRUE(check(right_only.image, {"differs", "0.5", "0", "1", "1", other.c_str(), "70"}));
  std::string why;
  EXPECT_FALSE(check(after.image, {"differs", "0", "0", "1", "1", (dir / "none.png").c_str(), "1"}, &why));
  EXPECT_NE(why.find("cannot be read"), std::string::npos) << why;
}

TEST(MissionShotCheck, MalformedChecksFailAndSayWhy)
{
  const Shot s({10, 20, 30});
  struct Case {
    std::vector<const char*> words;
    const char* why;
  };
  const Case cases[] = {
      {{"glow", "0", "0", "1", "1"}, "unknown check"},
      {{"has", "0", "0", "1"}, "needs 9 words"},
      {{"has", "0", "0", "0", "1", "1", "2", "3", "0", "1"}, "bad region"},
      {{"has", "0", "0", "1", "1.5", "1", "2", "3", "0", "1"}, "bad region"},
      {{"has", "0", "0", "1", "1", "256", "2", "3", "0", "1"}, "bad colour"},
      {{"has", "0", "0", "1", "1", "1", "2", "3", "x", "1"}, "bad colour"},
      {{"lacks", "0", "0", "1", "1", "1", "2", "3", "0", "0"}, "bad pixel count"},
      {{"dim", "0", "0", "1", "1", "a.png", "-1"}, "bad ratio"},
  };
  for (const Case& c : cases) {
    std::string why;
    int used = 0;
    EXPECT_FALSE(mission::run_check(s.image, int(c.words.size()), c.words.data(), used, why)) << c.why;
    EXPECT_NE(why.find(c.why), std::string::npos) << "got: " << why;
  }
}

TEST(MissionShotCheck, LoadRefusesMissingAndNonImageFiles)
{
  support::TempDir dir;
  dir.write("text.png", "not a picture");
  Image32 image;
  std::string why;
  EXPECT_FALSE(mission::load_shot((dir / "none.png").c_str(), image, why));
  EXPECT_NE(why.find("cannot be read"), std::string::npos);
  EXPECT_FALSE(mission::load_shot((dir / "text.png").c_str(), image, why));
  EXPECT_NE(why.find("not a readable image"), std::string::npos);
}

} // namespace

namespace {

TEST(MissionShotCheck, TextContrastReadsTheInkAgainstTheMedianBehindIt)
{
  struct Case {
    const char* what;
    Rgb back, ink;
    int ink_pixels_side; // a square of ink at the region's middle
    double min, max;     // the ratio expected
  } cases[] = {
      // The Play page's descriptions as they were measured: grey ink on a dusky backdrop.
      {"dim grey on dusk", {0x3E, 0x32, 0x3A}, {0x4C, 0x4C, 0x4C}, 5, 1.3, 1.5},
      {"white on black", {0, 0, 0}, {255, 255, 255}, 5, 20.9, 21.0},
      {"dark ink on a light page", {230, 230, 230}, {20, 20, 20}, 5, 12.0, 16.0},
      // One pixel of a sparkle (an eighth of a hundredth of the region) is no text.
      {"a sparkle alone", {0x3E, 0x32, 0x3A}, {255, 255, 255}, 1, 1.0, 1.01},
      {"nothing at all", {40, 40, 40}, {40, 40, 40}, 5, 1.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int s = c.ink_pixels_side;
    const Shot shot(c.back, c.ink, 20 - s, 10 - s / 2, 20 + (s + 1) / 2, 10 + (s + 1) / 2);
    const mission::TextContrast t = mission::text_contrast(shot.image, {0, 0, 1, 1});
    EXPECT_GE(t.ratio, c.min);
    EXPECT_LE(t.ratio, c.max);
  }
  // As a check: the white block passes 4.5, the measured grey does not, and the words are read.
  const Shot good({0, 0, 0}, {255, 255, 255}, 18, 8, 23, 13), bad({0x3E, 0x32, 0x3A}, {0x4C, 0x4C, 0x4C}, 18, 8, 23, 13);
  EXPECT_TRUE(check(good.image, {"text", "0", "0", "1", "1", "4.5"}));
  std::string why;
  EXPECT_FALSE(check(bad.image, {"text", "0", "0", "1", "1", "4.5"}, &why));
  EXPECT_NE(why.find(":1 (at least 4.50:1)"), std::string::npos) << why;
  EXPECT_FALSE(check(bad.image, {"text", "0", "0", "1", "1", "0.5"}, &why));
  EXPECT_NE(why.find("bad region or ratio"), std::string::npos) << why;
}

TEST(MissionShotCheck, ApartAndDarkerCompareTheMeanLuminanceOfTwoRegions)
{
  // A light floor in the lower half, a dark wall in the upper: 3:1 apart; the same grey twice is 1:1.
  const Shot course({40, 40, 48}, {200, 190, 170}, 0, 10, 40, 20);
  EXPECT_TRUE(check(course.image, {"apart", "0", "0.5", "1", "1", "0", "0", "1", "0.5", "3"}));
  std::string why;
  EXPECT_FALSE(check(course.image, {"apart", "0", "0", "0.5", "0.5", "0.5", "0", "1", "0.5", "1.5"}, &why));
  EXPECT_NE(why.find("1.00:1"), std::string::npos) << why;
  // Darker is one way: the wall at most half the floor passes, the floor at most the wall does not,
  // and a black second region proves nothing.
  EXPECT_TRUE(check(course.image, {"darker", "0", "0", "1", "0.5", "0", "0.5", "1", "1", "0.5"}));
  EXPECT_FALSE(check(course.image, {"darker", "0", "0.5", "1", "1", "0", "0", "1", "0.5", "1"}, &why));
  EXPECT_NE(why.find("at most 1.00 of it"), std::string::npos) << why;
  const Shot night({0, 0, 0}, {200, 190, 170}, 0, 10, 40, 20);
  EXPECT_FALSE(check(night.image, {"darker", "0", "0.5", "1", "1", "0", "0", "1", "0.5", "2"}, &why));
  EXPECT_NE(why.find("black"), std::string::npos) << why;
  EXPECT_FALSE(check(course.image, {"darker", "0", "0", "1", "0.5", "0", "0.5", "1", "1", "0"}, &why));
  EXPECT_NE(why.find("bad region or ratio"), std::string::npos) << why;
  EXPECT_DOUBLE_EQ(mission::contrast_ratio(1.0, 0.0), 21.0);
  EXPECT_DOUBLE_EQ(mission::contrast_ratio(0.0, 1.0), 21.0);
}

} // namespace
