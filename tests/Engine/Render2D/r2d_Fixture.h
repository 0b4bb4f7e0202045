#pragma once
// What the 2-D tests share: the module on the test device, textures of a given size, image frames over
// them, font lists packed by the content library and loaded through the resource cache.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Render2D/rhi_Font2.h"
#include "tests/support/support_GpuDevice.h"
#include "Engine/Render2D/rhi_Render2D.h"
#include "tools/pack/pack_Font2.h"

namespace r2d_test {

// The module, initialized once on the render interface's device; its batches cleared for each case.
Render2D& module();

class Render2DTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // A white texture of that size, destroyed at the end of the case.
  rhi::Handle texture(uint32_t w, uint32_t h);
  Render2D::ImageFrame frame(rhi::Handle tex, float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1,
                             bool rotated = false);

  // A frame of one packet list into the back buffer, cleared to the colour, with the pass opened.
  void begin_frame(const float clear[4] = gpu::test::blue);
  // Ends the pass into the list (with the scissor given), ends the frame and returns its screenshot.
  gpu::test::Image end_frame(int32_t sx = 0, int32_t sy = 0, int32_t sw = 0, int32_t sh = 0);
  // The same without looking: a pass opened by the case ends into a real list.
  void end_pass();
  // The batches emptied between two parts of a case: batches go only between passes, so an open pass ends
  // into a real list first and opens again afterwards.
  void fresh_batches();
  // The screenshot compared at the probes; written as "<test>.png" on a mismatch.
  static ::testing::AssertionResult pixels(const gpu::test::Image& img, const std::vector<gpu::test::Probe>& probes,
                                           int tolerance = 1);

  std::vector<rhi::Handle> _textures;
  rhi::Handle _scene = rhi::InvalidHandle, _list = rhi::InvalidHandle;
};

// The vertices of a sorted batch and its continuations this pass.
std::vector<Vertex2DPTC> image_vertices(const Drawable2D* d);
std::vector<Vertex2DPC> line_vertices(const Drawable2D* d);
// Every image vertex of the pass, in submission order.
std::vector<Vertex2DPTC> all_image_vertices(const Render2D& r);

// A glyph of a box-shaped picture w x h on page 0.
pack::Font2Glyph glyph(uint16_t code, int32_t xo, int32_t yo, uint32_t advance, float w = 8, float h = 10);

// Loads a package of the page textures (white, coverage in alpha over the glyph boxes given) and the
// list record; true when the resource cache took it. Page names are "<package>.page<i>".
bool load_font_package(const std::string& package, const std::string& list, pack::Font2Desc desc,
                       uint32_t page_w = 64, uint32_t page_h = 64);
void unload_font_package(const std::string& package);

// A font of ascent 10, descent 3, line gap 1 (line height 14), glyphs A B V T o and space, with the pairs
// (A, V) = -2 and (T, o) = -3.
pack::Font2Font sample_font(const std::string& full_name);

} // namespace r2d_test
