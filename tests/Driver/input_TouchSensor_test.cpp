/*
 * Pushes SDL finger and sensor events through the real event queue and the shell's window
 * procedure, then checks what the touch panel and the motion sensor make of them. Panel results
 * are seen twice: as text events in the recorder and as points polled from the panel. The sensor
 * hears nothing through listeners: a reading is stored in the shared tilt source, and update()
 * must be called before the angles and rotation show it. The helpers pump the queue themselves, so
 * a result can be checked on the line after the push.
 */
#include "Driver/input_MotionSensor.h"
#include "Driver/input_TouchPanel.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "tests/Driver/input_TestWindow.h"

namespace {

using input_test::Events;

class TouchPanelTest : public input_test::InputWindow {
protected:
  void SetUp() override
  {
    // The base resets the digitizer override to -1, so it has to run before the flags below are
    // set, and initialize() after both because its answer depends on those flags.
    InputWindow::SetUp();
    inp::override_digitizer_flags(inp::DigitizerIntegratedTouch | inp::DigitizerReady);
    ASSERT_TRUE(panel.initialize());
    panel.listeners().add_listener(&rec);
  }
  void TearDown() override
  {
    // The panel lets go of the recorder and of its registration while the window still exists; the
    // base then destroys the window.
    panel.listeners().remove_listener(&rec);
    panel.unregister();
    InputWindow::TearDown();
  }
  // The first finger takes small id 0, so its point id is 100000, the next 100001, ...
  static std::string id(uint32_t n) { return std::to_string(TouchPanel::IdBase + n); }
  TouchPanel panel;
};

TEST_F(TouchPanelTest, ATapGoesDownAndUpAndFreesItsPoint)
{
  // SDL's finger ids are 64-bit; the points get small ones.
  const int64_t big = int64_t(0x7FFFFFFF12345678ll);
  finger(SDL_FINGERDOWN, big, 0.25f, 0.5f);
  TouchPanel::Point p;
  ASSERT_TRUE(panel.find_point(TouchPanel::IdBase, &p));
  EXPECT_FLOAT_EQ(p.x, 0.25f);
  EXPECT_FLOAT_EQ(p.y, 0.5f);
  EXPECT_EQ(p.reserved, 0u);
  finger(SDL_FINGERUP, big, 0.25f, 0.5f);
  EXPECT_EQ(rec.take(), (Events{"tdown " + id(0), "tup " + id(0)}));
  EXPECT_FALSE(panel.find_point(TouchPanel::IdBase, &p));
  EXPECT_EQ(panel.get_points(6, &p), 0u);
}

TEST_F(TouchPanelTest, ADragMovesByFractionsOfTheClientArea)
{
  finger(SDL_FINGERDOWN, 1, 0.0f, 0.5f);
  // The steps are 0.125, 0.125 and 0.25 of the width, 0.5 in total. The check below allows one
  // pixel of rounding, 1/320.
  for (float x : {0.125f, 0.25f, 0.5f}) finger(SDL_FINGERMOTION, 1, x, 0.5f);
  float sum = 0;
  for (const std::string& e : rec.take()) {
    float dx = 0, dy = 0;
    unsigned idn = 0;
    // A "tdown" line fails to match and yields 0 fields, so just the moves are summed.
    if (std::sscanf(e.c_str(), "tmove %u %f %f", &idn, &dx, &dy) == 3) {
      sum += dx;
      EXPECT_EQ(dy, 0.0f);
    }
  }
  EXPECT_NEAR(sum, 0.5f, 1.0f / float(Width));
  finger(SDL_FINGERUP, 1, 0.5f, 0.5f);
}

TEST_F(TouchPanelTest, PointsBeyondSixAreNotTracked)
{
  // Seven downs and one move make the eight events expected below. The seventh finger is announced
  // but gets no slot, so its move has no earlier position to measure from and reports 0 0.
  for (int64_t f = 0; f < 7; ++f) finger(SDL_FINGERDOWN, 100 + f, 0.1f * float(f), 0.1f);
  finger(SDL_FINGERMOTION, 106, 0.9f, 0.9f);
  finger(SDL_FINGERUP, 106, 0.9f, 0.9f);
  Events events = rec.take();
  ASSERT_EQ(events.size(), 8u);
  EXPECT_EQ(events[6], "tdown " + id(6));
  EXPECT_EQ(events[7], "tmove " + id(6) + " 0 0");  // no up: it was never tracked
  TouchPanel::Point p;
  EXPECT_FALSE(panel.find_point(TouchPanel::IdBase + 6, &p));
  TouchPanel::Point points[6];
  EXPECT_EQ(panel.get_points(6, points), 6u);
  EXPECT_EQ(panel.get_points(0, points), 0u);
  // Two of three: the first two used slots.
  for (int64_t f = 0; f < 3; ++f) finger(SDL_FINGERUP, 100 + f, 0, 0);
  // Drops the three ups, which are not checked here.
  rec.take();
  EXPECT_EQ(panel.get_points(2, points), 2u);
  EXPECT_EQ(points[0].id, int32_t(TouchPanel::IdBase + 3));
  EXPECT_EQ(points[1].id, int32_t(TouchPanel::IdBase + 4));
  for (int64_t f = 3; f < 6; ++f) finger(SDL_FINGERUP, 100 + f, 0, 0);
}

TEST_F(TouchPanelTest, BatchesAreCutAtSixteenAndNeedAClientArea)
{
  // Same layout as a TouchBatch, a count followed by its inputs, but with room for 40.
  struct Batch {
    uint32_t count;
    inp::TouchInput inputs[40];
  } big{};
  big.count = 40;
  for (uint32_t i = 0; i < 40; ++i) big.inputs[i] = {i, 10, 10, inp::TouchMove};
  win::Msg m;
  m.type = win::MsgType::Touch;
  m.touch = reinterpret_cast<const inp::TouchBatch*>(&big);
  send(m);
  // A move of an untracked id still gives one event, so the number of events is the number of
  // inputs handled.
  EXPECT_EQ(rec.take().size(), inp::MaxTouchInputs);

  struct NoArea : CoreWindow {
    bool client_size(int* w, int* h) const override { return *w = 0, *h = 0, true; }
    void set_title(const char*) override {}
  } none;
  // The finger still arrives through the shell's window, but positions are scaled by the core's
  // window 0, whose area is now 0 by 0.
  Core::instance().set_window(&none, 0);
  finger(SDL_FINGERDOWN, 1, 0.5f, 0.5f);
  EXPECT_EQ(rec.take(), Events{});
  // The core must not keep a pointer to a local that is about to go out of scope.
  Core::instance().set_window(&shell.core_window, 0);
}

TEST_F(TouchPanelTest, MachinesWithoutATouchPanel)
{
  struct Case {
    uint32_t flags;
    bool ok;
    const char* note;
  };
  const Case cases[] = {
      {0, false, "system doesn't have touch-panel\n"},
      {inp::DigitizerIntegratedPen | inp::DigitizerReady, false, "no touch detected (probably a tablet/pen)\n"},
      {inp::DigitizerExternalTouch, true, nullptr},
      {inp::DigitizerIntegratedTouch | inp::DigitizerReady, true, "digitizer ready for input\n"},
  };
  for (const Case& c : cases) {
    TouchPanel other;
    inp::override_digitizer_flags(c.flags);
    log.clear();
    EXPECT_EQ(other.initialize(), c.ok) << c.flags;
    // A null note stands for a panel that works without the ready flag, where the ready message
    // must stay out of the log.
    if (c.note) EXPECT_TRUE(log.contains(LogLevel::Note, "TouchPanel", c.note)) << c.flags;
    else EXPECT_FALSE(log.contains("digitizer ready")) << c.flags;
  }
}

class MotionSensorTest : public input_test::InputWindow {
protected:
  // Sends an acceleration either as a standalone sensor's event or as a controller's, which also
  // names the kind of sensor.
  void reading(uint32_t type, float x, float y, float z)
  {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_SENSORUPDATE) {
      e.sensor.which = 42;
      e.sensor.data[0] = x, e.sensor.data[1] = y, e.sensor.data[2] = z;
    } else {
      e.csensor.sensor = SDL_SENSOR_ACCEL;
      e.csensor.data[0] = x, e.csensor.data[1] = y, e.csensor.data[2] = z;
    }
    push(e);
    pump();
  }
  MotionSensor sensor{&inp::sdl_tilt()};
};

