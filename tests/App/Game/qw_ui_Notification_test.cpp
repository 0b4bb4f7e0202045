// The notification lists: score batches, their queue during a leave, and pickups leaving the screen.
#include "App/Game/qw_ui_Notification.h"

#include <gtest/gtest.h>

#include <string>

#include "App/Data/qw_ParamDB.h"
#include "Core/core_Core.h"
#include "Core/core_Hash.h"
#include "tests/support/support_AssertProbe.h"
#include "visual3d/cam_Camera.h"

namespace {

// Checks the score lines and pickups through their public calls, with time moved only by the
// seconds handed to update_notifications. The lists live outside the fixture and outlast a test,
// so they are drained both before and after each one. The score tests push lines, step time and
// compare the visible texts; the pickup test also adds a style to the shared ParamDB and takes it
// out at its end.
class Notifications : public ::testing::Test {
protected:
  void SetUp() override { drain(); }
  void TearDown() override { drain(); }
  // Lets every batch leave and every pickup run out.
  static void drain()
  {
    qw::clear_pickup_notifications();
    // Each 2.5 s step outlasts a batch's wait or its leave, both over within 2.1 s in the test
    // below. Four steps thus cover a visible batch and one queued behind it.
    for (int i = 0; i < 4; ++i) qw::update_notifications(2.5f, nullptr, 0, 0, 0);
    qw::reset_score_notifications();
  }
  // Copies the texts into strings of its own, so a result stays valid whatever later updates do to
  // the list.
  static std::vector<std::string> visible()
  {
    uint32_t n = 0;
    const qw::ScoreLine* l = qw::visible_score_lines(&n);
    std::vector<std::string> out;
    for (uint32_t i = 0; i < n; ++i) out.push_back(l[i].text.c_str());
    return out;
  }
};

TEST_F(Notifications, ElevenLinesListTenAndTheEleventhIsTheLastMessage)
{
  for (int i = 1; i <= 11; ++i) qw::notify_score(("line " + std::to_string(i)).c_str(), i * 100);
  std::vector<std::string> v = visible();
  ASSERT_EQ(v.size(), 10u);
  EXPECT_EQ(v.front(), "line 1");
  EXPECT_EQ(v.back(), "line 10");
  EXPECT_STREQ(qw::last_score_message().text.c_str(), "line 11");
  EXPECT_EQ(qw::last_score_message().value, 1100);
}

TEST_F(Notifications, ALinePushedDuringTheLeaveAppearsAfterIt)
{
  qw::notify_score("first", 1);
  qw::update_notifications(1.9f, nullptr, 0, 0, 0);
  qw::notify_score("second", 2); // the batch timer starts again
  // 3.8 s after "first" but only 1.9 s after "second": the batch would already be leaving had the
  // second line not restarted the timer.
  qw::update_notifications(1.9f, nullptr, 0, 0, 0);
  EXPECT_FALSE(qw::score_batch_leaving());
  qw::update_notifications(0.2f, nullptr, 0, 0, 0);
  ASSERT_TRUE(qw::score_batch_leaving());
  qw::notify_score("late", 3);
  EXPECT_EQ(visible(), (std::vector<std::string>{"first", "second"}));
  uint32_t queued = 0;
  qw::queued_score_lines(&queued);
  EXPECT_EQ(queued, 1u);
  qw::update_notifications(1.5f, nullptr, 0, 0, 0);
  EXPECT_EQ(visible(), (std::vector<std::string>{"first", "second"})); // still leaving
  // 1.5 + 0.6 = 2.1 s into the leave, which is now over, so the queued line moves to the visible
  // list.
  qw::update_notifications(0.6f, nullptr, 0, 0, 0);
  EXPECT_FALSE(qw::score_batch_leaving());
  EXPECT_EQ(visible(), (std::vector<std::string>{"late"}));
  qw::queued_score_lines(&queued);
  EXPECT_EQ(queued, 0u);
}

TEST_F(Notifications, APickupBehindTheCameraOrOffTheEdgesGoesAtTheNextUpdateAnUnknownStyleIsRefused)
{
  auto& styles = ParamDB.ui.notification.pickup_style;
  const uint32_t saved = styles.count();
  param::PickupStyle style;
  style.uid = FixedName("test-pickup");
  style.animation.set("");
  styles.push(style);

  cam::Camera camera; // at the origin, looking along +Z
  qw::PickupRequest ahead, behind;
  // A request names its style by hash, so this text must match the uid pushed above.
  ahead.style = behind.style = calc_hash("test-pickup");
  ahead.position = Vector3{0, 0, 10};
  behind.position = Vector3{0, 0, -10};
  EXPECT_TRUE(qw::notify_pickup(ahead, "+%d", 50));
  EXPECT_TRUE(qw::notify_pickup(behind, "%s", "coin"));
  EXPECT_EQ(qw::pickup_notification_count(), 2u);
  // Only 16 ms pass, so the pickup behind is dropped for its position and not for its age.
  qw::update_notifications(0.016f, &camera, 0, 0, 0);
  EXPECT_EQ(qw::pickup_notification_count(), 1u);
  qw::update_notifications(5.0f, &camera, 0, 0, 0); // past its 5 s
  EXPECT_EQ(qw::pickup_notification_count(), 0u);

  // In front of the camera but off one of the window's edges: gone at the next update as well; the
  // point just inside each edge stays.
  int w = 640, h = 480;
  Core::instance().window_size(1, &w, &h);
  struct Case {
    const char* what;
    Vector3 at;
    bool stays;
  };
  const Case cases[] = {
      {"far left", {-100, 0, 10}, false},  {"far right", {100, 0, 10}, false}, {"far above", {0, 100, 10}, false},
      {"far below", {0, -100, 10}, false}, {"centre", {0, 0, 10}, true},      {"near an edge", {0, -4, 10}, true},
  };
  for (const Case& c : cases) {
    // Leaves the count at 0 or 1 for this case alone.
    qw::clear_pickup_notifications();
    qw::PickupRequest r;
    r.style = calc_hash("test-pickup");
    r.position = c.at;
    EXPECT_TRUE(qw::notify_pickup(r, "%s", c.what));
    qw::update_notifications(0.016f, &camera, 0, 0, 0);
    Vector2 screen{0, 0};
    // Projected only for the failure message; the expectation rests on the count.
    camera.project(c.at, w, h, &screen);
    EXPECT_EQ(qw::pickup_notification_count(), c.stays ? 1u : 0u)
        << c.what << " at screen " << screen.x << ", " << screen.y << " of " << w << " x " << h;
  }
  qw::clear_pickup_notifications();

  support::AssertProbe probe;
  qw::PickupRequest unknown;
  unknown.style = calc_hash("no-such-style");
  EXPECT_FALSE(qw::notify_pickup(unknown, "x"));
  EXPECT_TRUE(probe.reported("style"));
  EXPECT_EQ(qw::pickup_notification_count(), 0u);
  // Cuts off the style pushed at the end, leaving the shared table as it was found.
  styles.resize(saved);
}

} // namespace
