// The main menu's character view: the current character's entity on the dress-up page, drawn by the
// menu's 3-D pass between the dimmed backdrop and the page, lit by the menu's own lights, re-skinned
// by the page, and gone with the page, the stage or a change of character. Read back from the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "App/Data/qw_Catalogs.h"
#include "App/Data/qw_Progression.h"
#include "App/Data/qw_SaveDataStore.h"
#include "App/Data/qw_Switches.h"
#include "App/Entities/qw_EntityPart_PlayerCtrl.h"
#include "App/Game/qw_App_MainMenu.h"
#include "App/Game/qw_MainMenuScreens.h"
#include "Core/core_Matrix.h"
#include "Core/core_ProfilerEx.h"
#include "Core/io_MemStream.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPart_KeyframedMotion.h"
#include "Engine/Game/g_World.h"
#include "Engine/Render2D/gui_GameUI.h"
#include "Engine/Render2D/gui_GuiInput.h"
#include "Engine/Render2D/rhi_Render2D.h"
#include "render-dx11/rhi_TextureAtlas.h"
#include "resources/rc_ResourceCache.h"
#include "tests/support/support_LeakCheck.h"
#include "tests/support/support_PlayHarness.h"
#include "tests/support/support_RenderScene.h"
#include "tests/support/support_TestShip.h"
#include "tools/pack/pack_PackageWriter.h"
#include "tools/pack/pack_Texture3.h"
#include "tools/pack/pack_TestShip.h"
#include "tools/pack/pack_TextureAtlas3.h"

namespace {

constexpr uint32_t CharViewBackdrop = 0xFF4080C0u; // the generated background, (64, 128, 192)
constexpr uint32_t CharViewVkRight = 0x27;

uint32_t charview_channel(uint32_t argb, int shift) { return (argb >> shift) & 0xFFu; }

// 0.15 ambient + 0.7 x the key light (0.6, -1, 0.2) on the face's normal.
float charview_shade(float nx, float ny, float nz)
{
  const float len = std::sqrt(0.36f + 1.0f + 0.04f);
  const float lit = std::max(0.0f, -(nx * 0.6f + ny * -1.0f + nz * 0.2f) / len);
  return 0.15f + 0.7f * lit;
}

class MainMenuCharacterView : public support::PlayCaseTest {
protected:
  void SetUp() override
  {
    PlayCaseTest::SetUp();
    if (HasFatalFailure()) return;
    ProfilerEx::init(64, 100); // the entity update records into it
    // The skinned material's builds (the ship's, and the lit variants of the hull's skins) run the shader
    // preprocessor library, which keeps strings of a run's options that its wrapper forgets.
    bool ship = false, hull = false;
    {
      support::LeakCheckPause pause;
      ship = content.load();
      hull = ship && load_look();
    }
    ASSERT_TRUE(ship);
    ASSERT_TRUE(hull);
    ASSERT_TRUE(load_character());
    if (!Render2D::instance().is_initialized()) Render2D::instance().initialize(nullptr);
    saved_settings = CurProfile_Settings();
    CurProfile_Settings().need_language_select = 0;
    for (uint32_t k = 0; k < 256; ++k) GuiInput::instance().on_key_up(k);
    menu.initialize();
    menu.enter();
    menu.update(16);
  }
  void TearDown() override
  {
    menu.leave();
    for (uint32_t k = 0; k < 256; ++k) GuiInput::instance().on_key_up(k);
    GameUI::reset();
    CurProfile_Settings() = saved_settings;
    qw::clear_catalogs();
    look.unload();
    ResourceCache::instance().unload_package("CharViewBackdrop");
    content.unload();
    PlayCaseTest::TearDown();
  }

  // The hull in two lit skins sharing the test ship's skeleton; a plain background atlas.
  bool load_look()
  {
    const pack::TestShip s = pack::generate_test_ship(0.5f, 0.25f, 1.0f);
    pack::SkeletalMeshRecord r;
    pack::SkeletalMeshPartRecord part;
    part.name = "hull";
    support::MeshLook white, red;
    white.lit = red.lit = true;
    red.color[1] = red.color[2] = 0.0f;
    part.skins = {{"white", {support::mesh_preset("charview.white", "ship.skinned", white)}},
                  {"red", {support::mesh_preset("charview.red", "ship.skinned", red)}}};
    part.mesh = s.mesh;
    r.parts.push_back(part);
    r.skeleton = "ship.skeleton";
    for (int i = 0; i < 4; ++i) r.sphere[i] = s.sphere[i];
    for (int i = 0; i < 3; ++i) r.box_min[i] = s.box_min[i], r.box_max[i] = s.box_max[i];
    look.add("SkeletalMesh3", "charview.mesh", pack::write_SkeletalMesh3(r), pack::SkeletalMesh3Version);
    if (!look.load()) return false;

    rhi::register_texture_atlas_class();
    pack::PackageWriter w;
    w.add("Texture3", "bg-page",
          pack::write_Texture3(pack::texture_from_argb(8, 8, std::vector<uint32_t>(64, CharViewBackdrop))),
          pack::Texture3Version);
    pack::TextureAtlas3Desc atlas;
    atlas.pages = {"bg-page"};
    atlas.images = {{"01", 0, 0.0f, 0.0f, 1.0f, 1.0f, 0}, {"02", 0, 0.0f, 0.0f, 1.0f, 1.0f, 0}};
    w.add("TextureAtlas3", "bg", pack::write_TextureAtlas3(atlas), pack::TextureAtlas3Version);
    std::vector<uint8_t> b = w.bytes();
    InMemStream in(b.data(), uint32_t(b.size()));
    return ResourceCache::instance().load_package_once(in, "CharViewBackdrop");
  }

