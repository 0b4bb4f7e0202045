/*
 * Checks a curve made of linear, Bezier and polyline parts laid end to end and addressed by the
 * length travelled from the start. Evaluation, tangents and projection are compared with closed
 * forms or with dense sampling of the same shape. CurveWriter writes the stream by hand, which
 * gives the load tests polyline records and damaged data, while the save test sends a built curve
 * through a stream and back. Out-parameters often start at -5, a value no query is expected to
 * return, so one left unwritten is noticed.
 */
#include "Core/core_Curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <random>
#include <vector>

#include "Core/io_MemStream.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_ExpectNear.h"

namespace {

using support::expect_near;

// Writes part records field by field, as the tools that make curve records do.
struct CurveWriter {
  OutMemStream out;
  // The part count is written ahead of the records and never checked against them, so a test can
  // announce more parts than it writes.
  explicit CurveWriter(uint32_t parts, uint32_t signature = Curve::Signature)
  {
    out.write_uint32(signature);
    out.write_uint32(parts);
  }
  // Writes 28 bytes ahead of the elements: user, kind, one vector, one float and the element
  // count. The caller must then write exactly n elements for the record to be whole.
  void head(uint32_t user, uint32_t kind, const Vector3& c, float r, uint32_t n)
  {
    out.write_uint32(user);
    out.write_uint32(kind);
    vec(c);
    out.write_float(r);
    out.write_uint32(n);
  }
  void vec(const Vector3& v)
  {
    out.write_float(v.x);
    out.write_float(v.y);
    out.write_float(v.z);
  }
  // Each element is 16 bytes, a point and the length from the start of the part up to it. Points
  // at x = 0, 1 and 2 store the lengths 0, 1 and 2.
  void linear(uint32_t user, const std::vector<Vector3>& pts)
  {
    head(user, Curve::KindLinear, Vector3(), 1000, uint32_t(pts.size()));
    float len = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
      if (i) len += (pts[i] - pts[i - 1]).length();
      vec(pts[i]);
      out.write_float(len);
    }
  }
  // Knots with tangents and curvature vectors given; lengths cumulative along the chords.
  void polyline(uint32_t user, const std::vector<Curve::PolylineKnot>& knots)
  {
    head(user, Curve::KindPolyline, Vector3(), 1000, uint32_t(knots.size()));
    // The length is summed up here and the one inside the knot is not used, so callers can leave
    // it 0.
    float len = 0;
    for (size_t i = 0; i < knots.size(); ++i) {
      if (i) len += (knots[i].p - knots[i - 1].p).length();
      vec(knots[i].p);
      vec(knots[i].curvature);
      vec(knots[i].tangent);
      out.write_float(len);
    }
  }
  InMemStream stream() const { return InMemStream(out.data(), out.size()); }
};

// The part is built in mem::alloc memory and no test frees it: once passed to add_part it is left
// to the curve. A part on the stack must not be added this way.
Curve::BezierPart* make_bezier(const std::vector<Vector3>& pts)
{
  auto* p = new (mem::alloc(sizeof(Curve::BezierPart))) Curve::BezierPart();
  p->set(pts.data(), uint32_t(pts.size()));
  return p;
}

// Evaluates the Bernstein form straight from the control points, as a reference that does not use
// the part's own coefficients. At u = 0.5 the weights are 1/8, 3/8, 3/8 and 1/8.
Vector3 bezier_at(const Vector3* c, float u) // control points P0..P3
{
  float v = 1 - u;
  return c[0] * (v * v * v) + c[1] * (3 * v * v * u) + c[2] * (3 * v * u * u) + c[3] * (u * u * u);
}

