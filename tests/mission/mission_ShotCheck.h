#pragma once
// Checks of a screenshot at known regions, for the headless mission run: colours there or not there,
// a region's mean colour, a region's brightness against the same region of another shot, the contrast of
// a text against what lies behind it and of two regions against each other (as WCAG measures contrast).
#include <cstdint>
#include <string>

class Image32;

namespace mission {

// A region in fractions of the image's width and height, left/top inclusive, right/bottom exclusive.
struct Region {
  float x0 = 0, y0 = 0, x1 = 1, y1 = 1;
};

struct Rgb {
  int r = 0, g = 0, b = 0;
};

struct RegionStats {
  uint32_t pixels = 0;
  double r = 0, g = 0, b = 0; // mean, 0..255
  double luminance = 0;       // mean, 0..1
};

RegionStats region_stats(const Image32& image, const Region& region);
// Pixels of the region whose every channel is within `tolerance` of the colour.
uint32_t count_near(const Image32& image, const Region& region, const Rgb& colour, int tolerance);

// The mean absolute difference of the region's channels (0..255) between two images of one size.
double mean_difference(const Image32& a, const Image32& b, const Region& region);
// WCAG's contrast ratio of two relative luminances (0..1): (lighter + 0.05) / (darker + 0.05), 1 to 21.
double contrast_ratio(double a, double b);
// A text region's contrast: its background is the median luminance of the region's pixels, its ink the
// luminance a hundredth of the pixels reach beyond it (the lightest for light text, the darkest for dark
// text, whichever stands out more). A region without text gives about 1.
struct TextContrast {
  double background = 0, ink = 0, ratio = 1;
};
TextContrast text_contrast(const Image32& image, const Region& region);

// Runs one check given as words (see the tool's usage); `why` receives what was measured.
// Returns false on a failed check and on a malformed one (then `why` says so).
bool run_check(const Image32& image, int argc, const char* const* argv, int& used, std::string& why);

// Reads a PNG (or any format Image32 reads) from disk.
bool load_shot(const char* path, Image32& out, std::string& why);

} // namespace mission