  // One character whose ship has a skinnable hull, an idle motion for the page and an engine sound.
  static bool load_character()
  {
    std::string ship = pack::test_ship_prototype_text("CharView", "charview.mesh", 0.5f, "", false);
    ship.erase(ship.rfind('}'));
    ship += "  part { type = \"Sound3D\" ; id = \"engine\" }\n}\n";
    const char* file = "char-01.tc";
    std::ofstream(file) << "qw_Character { uid = 1 ; display_name = \"Viewer\" ; entity_type = CharView ; "
                           "dressup_motion = idle\n"
                           "  visual_skin { part { uid = hull ; display_name = \"Hull\" ; entity_part = body\n"
                           "    variant { uid = white ; display_name = \"White\" ; mesh_skin_name = \"white\" }\n"
                           "    variant { uid = red ; display_name = \"Red\" ; mesh_skin_name = \"red\" } } }\n"
                           "}\n"
                        << ship;
    const bool ok = qw::load_characters();
    std::remove(file);
    qw::set_cur_char_index(0);
    return ok && qw::char_count() == 1;
  }

  // A frame of the program: the world's update (motions, poses), the menu's update, its draw.
  gpu::test::Image shot(int ms = 16)
  {
    game::World::instance()->on_update(float(ms));
    menu.update(ms);
    menu.draw();
    return support::end_frame_with_screenshot();
  }
  void tap(uint32_t vk)
  {
    GuiInput::instance().on_key_down(vk);
    menu.update(16);
    menu.update(16);
    GuiInput::instance().on_key_up(vk);
    for (int i = 0; i < 3; ++i) menu.update(16);
  }
  // The shade of a hull face of that normal as the view stands now (it turns a little every update).
  float face_shade(const Vector3& normal)
  {
    Matrix4 m;
    game::Entity::get_world_xform(&m, menu.character_view());
    const Vector3 n = m.rotation() * normal;
    return charview_shade(n.x, n.y, n.z);
  }
  void keep_on_failure(const gpu::test::Image& img, const char* name)
  {
    if (HasFailure()) gpu::test::save_png(img, name);
  }