TEST(Curve, LinearEvaluationWrapsAroundTheLength)
{
  Curve c;
  Vector3 pts[] = {{0, 0, 0}, {10, 0, 0}};
  ASSERT_EQ(c.add_linear(pts, 2), 0);
  EXPECT_EQ(c.length(), 10.0f);
  // Positions wrap by the length 10: 12 becomes 2 and -1 becomes 9. Floats near 1e9 are 64 apart,
  // so 1e9 + 128 is stored exactly; 1e9 is a multiple of 10, and 128 leaves 8.
  struct Case {
    float pos;
    Vector3 want;
  } cases[] = {{4, {4, 0, 0}}, {12, {2, 0, 0}}, {-1, {9, 0, 0}}, {10, {10, 0, 0}}, {0, {0, 0, 0}},
               {-10, {0, 0, 0}}, {20, {10, 0, 0}}, {1e9f, {10, 0, 0}}, {1e9f + 128, {8, 0, 0}}};
  // (multiples of the length end at the length, as repeated subtraction leaves them)
  for (const Case& k : cases) {
    Vector3 out;
    int32_t part = -5;
    c.eval(&out, k.pos, 0, &part);
    expect_near(out, k.want, 1e-4f);
    EXPECT_EQ(part, 0) << k.pos;
  }
  Vector3 out;
  int32_t seg = -5;
  float u = -5;
  c.eval(&out, 4, 0, nullptr, &seg, &u);
  EXPECT_EQ(seg, 0);
  // u is the fraction of the segment: 4 of 10.
  EXPECT_NEAR(u, 0.4f, 1e-6f);
  c.tangent(&out, 3);
  expect_near(out, Vector3(1, 0, 0), 0);
  // Positions of any size end: 1e30 is far beyond what subtracting the length can change.
  c.eval(&out, 1e30f);
  EXPECT_TRUE(std::isfinite(out.x));
}

TEST(Curve, PolylineOfManyPointsAgainstArcLength)
{
  // A unit-radius circle quarter as a fine polyline: positions are arc lengths along the chords.
  std::vector<Vector3> pts;
  // One-degree chords fall short of the arc by about 2.2e-7 each, or 2e-5 over the whole quarter,
  // which is inside the 1e-4 allowed below.
  for (int i = 0; i <= 90; ++i) {
    float a = Mathf::deg2rad(float(i));
    pts.push_back(Vector3(std::cos(a), std::sin(a), 0));
  }
  Curve c;
  c.add_linear(pts.data(), uint32_t(pts.size()));
  double chords = 0;
  for (size_t i = 1; i < pts.size(); ++i) chords += (pts[i] - pts[i - 1]).length();
  EXPECT_NEAR(c.length(), chords, 1e-5);
  EXPECT_NEAR(c.length(), 3.14159265f / 2, 1e-4f);
  for (int k = 1; k < 20; ++k) {
    float s = c.length() * k / 20;
    Vector3 p, t;
    c.eval(&p, s);
    c.tangent(&t, s);
    float a = s; // arc length on the unit circle is the angle
    expect_near(p, Vector3(std::cos(a), std::sin(a), 0), 2e-4f);
    // A chord's direction is off from the circle's tangent by up to half a degree, about 0.0087,
    // hence the wide tolerance.
    expect_near(t, Vector3(-std::sin(a), std::cos(a), 0), 0.01f);
    // Projection finds the point back.
    float back = c.project_point(p + Vector3(0, 0, 0.5f), 10, 1);
    // The query point was lifted at right angles to the plane of the curve, which leaves the
    // nearest position where it was.
    EXPECT_NEAR(back, s, 1e-3f);
  }
}

