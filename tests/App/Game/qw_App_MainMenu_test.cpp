// The main menu's background: which one comes first and how its envelope fades.
#include "App/Game/qw_App_MainMenu.h"

#include <gtest/gtest.h>

namespace {

using Envelope = qw::App_MainMenu::Envelope;

TEST(MainMenuBackground, EnvelopeFadesInHoldsFadesOutThenStops)
{
  struct Step {
    float dt, alpha;
    bool running;
  };
  Envelope e;
  e.fade_in = 0.5f; // the menu's own envelope has none; this one shows every phase
  const Step steps[] = {
      {0.25f, 0.5f, true}, {0.25f, 1.0f, true}, {6.0f, 1.0f, true},  {1.0f, 1.0f, true}, // 7.5 s: the hold ends
      {0.6f, 0.5f, true},  {0.6f, 0.0f, true},  {0.1f, 0.0f, false},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(e.advance(s.dt), s.running) << e.time;
    EXPECT_NEAR(e.alpha, s.alpha, 1e-4f) << e.time;
  }
  Envelope menu; // fade-in 0: fully shown from the first update
  menu.advance(0.016f);
  EXPECT_FLOAT_EQ(menu.alpha, 1.0f);
  EXPECT_FLOAT_EQ(menu.total(), 8.2f);
}

TEST(MainMenuBackground, TheFirstEnterShowsTheSecondBackgroundLaterOnesAnyOfTheForty)
{
  qw::App_MainMenu menu(nullptr);
  menu.initialize();
  EXPECT_EQ(menu.background_index(), -1);
  menu.enter();
  EXPECT_EQ(menu.background_index(), 1);
  EXPECT_FLOAT_EQ(menu.envelope().time, 0.0f);
  for (int i = 0; i < 5; ++i) {
    menu.leave();
    menu.enter();
    EXPECT_GE(menu.background_index(), 0);
    EXPECT_LT(menu.background_index(), qw::App_MainMenu::BackgroundCount);
  }
  // While the background fades out, the next one is chosen, not among the recent four.
  for (int i = 0; i < 500 && !menu.next_background_loaded(); ++i) menu.update(16);
  EXPECT_TRUE(menu.next_background_loaded());
  EXPECT_LT(menu.envelope().alpha, 1.0f);
}

} // namespace