  support::ShipContent content;
  support::TestPackage look{"charview"};
  qw_Settings saved_settings;
  // No application: the page's GameUI frame is not drawn, so only the backdrop, the character and the
  // band reach the screen.
  qw::App_MainMenu menu{nullptr};
};

// The hull's face towards the camera (normal -z) and its left side (normal -x), at the origin seen
// from (-2, 0.5, -10) with a horizontal field of 45 degrees on the 640 x 480 screen.
constexpr uint32_t CharViewFrontX = 491, CharViewFrontY = 283, CharViewSideX = 437, CharViewSideY = 283;

TEST_F(MainMenuCharacterView, TheDressUpPageShowsTheLitCharacterOverTheDimmedBackdropInItsSelectedSkin)
{
  // The title screen has no character view.
  gpu::test::Image title = shot();
  EXPECT_EQ(menu.character_view(), game::InvalidHandle);
  EXPECT_EQ(title.at(CharViewFrontX, CharViewFrontY) & 0xFFFFFFu, CharViewBackdrop & 0xFFFFFFu);
  keep_on_failure(title, "CharView-title");

  menu.enter_screen(&qw::MainMenu::dress_up);
  menu.update(16);
  ASSERT_TRUE(menu.shows_character_view());
  ASSERT_NE(menu.character_view(), game::InvalidHandle);
  gpu::test::Image img = shot();
  // Away from the character the backdrop is dimmed by half; the title band lies over it.
  const uint32_t away = img.at(60, 300);
  EXPECT_NEAR(double(charview_channel(away, 16)), 64 * 0.5, 2.0);
  EXPECT_NEAR(double(charview_channel(away, 8)), 128 * 0.5, 2.0);
  EXPECT_NEAR(double(charview_channel(away, 0)), 192 * 0.5, 2.0);
  const uint32_t band = img.at(300, uint32_t(0.1325f * 480.0f));
  EXPECT_NEAR(double(charview_channel(band, 0)), 209 * 0.25 + 96 * 0.75, 3.0);
  // Each face in the white skin at its own shade of the menu's lights: the light's direction shows.
  const float front = face_shade(Vector3{0, 0, -1}), side = face_shade(Vector3{-1, 0, 0});
  EXPECT_GT(side - front, 0.2f) << "the key light falls on the side";
  for (int shift : {16, 8, 0}) {
    EXPECT_NEAR(double(charview_channel(img.at(CharViewFrontX, CharViewFrontY), shift)), front * 255.0, 3.0) << shift;
    EXPECT_NEAR(double(charview_channel(img.at(CharViewSideX, CharViewSideY), shift)), side * 255.0, 3.0) << shift;
  }
  keep_on_failure(img, "CharView-dressup-white");

  // Right on the hull's panel picks the red skin, and the view wears it at once.
  tap(CharViewVkRight);
  EXPECT_STREQ(qw::skin_variant_mesh_skin(FixedName("hull")), "red");
  gpu::test::Image red = shot();
  const uint32_t face = red.at(CharViewFrontX, CharViewFrontY);
  EXPECT_NEAR(double(charview_channel(face, 16)), face_shade(Vector3{0, 0, -1}) * 255.0, 3.0);
  EXPECT_LE(charview_channel(face, 8), 2u);
  EXPECT_LE(charview_channel(face, 0), 2u);
  keep_on_failure(red, "CharView-dressup-red");
  qw::prev_skin_variant(FixedName("hull"));

  // Back on the title screen the view is no longer drawn.
  menu.leave_screen();
  menu.update(16);
  gpu::test::Image back = shot();
  EXPECT_EQ(back.at(CharViewFrontX, CharViewFrontY) & 0xFFFFFFu, CharViewBackdrop & 0xFFFFFFu);
  keep_on_failure(back, "CharView-back");
}

TEST_F(MainMenuCharacterView, TheViewHasNoSoundsHoldsItsFlightPlaysThePagesMotionTurnsAndGoesWithItsCharacter)
{
  menu.enter_screen(&qw::MainMenu::dress_up);
  menu.update(16);
  const game::Handle view = menu.character_view();
  ASSERT_NE(view, game::InvalidHandle);
  game::Handle part = game::InvalidHandle;
  EXPECT_EQ(game::Entity::find_part_by_class(&part, view, FixedName("Sound3D")), game::InvalidHandle);
  ASSERT_NE(game::Entity::find_part(&part, view, FixedName("ctrl")), game::InvalidHandle);
  EXPECT_TRUE(qw::EntityPart::PlayerCtrl::get_class()->with_part(
      part, false, [](const qw::PlayerCtrlPart& p) { return p.flag(qw::PlayerCtrlPart::Paused); }));
  ASSERT_NE(game::Entity::find_part(&part, view, FixedName("motion.primary")), game::InvalidHandle);
  EXPECT_NEAR(game::EntityPart::KeyframedMotion::get_length(part), 2.0f, 0.01f) << "the idle motion plays";

  // It stands at the origin, turned about the vertical axis a little more with every update.
  const float before = menu.character_view_angle();
  menu.update(500);
  const float turned = menu.character_view_angle();
  EXPECT_GT(turned, before);
  Matrix4 m;
  game::Entity::get_world_xform(&m, view);
  const Matrix4 want = Matrix4::rotation_y(turned);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], want.m[i], 1e-4f) << i;

  // A change of character drops it; the page makes it again; leaving the stage drops it for good.
  menu.character_changed();
  EXPECT_FALSE(game::Entity::is_valid(view));
  EXPECT_EQ(menu.character_view(), game::InvalidHandle);
  menu.update(16);
  const game::Handle again = menu.character_view();
  EXPECT_NE(again, game::InvalidHandle);
  menu.leave();
  EXPECT_FALSE(game::Entity::is_valid(again));
  menu.enter();
}

// The debug page's switches are the game's flags byte: what one menu sets, another and the rest of
// the game read there.
TEST(MainMenuSwitches, TheDebugInterfaceAndTheLightingLiveInTheGameFlags)
{
  qw::reset_switches();
  qw::App_MainMenu first{nullptr}, second{nullptr};
  EXPECT_FALSE(first.debug_ui_enabled());
  EXPECT_FALSE(first.dynamic_lighting_off());
  qw::game_flags() |= qw::FlagDebugUi;
  EXPECT_TRUE(second.debug_ui_enabled());
  first.toggle_dynamic_lighting();
  EXPECT_EQ(qw::game_flags() & qw::FlagDynamicLighting, 0);
  EXPECT_TRUE(second.dynamic_lighting_off());
  second.toggle_dynamic_lighting();
  EXPECT_FALSE(first.dynamic_lighting_off());
  EXPECT_EQ(qw::game_flags(), qw::FlagDebugUi | qw::FlagDynamicLighting);
  qw::reset_switches();
}

} // namespace