TEST(Curve, ProjectionAndItsDistanceLimit)
{
  Curve c;
  Vector3 pts[] = {{0, 0, 0}, {10, 0, 0}};
  c.add_linear(pts, 2);
  int32_t part = -5, seg = -5;
  float u = -5;
  EXPECT_NEAR(c.project_point(Vector3(3, 5, 0), 10, 1, 0, &part, &seg, &u), 3.0f, 1e-6f);
  EXPECT_EQ(part, 0);
  EXPECT_EQ(seg, 0);
  EXPECT_NEAR(u, 0.3f, 1e-6f);
  // The distance is 5 and the limit 4. The nearest position still comes back, but part, segment
  // and u are all -1, so a caller must judge a hit by the part and not by the returned position.
  EXPECT_NEAR(c.project_point(Vector3(3, 5, 0), 4, 1, 0, &part, &seg, &u), 3.0f, 1e-6f);
  EXPECT_EQ(part, -1);
  EXPECT_EQ(seg, -1);
  EXPECT_EQ(u, -1.0f);
  // Out of every part's reach: 0 and part -1.
  EXPECT_EQ(c.project_point(Vector3(500, 0, 0), 1, 1, 0, &part), 0.0f);
  EXPECT_EQ(part, -1);

  // Random polylines against brute-force closest points.
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> d(-10, 10);
  for (int t = 0; t < 30; ++t) {
    // Two to nine points; two are the fewest that form a segment.
    std::vector<Vector3> p(2 + rng() % 8);
    for (Vector3& v : p) v = Vector3(d(rng), d(rng), d(rng));
    Curve k;
    k.add_linear(p.data(), uint32_t(p.size()));
    for (int i = 0; i < 20; ++i) {
      Vector3 q(d(rng), d(rng), d(rng));
      float pos = k.project_point(q, 1000, 1, 0, &part);
      ASSERT_EQ(part, 0);
      Vector3 on;
      k.eval(&on, pos);
      float best = 1e30f;
      for (int s = 0; s <= 20000; ++s) {
        Vector3 x;
        k.eval(&x, k.length() * s / 20000);
        best = std::min(best, (x - q).length());
      }
      // Checked from one side only, since the projection may land closer than the best of the
      // samples.
      EXPECT_LE((on - q).length(), best + 1e-3f);
    }
  }
}

TEST(Curve, BezierLengthEvaluationAndProjection)
{
  Curve c;
  ASSERT_EQ(c.add_part(make_bezier({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}), Curve::KindBezier), 0);
  EXPECT_NEAR(c.length(), 3.0f, 1e-6f); // the quadrature is exact for a straight, even segment
  Vector3 out;
  c.eval(&out, 1.5f);
  expect_near(out, Vector3(1.5f, 0, 0), 1e-6f);
  c.tangent(&out, 0.7f);
  expect_near(out, Vector3(1, 0, 0), 1e-6f);
  EXPECT_NEAR(c.entry(0).part->sphere.radius, 1.5f, 1e-6f);

  // The fixed seed repeats the same curves on each run, so a failure can be followed up.
  std::mt19937 rng(19);
  std::uniform_real_distribution<float> d(-5, 5);
  for (int t = 0; t < 40; ++t) {
    std::vector<Vector3> cp(7); // two segments sharing P3
    cp[0] = Vector3(d(rng), d(rng), d(rng));
    // Each step in x is 3 plus at most 2 either way, so it lies between 1 and 5. The curve always
    // moves forward and cannot fold back or stop.
    for (size_t i = 1; i < cp.size(); ++i) cp[i] = cp[i - 1] + Vector3(3, 0, 0) + Vector3(d(rng), d(rng), d(rng)) * 0.4f;
    auto* part = make_bezier(cp);
    // Lengths against a fine numeric integration of the control polygon's curve.
    for (uint32_t s = 0; s < 2; ++s) {
      double len = 0;
      Vector3 prev = bezier_at(&cp[3 * s], 0);
      for (int k = 1; k <= 20000; ++k) {
        Vector3 x = bezier_at(&cp[3 * s], k / 20000.0f);
        len += (x - prev).length();
        prev = x;
      }
      // Segment lengths are stored cumulatively, so the previous entry is subtracted to get the
      // length of this one.
      float seg_len = part->segments()[s].length - (s ? part->segments()[s - 1].length : 0.0f);
      // One percent is allowed because the quadrature only approximates the length of a bent
      // segment.
      EXPECT_NEAR(seg_len, len, len * 0.01);
    }
    // B(u) of the segment coefficients is the curve of the control points.
    for (float u : {0.0f, 0.25f, 0.5f, 1.0f}) {
      Vector3 p;
      part->point_on_segment(&p, 1, u);
      expect_near(p, bezier_at(&cp[3], u), 1e-4f);
    }
    Curve k;
    // From here the curve holds the part; the pointer is still used below, which is fine as long
    // as k lives.
    k.add_part(part, Curve::KindBezier);
    // Ends of the part at the ends of the length.
    Vector3 p;
    k.eval(&p, 0);
    expect_near(p, cp[0], 1e-4f);
    k.eval(&p, k.length());
    expect_near(p, cp[6], 1e-4f);
    // Projection lands within the refinement step of the brute-force closest point.
    for (int i = 0; i < 10; ++i) {
      Vector3 q = cp[3] + Vector3(d(rng), d(rng), d(rng));
      int32_t pi = -5;
      float pos = k.project_point(q, 1000, 4, 0, &pi);
      ASSERT_EQ(pi, 0);
      float best = 1e30f;
      for (uint32_t s = 0; s < 2; ++s)
        for (int j = 0; j <= 4000; ++j) best = std::min(best, (bezier_at(&cp[3 * s], j / 4000.0f) - q).length());
      float dsq;
      int32_t seg;
      float u;
      // Asks the part directly with the same refinement, to get the squared distance that
      // project_point does not return.
      part->project(q, 4, &dsq, &seg, &u);
      EXPECT_LE(std::sqrt(dsq), best + 0.05f);
      Vector3 at;
      part->point_on_segment(&at, uint32_t(seg), u);
      // The reported distance has to belong to the reported segment and u, not to some
      // neighbouring sample.
      EXPECT_NEAR((at - q).length_sq(), dsq, 1e-3f);
      EXPECT_GE(pos, 0.0f);
      EXPECT_LE(pos, k.length() + 1e-4f);
    }
  }
  support::AssertProbe probe;
  Curve::BezierPart bad;
  Vector3 five[5] = {};
  // Segments share their end points, so n of them need 3n + 1 points. Five leave a remainder of 2,
  // so the part stays empty.
  bad.set(five, 5);
  EXPECT_TRUE(probe.reported("point_count % 3 == 1"));
  EXPECT_EQ(bad.count(), 0u);
}

