// A sample menu drawn through the plain theme on the device: title, three buttons in a wrapping group and
// a bar, read back before and after one Down press.
#include <gtest/gtest.h>

#include "Core/io_MemStream.h"
#include "Engine/Render2D/gui_GameUI.h"
#include "Engine/Render2D/rhi_Render2D.h"
#include "resources/rc_ResourceCache.h"
#include "tests/Engine/Render2D/r2d_Fixture.h"
#include "tests/support/support_GameUITheme.h"
#include "tools/fontbake/fontbake_Baker.h"
#include "tools/pack/pack_PackageWriter.h"

using gpu::test::argb;
using r2d_test::module;

namespace gui_SampleMenu_test_local {

// The fonts are baked and loaded once for the suite, since each case needs the same list. frame()
// then runs a full menu update and draws it, so every call advances the input state by one step as
// well as returning a picture.
class SampleMenu : public r2d_test::Render2DTest {
protected:
  static void SetUpTestSuite()
  {
    module();
    fontbake::BakeOptions o;
    o.list = "menu";
    o.fonts = {{"normal", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 24}};
    fontbake::BakeResult r;
    std::string error;
    // A failed bake, for instance when the font file is absent, leaves _loaded false, and the case
    // stops at its first assertion instead of drawing without a font.
    if (!fontbake::bake(o, &r, &error)) return;
    pack::PackageWriter w;
    for (const fontbake::BakedRecord& p : fontbake::page_records(r)) w.add(p.class_name, p.name, p.payload, p.version, 4);
    w.add("Font2", "menu", pack::write_Font2(r.list), pack::Font2Version);
    std::vector<uint8_t> b = w.bytes();
    InMemStream s(b.data(), uint32_t(b.size()));
    _loaded = ResourceCache::instance().load_package_once(s, "MenuFonts");
  }
  static void TearDownTestSuite() { ResourceCache::instance().unload_package("MenuFonts"); }

  // One update of the menu, then its picture.
  gpu::test::Image frame(support::PlainTheme& theme)
  {
    GameUI::begin_frame();
    GameUI::begin_sizer(GameUI::Vertical, 0, 0, GameUI::Plain);
    GameUI::text("Quillwind", 0, 0.5f, 0.1f);
    GameUI::begin_sel_group(true);
    GameUI::select_next();
    GameUI::button("Fly", 0.5f, 0.1f);
    GameUI::button("Settings", 0.5f, 0.1f);
    GameUI::button("Quit", 0.5f, 0.1f);
    GameUI::end_sel_group();
    GameUI::bar(0.5f, 0.5f, 0.05f);
    GameUI::end_sizer();
    GameUI::end_frame(0.016f, nullptr);
    // The unqualified begin_frame is the fixture's render frame, not the GameUI one. The menu is
    // laid out and closed first, because draw works on the finished update.
    begin_frame(gpu::test::black);
    GameUI::draw(&theme);
    return end_frame();
  }
  static inline bool _loaded = false;
};

} // namespace gui_SampleMenu_test_local
using namespace gui_SampleMenu_test_local;

TEST_F(SampleMenu, TheSelectedButtonTheTitleAndTheBarBeforeAndAfterDown)
{
  ASSERT_TRUE(_loaded);
  support::PlainTheme theme;
  Render2D::find_font(&theme.font, "menu");
  ASSERT_NE(theme.font, 0u);
  // The GuiInput singleton outlives a case, so a key left down by an earlier one could move the
  // selection here. Codes 0 to 255 are all released before the menu state is reset.
  for (uint32_t k = 0; k < 256; ++k) GuiInput::instance().on_key_up(k);
  GameUI::reset();
  // The first picture is dropped and the second is the one compared.
  frame(theme);
  gpu::test::Image img = frame(theme);
  // 480 rows: title 0-48, buttons 48-96, 96-144, 144-192, the bar 192-216 over 240 columns.
  const uint32_t plain = argb(0x20 / 255.f, 0x40 / 255.f, 0x80 / 255.f), selected = argb(0xF0 / 255.f, 0xC0 / 255.f, 0x20 / 255.f);
  const uint32_t fill = argb(0x20 / 255.f, 0xE0 / 255.f, 0x20 / 255.f), back = argb(0x40 / 255.f, 0x40 / 255.f, 0x40 / 255.f);
  // Sizes are fractions of the 480 rows: 0.1 gives 48 and the bar's 0.05 gives 24. Its width of
  // 0.5 gives 240 columns, half filled, so x = 60 falls in the fill and x = 180 in the background.
  // The button probes sit at mid-height, such as 72 for rows 48 to 96.
  EXPECT_TRUE(pixels(img, {{8, 72, selected}, {8, 120, plain}, {8, 168, plain}, {60, 204, fill}, {180, 204, back},
                           {400, 300, argb(0, 0, 0)}}, 2));
  bool title_ink = false, ink_outside = false;
  for (uint32_t y = 0; y < 60; ++y)
    for (uint32_t x = 0; x < 640; ++x) {
      const bool lit = (img.at(x, y) & 0xFFFFFF) == 0xFFFFFF;
      if (lit && y < 48 && x < 240) title_ink = true;
      if (lit && (y >= 48 || x >= 240) && y < 48) ink_outside = true;
    }
  EXPECT_TRUE(title_ink);
  EXPECT_FALSE(ink_outside);
  if (HasFailure()) gpu::test::save_png(img, "SampleMenu-before");

  // Code 40 is Down. It is held for two updates because a change of input shows in the second
  // update after it, and the release gets two as well.
  GuiInput::instance().on_key_down(40);
  frame(theme);
  frame(theme);
  GuiInput::instance().on_key_up(40);
  frame(theme);
  img = frame(theme);
  EXPECT_TRUE(pixels(img, {{8, 72, plain}, {8, 120, selected}, {8, 168, plain}}, 2));
  gpu::test::save_png(img, "SampleMenu-after-down");
}
