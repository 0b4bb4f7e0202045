// The mission frame's values and texts: the screen blur's centre from the steering, the menus'
// opacity over a fall, the game-stats panel and the watermark.
#include <gtest/gtest.h>

#include <string>

#include "App/Game/qw_App_Mission_Render.h"

namespace {

TEST(MissionRenderValues, TheBlurCentreFollowsTheSteeringWithTheVerticalRatioHeldToMinusOneToZero)
{
  struct Case {
    float hr, vr, x, y;
  };
  const Case cases[] = {
      {0.0f, 0.5f, 0.5f, 0.12f},                        // above zero: v = 0
      {0.0f, -1.0f, -0.8f, 1.47f},                      // at the lower end
      {0.0f, -1.0005f, 0.5f - 1.3f * 1.0005f, 1.47045f}, // within a thousandth: kept
      {0.0f, -1.01f, -0.8f, 0.57f + 0.909f},           // beyond: held for x only
      {0.25f, 0.0005f, 0.7f + 1.3f * 0.0005f, 0.57f - 0.00045f},
      {-0.5f, -0.4f, 0.1f - 0.52f, 0.93f},
  };
  for (const Case& c : cases) {
    float out[2];
    qw::MissionRender::blur_center(c.hr, c.vr, out);
    EXPECT_NEAR(out[0], c.x, 1e-5f) << c.hr << ", " << c.vr;
    EXPECT_NEAR(out[1], c.y, 1e-5f) << c.hr << ", " << c.vr;
  }
}

TEST(MissionRenderValues, TheMenusFadeInAlongASmoothstepOverAFall)
{
  struct Case {
    bool falling;
    float fall_time, opacity;
  };
  const Case cases[] = {
      {false, 0.0f, 1.0f}, {false, 0.3f, 1.0f}, {true, -0.5f, 0.0f}, {true, 0.0f, 0.0f},
      {true, 0.3f, 0.15625f}, {true, 0.6f, 0.5f}, {true, 0.9f, 0.84375f}, {true, 1.2f, 1.0f}, {true, 5.0f, 1.0f},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(qw::MissionRender::menu_opacity(c.falling, c.fall_time), c.opacity, 1e-5f) << c.falling << " " << c.fall_time;
}

TEST(MissionRenderValues, TheGameStatsPanelShowsTheCourseAndTheTime)
{
  qw::CourseStats c;
  c.tile_count = 7;
  c.tile_instance_count = 31;
  c.section_count = 2;
  c.section_values[0] = 3.9f;
  c.section_values[1] = 12.2f;
  c.current_tile = "bend-03";
  c.built_length = 12345.6f;
  char text[251];
  qw::MissionRender::format_game_stats(text, sizeof text, c, 125.7f);
  EXPECT_EQ(std::string(text), "Game-stats:\n  tile count       : 7\n  tile-inst count  : 31\n  cur.distance     : 12'345\n"
                               "  section          : [2]  3 / 12\n  cur.tile         : bend-03\n  time             : 02:05");

  c.built_length = 0.0f;
  c.current_tile = nullptr;
  qw::MissionRender::format_game_stats(text, sizeof text, c, 3599.9f);
  const std::string s = text;
  EXPECT_NE(s.find("cur.distance     : 0\n"), std::string::npos) << s;
  EXPECT_NE(s.find("cur.tile         : \n"), std::string::npos) << s;
  EXPECT_NE(s.find("time             : 59:59"), std::string::npos) << s;

  // A long tile name cuts the panel at 250 characters and its terminator.
  const std::string long_tile(400, 't');
  c.current_tile = long_tile.c_str();
  char big[600];
  EXPECT_EQ(qw::MissionRender::format_game_stats(big, sizeof big, c, 0.0f), 250u);
  EXPECT_EQ(std::string(big).size(), 250u);
}

TEST(MissionRenderValues, TheWatermarkNamesTheSegmentInZoneModeAndTheWorldOtherwise)
{
  qw::MissionView v;
  v.world_name = "Glass Canyon";
  v.game_mode_name = "Zone";
  v.zone_mode = true;
  v.zone_number = 3;
  char text[128];
  qw::MissionRender::format_watermark(text, sizeof text, v);
  EXPECT_STREQ(text, "$HUD__SEGMENT 03 | Zone"); // the player's word for a segment, expanded when drawn
  v.zone_mode = false;
  v.game_mode_name = "Race";
  qw::MissionRender::format_watermark(text, sizeof text, v);
  EXPECT_STREQ(text, "Glass Canyon | Race");
}

} // namespace