TEST(Curve, PolylineTangentsBlendBetweenKnots)
{
  CurveWriter w(1);
  Curve::PolylineKnot k0{{0, 0, 0}, {0, 2, 0}, {1, 0, 0}, 0};
  Curve::PolylineKnot k1{{10, 0, 0}, {0, 4, 0}, {0, 3, 0}, 0}; // tangents need not be unit
  w.polyline(7, {k0, k1});
  InMemStream in = w.stream();
  Curve c;
  ASSERT_TRUE(c.load(&in));
  EXPECT_EQ(c.entry(0).user, 7u);
  EXPECT_EQ(c.entry(0).kind, Curve::KindPolyline);
  Vector3 t;
  c.tangent(&t, 0);
  expect_near(t, Vector3(1, 0, 0), 1e-6f);
  c.tangent(&t, 5);
  // Halfway on the arc between the directions, the stored lengths weighing in: sin(45)/sin(90) each.
  expect_near(t, Vector3(1, 3, 0).normalized(), 1e-5f);
  // Between the knots the blend came out with unit length, but at a knot the stored vector is
  // returned as it is, here 3 long. Code that needs a unit tangent must not assume one.
  c.tangent(&t, 10);
  expect_near(t, Vector3(0, 3, 0), 1e-6f); // the stored vector at the knot
  Vector3 k;
  // Curvature is blended linearly: halfway between 2 and 4 is 3.
  c.entry(0).part->curvature(&k, 5);
  expect_near(k, Vector3(0, 3, 0), 1e-5f);
  Vector3 p;
  c.eval(&p, 2.5f);
  expect_near(p, Vector3(2.5f, 0, 0), 1e-6f);
}

TEST(Curve, EndOfTheCurveStaysOnTheLastPart)
{
  Curve c;
  Vector3 a[] = {{0, 0, 0}, {4, 0, 0}};
  Vector3 b[] = {{4, 0, 0}, {4, 6, 0}};
  c.add_linear(a, 2);
  c.add_linear(b, 2);
  // Start and first run on from the part before: its length of 4 and its 2 points.
  EXPECT_EQ(c.entry(1).start, 4.0f);
  EXPECT_EQ(c.entry(1).first, 2u);
  // Floats just above 10 are about 9.5e-7 apart, so both sums round to the next float after 10.
  // Rounding of this size must not wrap the position round to the start of the curve, whichever
  // part the search begins with.
  for (float pos : {10.0f, 10.0f + 5e-7f, 10.0f + 9e-7f}) {
    float p = pos;
    EXPECT_EQ(c.find_part(&p, 0), 1) << pos;
    EXPECT_EQ(c.find_part(&p, 1), 1) << pos;
    Vector3 out;
    int32_t part;
    c.eval(&out, pos, 1, &part);
    EXPECT_EQ(part, 1);
    expect_near(out, Vector3(4, 6, 0), 1e-5f);
  }
  float p = 4.0f;
  // The second argument is the part where the search starts, not a lower bound: starting at part 1
  // it still finds part 0.
  EXPECT_EQ(c.find_part(&p, 1), 0); // the shared point belongs to the part that ends there
  p = 5.0f;
  EXPECT_EQ(c.find_part(&p, 0), 1);
}