TEST_F(MotionSensorTest, GravityGivesTheTiltAndTheReferenceTakesItAway)
{
  constexpr float Pi = 3.14159265f;
  struct Case {
    uint32_t type;
    float ax, ay, az;
    float angles[3];  // Y tilt - 180, X tilt - 180, 180 - Z tilt
  };
  const Case cases[] = {
      {SDL_SENSORUPDATE, 0, -9.81f, 0, {-180, -270, 180}},            // standing on its lower edge
      {SDL_SENSORUPDATE, 0, 0, 9.81f, {-180, -180, 180}},             // lying flat
      {SDL_CONTROLLERSENSORUPDATE, -9.81f, 0, 0, {-90, -180, 180}},   // on its left edge
  };
  for (const Case& c : cases) {
    reading(c.type, c.ax, c.ay, c.az);
    // Clears the reference the previous case left, which would otherwise be subtracted from this
    // rotation.
    sensor.set_reference(std::array<float, 3>{0, 0, 0}.data());
    sensor.update();
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(sensor.angles()[i], c.angles[i], 1e-3f) << i;
      EXPECT_NEAR(sensor.rotation()[i], c.angles[i] * Pi / 180.0f, 1e-4f) << i;
    }
    sensor.take_current_as_reference();
    // The new reference shows in rotation() after another update.
    sensor.update();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(sensor.rotation()[i], 0.0f, 1e-6f);
  }
}

TEST_F(MotionSensorTest, NoReadingChangesNothing)
{
  inp::SdlTilt silent;  // has heard nothing
  MotionSensor other(&silent);
  reading(SDL_SENSORUPDATE, 0, -9.81f, 0);
  other.update();
  // The reading went to the shared source, not to this one. Had it arrived, the angle would be
  // 180, as in the first case above.
  EXPECT_EQ(other.angles()[2], 0.0f);
  sensor.update();
  const float before = sensor.rotation()[1];
  // A gyroscope's reading (or free fall) is no tilt.
  SDL_Event e{};
  e.type = SDL_CONTROLLERSENSORUPDATE;
  e.csensor.sensor = SDL_SENSOR_GYRO;
  e.csensor.data[0] = 5;
  push(e);
  pump();
  sensor.update();
  EXPECT_EQ(sensor.rotation()[1], before);
  // A zero vector has no direction, so the last tilt stays.
  reading(SDL_SENSORUPDATE, 0, 0, 0);
  sensor.update();
  EXPECT_EQ(sensor.rotation()[1], before);
}

} // namespace
