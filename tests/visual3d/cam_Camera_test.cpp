/*
 * Pins down how a camera derives its fields of view, axes, cached matrices and frustum. A camera
 * takes its aspect ratio from the window in slot 1 of Core, so a test that depends on the size
 * installs a window before it makes the camera. Setters change the lens or the pose and drop
 * validity flags, and the getters rebuild what was dropped. The tests read those flags and the raw
 * fields directly. Rejected input is checked through an assert probe, which has to exist before
 * the call that reports.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Core/core_Core.h"
#include "Core/core_HandleTable.h"
#include "Platform/window/win_Window.h"
#include "tests/support/support_CoreWindow.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_ExpectNear.h"
#include "visual3d/cam_Camera.h"

namespace {

// A core window reporting whatever size it is given, to reach the unusable sizes.
class CameraSizeWindow final : public CoreWindow {
public:
  // Construction puts the window in Core's slot 1 and destruction empties that slot whoever holds
  // it, so two of these must not overlap in lifetime.
  CameraSizeWindow(int w, int h) : _w(w), _h(h) { Core::instance().set_window(this, 1); }
  ~CameraSizeWindow() override { Core::instance().set_window(nullptr, 1); }
  bool client_size(int* width, int* height) const override
  {
    *width = _w;
    *height = _h;
    // Success is reported even for a zero size, so the camera has to judge the numbers itself.
    return true;
  }
  void set_title(const char*) override {}

private:
  int _w, _h;
};

// Radians per degree, pi / 180 in float precision.
constexpr float CamDeg = 0.017453289f;

struct CacheState {
  bool view, proj, proj_rev, frustum;
};

// Reads the flags and not the getters, because a getter rebuilds its cache and would hide an
// invalidation.
CacheState cache_state(const cam::Camera& c) { return {c._view_valid != 0, c._proj_valid != 0, c._proj_rev_valid != 0, c._frustum_valid != 0}; }

// Calls each getter in its own right: reversed_projection() builds the plain projection on its way
// but leaves _proj_valid unset, so it cannot stand in for projection().
void fill_caches(cam::Camera& c)
{
  c.get_view();
  c.projection();
  c.reversed_projection();
  c.frustum();
}

} // namespace

TEST(Camera, FieldsOfViewFromTheWindow)
{
  support::CoreTestWindow window(1920, 1080, "camera");
  ASSERT_TRUE(window.ok) << win::last_error();
  int w = 0, h = 0;
  Core::instance().window_size(1, &w, &h);
  ASSERT_EQ(w, 1920);
  ASSERT_EQ(h, 1080);

  cam::Camera c;
  // The default is 85 degrees across: 85 x 0.017453289 = 1.4835296. The height follows from the
  // half angle, tan(42.5) x 1080 / 1920 = 0.5154, whose arctangent doubled is about 54.5 degrees.
  EXPECT_NEAR(c._horz_fov, 1.4835296f, 1e-6f);
  EXPECT_NEAR(c._vert_fov / CamDeg, 54.5f, 0.05f);
  EXPECT_NEAR(c._vert_fov, 2.0f * std::atan(std::tan(42.5f * CamDeg) * 0.5625f), 1e-5f);
  EXPECT_EQ(c._near, 1.0f);
  EXPECT_EQ(c._far, 10000.0f);
  EXPECT_EQ(c._dir, (Vector3{0, 0, 1}));

  // A request for exactly 90 degrees is stored as 90.001, while 60 and 120 pass through unchanged.
  // The 1e-7 tolerance is tight enough to see that nudge, which is about 1.7e-5 radians.
  struct Case {
    float deg, horz_deg;
  } cases[] = {{90.0f, 90.001f}, {60.0f, 60.0f}, {120.0f, 120.0f}};
  for (const Case& k : cases) {
    c.set_horz_fov(k.deg);
    EXPECT_NEAR(c._horz_fov, k.horz_deg * CamDeg, 1e-7f) << k.deg;
    EXPECT_NEAR(c._vert_fov, 2.0f * std::atan(std::tan(c._horz_fov / 2) * 1080.0f / 1920.0f), 1e-6f) << k.deg;
  }
  // set_fov() gives both angles the same value and ignores the window's aspect ratio.
  c.set_fov(45.0f);
  EXPECT_EQ(c._horz_fov, 45.0f * CamDeg);
  EXPECT_EQ(c._vert_fov, 45.0f * CamDeg);

  support::AssertProbe probe;
  // An angle of zero is reported and dropped, so the 45 degrees set before must survive.
  c.set_horz_fov(0.0f);
  EXPECT_TRUE(probe.reported("horz_fov_deg > Mathf::Epsilon"));
  EXPECT_EQ(c._horz_fov, 45.0f * CamDeg);
}

TEST(Camera, UnusableWindowSizes)
{
  {
    // A width of zero gives no usable aspect ratio. The block ends this window's life before the
    // next one takes the slot.
    CameraSizeWindow window(0, 1080);
    cam::Camera c;
    EXPECT_NEAR(c._horz_fov, 1.0471973f, 1e-7f); // both 60 degrees
    EXPECT_NEAR(c._vert_fov, 1.0471973f, 1e-7f);
    // With an unusable window the request for 70 degrees has no effect and the fallback of 60
    // stays.
    c.set_horz_fov(70.0f);
    EXPECT_NEAR(c._horz_fov, 1.0471973f, 1e-7f);
  }
  // A 200:1 shape is refused as well. Taken at face value, 85 degrees across would leave only
  // about half a degree of height.
  CameraSizeWindow window(20000, 100);
  cam::Camera c;
  EXPECT_NEAR(c._vert_fov, 1.0471973f, 1e-7f);
}

TEST(Camera, EntersTheHandleTable)
{
  // Declared outside the block so that the handle outlives the camera and can be looked up once it
  // is stale.
  uint32_t h;
  {
    cam::Camera c;
    h = c.handle();
    ASSERT_NE(h, 0u);
    EXPECT_EQ(HandleTable::global().get(h), &c);
  }
  EXPECT_EQ(HandleTable::global().get(h), nullptr);
}

TEST(Camera, TurnsAndLooks)
{
  // Expected axes after one act on a fresh camera, which looks along +z with +y up. Positive yaw
  // turns towards +x, positive pitch looks down, and right is up cross dir in each row. Looking
  // straight up or down leaves +y useless as a reference, so up becomes -z or +z and right stays
  // +x. In the two-argument look_at the up hint comes first and the target second.
  struct Case {
    const char* what;
    void (*act)(cam::Camera&);
    Vector3 dir, up, right;
  } cases[] = {
      {"yaw(pi/2)", [](cam::Camera& c) { c.yaw(1.5707964f); }, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
      {"pitch(pi/2)", [](cam::Camera& c) { c.pitch(1.5707964f); }, {0, -1, 0}, {0, 0, 1}, {1, 0, 0}},
      {"roll(pi/2)", [](cam::Camera& c) { c.roll(1.5707964f); }, {0, 0, 1}, {-1, 0, 0}, {0, 1, 0}},
      {"look_at above", [](cam::Camera& c) { c.look_at(Vector3{0, 10, 0}); }, {0, 1, 0}, {0, 0, -1}, {1, 0, 0}},
      {"look_at below", [](cam::Camera& c) { c.look_at(Vector3{0, -10, 0}); }, {0, -1, 0}, {0, 0, 1}, {1, 0, 0}},
      {"look_at +x", [](cam::Camera& c) { c.look_at(Vector3{5, 0, 0}); }, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
      {"look_at hint", [](cam::Camera& c) { c.look_at(Vector3{0, 1, 0}, Vector3{-3, 0, 0}); }, {-1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    cam::Camera c;
    k.act(c);
    support::expect_near(c._dir, k.dir, 1e-6f);
    support::expect_near(c._up, k.up, 1e-6f);
    support::expect_near(c._right, k.right, 1e-6f);
  }

  cam::Camera c;
  c.set_position(Vector3{1, 2, 3});
  // The offset to the target is (3, 4, 0), of length 5, hence the direction (0.6, 0.8, 0).
  c.look_at(Vector3{4, 6, 3});
  support::expect_near(c._dir, Vector3{0.6f, 0.8f, 0}, 1e-6f);
  EXPECT_NEAR(c._up.dot(c._dir), 0.0f, 1e-6f);
  EXPECT_GT(c._up.y, 0.0f);
  support::expect_near(c._right, c._up.cross(c._dir), 1e-6f);

  support::AssertProbe probe;
  c.look_at(Vector3{1, 2, 3}); // its own position: reported, unchanged
  c.look_at(Vector3{0, 1, 0}, Vector3{1, 2, 3});
  EXPECT_EQ(probe.count(), 2u);
  EXPECT_TRUE(probe.reported("pos != _pos"));
  support::expect_near(c._dir, Vector3{0.6f, 0.8f, 0}, 1e-6f);
  // A zero-length axis rejects the whole call: the position (9, 9, 9) passed with it must not be
  // stored either.
  c.set_axes(Vector3{0, 0, 0}, Vector3{0, 1, 0}, Vector3{1, 0, 0}, Vector3{9, 9, 9});
  EXPECT_TRUE(probe.reported("Mathf::abs(len) > 0.0f"));
  EXPECT_EQ(c._pos, (Vector3{1, 2, 3}));
  // Axes of length 5, 2 and 3 are accepted and normalised, and this time the position is taken.
  c.set_axes(Vector3{0, 0, 5}, Vector3{0, 2, 0}, Vector3{3, 0, 0}, Vector3{9, 9, 9});
  EXPECT_EQ(c._dir, (Vector3{0, 0, 1}));
  EXPECT_EQ(c._right, (Vector3{1, 0, 0}));
  EXPECT_EQ(c._pos, (Vector3{9, 9, 9}));
}

TEST(Camera, OrientationRoundTripIsTheConjugate)
{
  cam::Camera c;
  Quaternion q = Quaternion::from_axis_angle(Vector3{0, 1, 0}, 0.8f);
  c.set_orientation(q, Vector3{1, 2, 3});
  Quaternion back = c.get_orientation();
  Quaternion conj = q.conjugate();
  // q and -q are the same rotation, so only the size of the dot product counts.
  EXPECT_NEAR(std::fabs(back.dot(conj)), 1.0f, 1e-6f);
  EXPECT_EQ(c._pos, (Vector3{1, 2, 3}));
  // Rows of q's matrix: the forward axis turns the other way from q's image of +Z.
  EXPECT_NEAR(c._dir.x, -std::sin(0.8f), 1e-6f);
}

TEST(Camera, EachSetterInvalidatesItsRow)
{
  // The flags read view, proj, proj_rev, frustum. A change of pose drops the view and the frustum,
  // a change of lens drops both projections and the frustum, and reading the orientation drops
  // nothing. The frustum depends on both sides, so each setter here clears it.
  struct Case {
    const char* what;
    void (*act)(cam::Camera&);
    CacheState after;
  } cases[] = {
      {"set_position", [](cam::Camera& c) { c.set_position(Vector3{1, 0, 0}); }, {false, true, true, false}},
      {"move_forward", [](cam::Camera& c) { c.move_forward(2); }, {false, true, true, false}},
      {"move_right", [](cam::Camera& c) { c.move_right(2); }, {false, true, true, false}},
      {"move_up", [](cam::Camera& c) { c.move_up(2); }, {false, true, true, false}},
      {"yaw", [](cam::Camera& c) { c.yaw(0.1f); }, {false, true, true, false}},
      {"pitch", [](cam::Camera& c) { c.pitch(0.1f); }, {false, true, true, false}},
      {"roll", [](cam::Camera& c) { c.roll(0.1f); }, {false, true, true, false}},
      {"look_at", [](cam::Camera& c) { c.look_at(Vector3{3, 3, 3}); }, {false, true, true, false}},
      {"look_at hint", [](cam::Camera& c) { c.look_at(Vector3{0, 1, 0}, Vector3{3, 3, 3}); }, {false, true, true, false}},
      {"set_axes", [](cam::Camera& c) { c.set_axes(Vector3{0, 0, 1}, Vector3{0, 1, 0}, Vector3{1, 0, 0}, Vector3{}); }, {false, true, true, false}},
      {"set_orientation", [](cam::Camera& c) { c.set_orientation(Quaternion(), Vector3{}); }, {false, true, true, false}},
      {"set_fov", [](cam::Camera& c) { c.set_fov(50); }, {true, false, false, false}},
      {"set_horz_fov", [](cam::Camera& c) { c.set_horz_fov(50); }, {true, false, false, false}},
      {"set_clip_planes", [](cam::Camera& c) { c.set_clip_planes(0.5f, 500); }, {true, false, false, false}},
      {"get_orientation", [](cam::Camera& c) { c.get_orientation(); }, {true, true, true, true}},
  };
  // The size must be usable, or set_horz_fov() would leave the lens alone and its row would prove
  // nothing.
  CameraSizeWindow window(800, 600);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    cam::Camera c;
    fill_caches(c);
    k.act(c);
    CacheState s = cache_state(c);
    EXPECT_EQ(s.view, k.after.view);
    EXPECT_EQ(s.proj, k.after.proj);
    EXPECT_EQ(s.proj_rev, k.after.proj_rev);
    EXPECT_EQ(s.frustum, k.after.frustum);
  }
}

TEST(Camera, ViewProjectionAndProjecting)
{
  CameraSizeWindow window(1920, 1080);
  cam::Camera c;
  c.set_position(Vector3{5, 1, -2});
  c.yaw(0.6f);
  c.pitch(-0.2f);
  const Matrix4& v = c.get_view();
  // In view space the camera sits at the origin, with its direction on +z and its right on +x.
  support::expect_near(v.transform_point(c._pos), Vector3{0, 0, 0}, 1e-5f);
  support::expect_near(v.transform_point(c._pos + c._dir * 3.0f), Vector3{0, 0, 3}, 1e-5f);
  support::expect_near(v.transform_point(c._pos + c._right), Vector3{1, 0, 0}, 1e-5f);

  // The near plane is at 1 by default and counts as in front, while 0.5 does not. The pixel is
  // written even when project() returns false, so the rejected rows still expect the centre of the
  // viewport.
  struct Case {
    const char* what;
    Vector3 offset; // along (right, up, dir)
    bool in_front;
    float x, y;
  } cases[] = {
      {"centre", {0, 0, 10}, true, 960, 540},
      {"behind", {0, 0, -10}, false, 960, 540},
      {"on the near plane", {0, 0, 1}, true, 960, 540},
      {"inside the near plane", {0, 0, 0.5f}, false, 960, 540},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Vector3 p = c._pos + c._right * k.offset.x + c._up * k.offset.y + c._dir * k.offset.z;
    Vector2 px;
    EXPECT_EQ(c.project(p, 1920, 1080, &px), k.in_front);
    EXPECT_NEAR(px.x, k.x, 1e-2f);
    EXPECT_NEAR(px.y, k.y, 1e-2f);
  }

  // At the edge of the horizontal field of view a point lands on the viewport's edge; up is up.
  float t = std::tan(c._horz_fov / 2);
  // At depth 10 the side of the view lies 10 x tan(half the angle) from the axis, which maps to x
  // = 1920. The upper edge maps to y = 0, so pixel rows count downwards.
  Vector2 px;
  EXPECT_TRUE(c.project_to_window(c._pos + c._dir * 10.0f + c._right * (10.0f * t), &px));
  EXPECT_NEAR(px.x, 1920.0f, 0.1f);
  float tv = std::tan(c._vert_fov / 2);
  EXPECT_TRUE(c.project(c._pos + c._dir * 10.0f + c._up * (10.0f * tv), 1920, 1080, &px));
  EXPECT_NEAR(px.y, 0.0f, 0.1f);
}

TEST(Camera, ProjectionDepths)
{
  CameraSizeWindow window(1280, 720);
  cam::Camera c;
  c.set_clip_planes(2.0f, 500.0f);
  // Depth of a point on the view axis: x and y are zero, so only the last two columns of rows 2
  // and 3 matter, followed by the division by w.
  auto depth = [](const Matrix4& p, float z) {
    float cz = p(2, 2) * z + p(2, 3);
    float cw = p(3, 2) * z + p(3, 3);
    return cz / cw;
  };
  const Matrix4& rev = c.reversed_projection();
  EXPECT_TRUE(c._proj_rev_valid);
  EXPECT_FALSE(c._proj_valid); // the plain projection was built on the way but not marked
  // Reversed depth runs from 1 at the near plane to 0 at the far plane, and the plain projection
  // below runs the other way.
  EXPECT_NEAR(depth(rev, 2.0f), 1.0f, 1e-6f);
  EXPECT_NEAR(depth(rev, 500.0f), 0.0f, 1e-6f);
  EXPECT_GT(depth(rev, 10.0f), depth(rev, 100.0f));
  const Matrix4& p = c.projection();
  EXPECT_NEAR(depth(p, 2.0f), 0.0f, 1e-6f);
  EXPECT_NEAR(depth(p, 500.0f), 1.0f, 1e-6f);
  EXPECT_NEAR(p(0, 0), 1.0f / std::tan(c._horz_fov / 2), 1e-5f);
  EXPECT_NEAR(p(1, 1), 1.0f / std::tan(c._vert_fov / 2), 1e-5f);

  c.set_clip_planes(3.0f, 3.0f); // no depth range: a tiny one stands in, nothing divides by zero
  Matrix4 flat;
  c.build_projection(&flat);
  for (float e : flat.m) EXPECT_TRUE(std::isfinite(e));

  const Frustum& f = c.frustum();
  EXPECT_TRUE(f.valid());
  c.set_clip_planes(1.0f, 100.0f);
  Sphere ahead{Vector3{0, 0, 50}, 1.0f, 1.0f};
  Sphere behind{Vector3{0, 0, -50}, 1.0f, 1.0f};
  // The clip planes have just changed, so frustum() is asked again to get planes for 1 to 100.
  // Depth 50 lies well within them and -50 is behind the camera.
  EXPECT_EQ(c.frustum().test_sphere(ahead), Frustum::Inside);
  EXPECT_EQ(c.frustum().test_sphere(behind), Frustum::Outside);
}