TEST(Curve, LoadRefusesWhatItCannotRead)
{
  support::CaptureLog log;
  {
    CurveWriter w(0, make_tag('C', 'R', 'V', '2'));
    InMemStream in = w.stream();
    Curve c;
    // A part is added first so that the failed load can be seen to empty the curve. The temporary
    // vector lives until the call is over, so its data stays valid for the copy of the points made
    // from it.
    c.add_linear(std::vector<Vector3>{{0, 0, 0}, {1, 0, 0}}.data(), 2);
    EXPECT_FALSE(c.load(&in));
    EXPECT_EQ(c.part_count(), 0u);
  }
  {
    CurveWriter w(0);
    InMemStream in = w.stream();
    Curve c;
    // No parts at all is a valid curve with length 0, not an error.
    EXPECT_TRUE(c.load(&in));
    EXPECT_EQ(c.part_count(), 0u);
    EXPECT_EQ(c.length(), 0.0f);
  }
  {
    // An unknown kind in the middle: its bytes cannot be skipped, so the whole load fails.
    CurveWriter w(3);
    w.linear(1, {{0, 0, 0}, {1, 0, 0}});
    w.head(2, make_tag('S', 'P', 'L', 'N'), Vector3(), 1, 2);
    for (int i = 0; i < 8; ++i) w.out.write_float(1.0f);
    w.linear(3, {{1, 0, 0}, {2, 0, 0}});
    InMemStream in = w.stream();
    Curve c;
    EXPECT_FALSE(c.load(&in));
    // The first record was readable, yet nothing of it stays: a load gives the whole curve or an
    // empty one.
    EXPECT_EQ(c.part_count(), 0u);
    EXPECT_TRUE(log.contains("unknown part type, ignoring...\n"));
  }
  {
    // Cut short in the elements, and a part count beyond the bytes.
    CurveWriter w(1);
    w.linear(0, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    // Six bytes take away the last element's length and half of its z, so the cut falls inside an
    // element.
    std::vector<uint8_t> bytes(w.out.data(), w.out.data() + w.out.size() - 6);
    InMemStream in(bytes.data(), uint32_t(bytes.size()));
    Curve c;
    EXPECT_FALSE(c.load(&in));
    EXPECT_EQ(c.part_count(), 0u);
    // Announces over four billion parts with a single record behind them; the count must be
    // refused without first making room for it.
    CurveWriter huge(0xFFFFFFF0u);
    huge.linear(0, {{0, 0, 0}, {1, 0, 0}});
    InMemStream hin = huge.stream();
    EXPECT_FALSE(c.load(&hin));
    CurveWriter count(1);
    // A Bezier segment takes 52 bytes in the stream, so this many make 13 * 2^32 bytes, which is 0
    // in 32 bits. A size check done in 32 bits would let the count through.
    count.head(0, Curve::KindBezier, Vector3(), 1, 0x40000000u);
    InMemStream cin = count.stream();
    EXPECT_FALSE(c.load(&cin));
  }
}

TEST(Curve, SaveAndLoadKeepEveryPart)
{
  Curve c;
  Vector3 line[] = {{0, 0, 0}, {3, 4, 0}, {3, 4, 5}};
  c.add_linear(line, 3);
  c.add_part(make_bezier({{3, 4, 5}, {4, 4, 5}, {5, 5, 5}, {6, 6, 6}}), Curve::KindBezier, 99);
  OutMemStream out;
  ASSERT_TRUE(c.save(&out));
  // The 8 bytes are the signature and the part count; each part then takes 4 bytes more than its
  // stream_size. Here that is 8 + 4 + 72 + 4 + 76 = 164.
  EXPECT_EQ(out.size(), 8u + 4 + c.entry(0).part->stream_size() + 4 + c.entry(1).part->stream_size());
  EXPECT_EQ(c.entry(0).part->stream_size(), 24u + 3 * 16);
  EXPECT_EQ(c.entry(1).part->stream_size(), 24u + 52);
  InMemStream in(out.data(), out.size());
  Curve back;
  ASSERT_TRUE(back.load(&in));
  ASSERT_EQ(back.part_count(), 2u);
  EXPECT_EQ(back.entry(1).user, 99u);
  EXPECT_EQ(back.entry(1).kind, Curve::KindBezier);
  // Compared exactly, since the lengths are read back from the stream as the same floats.
  EXPECT_EQ(back.length(), c.length());
  // A record carries only one float for the sphere's size, so loading has to work out the square
  // again.
  EXPECT_EQ(back.entry(0).part->sphere.radius_sq,
            back.entry(0).part->sphere.radius * back.entry(0).part->sphere.radius);
  for (int i = 0; i <= 50; ++i) {
    Vector3 a, b;
    c.eval(&a, c.length() * i / 50);
    back.eval(&b, c.length() * i / 50);
    EXPECT_EQ(a, b);
  }
}

TEST(Curve, QueriesWithoutPartsOrWithBadStartsAreLogged)
{
  support::CaptureLog log;
  Curve empty;
  float p = 3;
  EXPECT_EQ(empty.find_part(&p, 0), -1);
  EXPECT_TRUE(log.contains("There are no parts in curve\n"));
  int32_t part = 5;
  // 0 is also a valid position, so only the part of -1 tells that nothing was found.
  EXPECT_EQ(empty.project_point(Vector3(), 1, 1, 0, &part), 0.0f);
  EXPECT_EQ(part, -1);
  EXPECT_TRUE(log.contains("there are no parts in curve\n"));

  Curve c;
  Vector3 a[] = {{0, 0, 0}, {4, 0, 0}};
  Vector3 b[] = {{4, 0, 0}, {4, 6, 0}};
  c.add_linear(a, 2);
  c.add_linear(b, 2);
  p = 1;
  EXPECT_EQ(c.find_part(&p, 5), -1);
  EXPECT_TRUE(log.contains("Trying to start search from part that dont exist\n"));
  // Unlike find_part, which gives up on a bad start part, project_point logs it and still
  // searches: the point lies above position 1 of the first part.
  EXPECT_NEAR(c.project_point(Vector3(1, 1, 0), 5, 1, 5, &part), 1.0f, 1e-6f);
  EXPECT_EQ(part, 0);
  EXPECT_TRUE(log.contains("trying to start search from part that doesn't exist\n"));
  Vector3 out;
  // The part has just one segment. The bad index is logged and the point still comes from that
  // segment, halfway along its length of 4.
  c.entry(0).part->point_on_segment(&out, 9, 0.5f);
  EXPECT_TRUE(log.contains("requested invalid segment\n"));
  expect_near(out, Vector3(2, 0, 0), 1e-6f);
}

TEST(Curve, DumpPrintsParts)
{
  support::CaptureLog log;
  // A part can be filled and dumped by itself, without a curve around it.
  Curve::LinearPart part;
  Vector3 pts[] = {{0, 0, 0}, {2, 0, 0}};
  part.set(pts, 2);
  part.dump("edge 1");
  // The whole text is compared, tabs and digits included: four decimals for vectors, three for the
  // length and radius. The sphere of the two points is centred halfway between them, with half
  // their distance as its radius.
  EXPECT_EQ(log.text(), "\tedge 1\n\tlinear part{\n"
                        "\t\t{ 0.0000 0.0000 0.0000 }\n"
                        "\t\t{ 2.0000 0.0000 0.0000 }\n"
                        "\t\tlength = 2.000\n"
                        "\t\tBounding Sphere center: { 1.0000 0.0000 0.0000 }\n"
                        "\t\tBounding Sphere radius: 1.000\n"
                        "\t}\n");
}

} // namespace
