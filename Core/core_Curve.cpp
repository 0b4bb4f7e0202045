/*
 * Evaluates, measures, projects onto and streams curves whose parts carry running lengths. A curve
 * position is wrapped into the total length, mapped to a part by the start recorded when the part
 * was added, and passed on as a length within that part. Point-based parts then search their
 * elements with shared templates, while cubic parts turn the length into a parameter and evaluate
 * a polynomial. Loading reads untrusted counts, so each is checked against the bytes left before
 * memory is taken. The curve owns its parts, and the starts hold only as long as the parts keep
 * the lengths they had when added.
 */
#include "Core/core_Curve.h"

#include <cmath>
#include <new>

#include "Core/dbg_Log.h"

namespace {

constexpr float Eps = Mathf::Epsilon;
constexpr uint32_t MinRecordBytes = 28; // user value, kind, sphere, element count
// Far more samples than any curve of the game needs; keeps a corrupt length from spinning for hours.
constexpr uint32_t MaxBezierSamples = 1u << 16;

// Gives 0 when the read position is at or past the end, where a plain unsigned subtraction would
// wrap to a huge number and pass every size check.
uint32_t bytes_left(const io::InStream* s) { return s->size() > s->tell() ? s->size() - s->tell() : 0; }

Vector3 read_vector(io::InStream* s)
{
  Vector3 v;
  v.x = s->read_float();
  v.y = s->read_float();
  v.z = s->read_float();
  return v;
}

void write_vector(io::OutStream* s, const Vector3& v)
{
  s->write_float(v.x);
  s->write_float(v.y);
  s->write_float(v.z);
}

Vector3 lerp(const Vector3& a, const Vector3& b, float u) { return a + (b - a) * u; }

// Snaps only positions at least Eps outside the range. One that is closer, such as -Eps / 2, comes
// back unchanged, so callers must cope with values slightly below 0 or above len.
float clamp_position(float pos, float len)
{
  if (pos <= -Eps) return 0.0f;
  if (pos >= len + Eps) return len;
  return pos;
}

// Same idea for a segment parameter, with the tolerance chosen by the caller; a u within tol
// outside 0..1 passes through and extrapolates by that little.
float clamp_unit(float u, float tol)
{
  if (u <= -tol) return 0.0f;
  if (u - 1.0f >= tol) return 1.0f;
  return u;
}

// Allocates n zeroed elements after checking the stream holds them.
template <class T>
bool load_elements(io::InStream* s, FixedArray<T>& elems, uint32_t n, uint32_t floats_per_element)
{
  // An empty part is valid: it succeeds without allocating anything.
  if (n == 0) return true;
  // The product is taken in 64 bits because n comes from the stream. With 4 floats per element, n
  // = 0x10000000 needs 2^32 bytes, which would wrap to 0 in 32 bits and pass the check.
  if (uint64_t(n) * floats_per_element * 4 > bytes_left(s)) return false;
  if (!elems.allocate(n)) return false;
  for (uint32_t i = 0; i < n; ++i) {
    // Treats the element as a plain run of floats, so T must hold nothing but floats without
    // padding, and its member order is the stream order. Adding or moving a member changes the
    // format.
    float* f = reinterpret_cast<float*>(&elems[i]);
    for (uint32_t k = 0; k < floats_per_element; ++k) f[k] = s->read_float();
  }
  return true;
}

// Mirror of load_elements; both sides must be given the same floats_per_element or the records no
// longer line up.
template <class T>
void save_elements(io::OutStream* s, const FixedArray<T>& elems, uint32_t floats_per_element)
{
  for (uint32_t i = 0; i < elems.count(); ++i) {
    const float* f = reinterpret_cast<const float*>(&elems[i]);
    for (uint32_t k = 0; k < floats_per_element; ++k) s->write_float(f[k]);
  }
}

// Linear and polyline parts share the search over points with cumulative lengths.
template <class E>
uint32_t find_point_segment(const FixedArray<E>& e, float pos, float* d, bool* at_end)
{
  // The array must not be empty, since n - 1 would wrap. On the at_end path *d is left unset, so
  // callers check at_end or the returned index before using it.
  uint32_t n = e.count();
  *at_end = false;
  if (pos >= e[n - 1].length) {
    *at_end = true;
    return n - 1;
  }
  // Finds the first point at or beyond pos and steps back one. With lengths 0, 2, 5 and pos 3, i
  // stops at 2, giving segment 1 and d = 1. At pos 2, i stops at 1, giving segment 0 and d = 2, so
  // an inner point belongs to the segment that ends there.
  uint32_t i = 0;
  while (i < n && e[i].length < pos - Eps) ++i;
  TASSERT(i < n);
  if (i >= n) i = n - 1;
  uint32_t s = i > 0 ? i - 1 : 0;
  *d = pos - e[s].length;
  return s;
}

template <class E>
Vector3 eval_points(const FixedArray<E>& e, float pos, int32_t* segment, float* u)
{
  uint32_t n = e.count();
  if (n == 0) {
    if (segment) *segment = -1;
    if (u) *u = 0.0f;
    return {};
  }
  pos = clamp_position(pos, e[n - 1].length);
  float d = 0.0f;
  bool at_end;
  uint32_t s = find_point_segment(e, pos, &d, &at_end);
  if (segment) *segment = int32_t(s);
  // The end is reported as segment n - 1, the index of the last point, with u = 1, although the
  // last real segment is n - 2. point_on_points accepts that index and LinearPart::tangent steps
  // back from it.
  if (at_end || s + 1 >= n) {
    if (u) *u = 1.0f;
    return e[n - 1].p;
  }
  float seg_len = (e[s + 1].p - e[s].p).length();
  // Covers both a position on the start point and a segment of no length, which would otherwise
  // divide by zero below.
  if (std::fabs(d) < Eps || !(seg_len > Eps)) {
    if (u) *u = 0.0f;
    return e[s].p;
  }
  if (seg_len - d < Eps) {
    if (u) *u = 1.0f;
    return e[s + 1].p;
  }
  if (u) *u = d / seg_len;
  return e[s].p + (e[s + 1].p - e[s].p) * (d / seg_len);
}

template <class E>
float points_length(const FixedArray<E>& e)
{
  if (!e.count()) {
    Log::warning("Curve", "There are no points in this part\n");
    return 0.0f;
  }
  // Lengths are cumulative, so the last element's length is that of the whole part.
  return e[e.count() - 1].length;
}

// False, after the warning, for a part without segments; an invalid segment is taken as the last.
bool check_segment(uint32_t n, uint32_t* segment, const char* channel)
{
  if (n == 0) {
    Log::warning(channel, "there are no segments in this part\n");
    return false;
  }
  // For point-based parts n is the number of points, so n - 1 passes here although no segment
  // starts at the last point; point_on_points handles that index itself.
  if (*segment >= n) {
    Log::warning(channel, "requested invalid segment\n");
    *segment = n - 1;
  }
  return true;
}

template <class E>
Vector3 point_on_points(const FixedArray<E>& e, uint32_t segment, float u, const char* channel)
{
  uint32_t n = e.count();
  if (!check_segment(n, &segment, channel)) return {};
  u = clamp_unit(u, Eps);
  if (n == 1) return e[0].p;
  // Index n - 1 stands for the last real segment once more, so a segment and u reported by
  // eval_points at the end lead back to the last point. With 4 points, segments 2 and 3 both run
  // from point 2 to point 3.
  if (segment == n - 1) return lerp(e[n - 2].p, e[n - 1].p, u);
  return lerp(e[segment].p, e[segment + 1].p, u);
}

template <class E>
float project_points(const FixedArray<E>& e, const Vector3& p, float* dist_sq, int32_t* segment, float* u)
{
  uint32_t n = e.count();
  if (n == 0) {
    if (dist_sq) *dist_sq = 0.0f;
    if (segment) *segment = -1;
    if (u) *u = 0.0f;
    return 0.0f;
  }
  // The first point is the opening candidate, so there is a valid answer even with one point or
  // with nothing but repeated points; segment and u are then 0.
  float best = (p - e[0].p).length_sq();
  uint32_t best_seg = 0;
  float best_a = 0.0f, best_len = 0.0f;
  for (uint32_t s = 0; s + 1 < n; ++s) {
    float seg_len = e[s + 1].length - e[s].length;
    // A repeated point adds nothing: its candidates are the neighbours' end points.
    if (!(seg_len > Eps)) continue;
    Vector3 dir = (e[s + 1].p - e[s].p) / seg_len;
    // Distance along the segment to the foot of the perpendicular from p, then held to the
    // segment. From (0,0,0) to (4,0,0) with p = (1,3,0), a is 1, the squared distance 9, u 0.25
    // and the returned position 1.
    float a = (p - e[s].p).dot(dir);
    a = clamp_position(a, seg_len);
    float dsq = (p - (e[s].p + dir * a)).length_sq();
    // The strict comparison keeps the earlier segment on a tie, as when p is nearest to a point
    // two segments share.
    if (dsq < best) {
      best = dsq;
      best_seg = s;
      best_a = a;
      best_len = seg_len;
    }
  }
  if (dist_sq) *dist_sq = best;
  if (segment) *segment = int32_t(best_seg);
  if (u) *u = best_len > 0.0f ? best_a / best_len : 0.0f;
  return e[best_seg].length + best_a;
}

// Spherical blend of two stored vectors at fraction f; the stored lengths weigh in.
Vector3 slerp_vectors(const Vector3& a, const Vector3& b, float f)
{
  Vector3 na = a.length_sq() > 1e-12f ? a.normalized() : a;
  Vector3 nb = b.length_sq() > 1e-12f ? b.normalized() : b;
  float angle = Mathf::acos(Mathf::clamp(na.dot(nb), -1.0f, 1.0f));
  // Starts with linear weights, which stay in use when the directions are nearly parallel or
  // opposite: the sine is then close to 0 and cannot be divided by. At a right angle with f = 0.5
  // both weights become about 0.707, so two unit vectors blend to a unit vector.
  float w0 = 1.0f - f, w1 = f;
  if (angle >= Eps) {
    float s = std::sin(angle);
    if (std::fabs(s) > Eps) {
      w0 = std::sin((1.0f - f) * angle) / s;
      w1 = std::sin(f * angle) / s;
    }
  }
  // The angle came from normalized copies, but the weights apply to the vectors as given, so their
  // lengths are blended along with their directions.
  return a * w0 + b * w1;
}

// One of the vectors the knots store, at a position: the knot's own on a knot or past the last one,
// else the blend of the two around it, made unit length when asked for.
Vector3 knot_vector(const FixedArray<Curve::PolylineKnot>& knots, Vector3 Curve::PolylineKnot::*field, float pos,
                    int32_t* segment, bool unit)
{
  uint32_t n = knots.count();
  if (!n) {
    if (segment) *segment = -1;
    return {};
  }
  pos = clamp_position(pos, knots[n - 1].length);
  float d = 0.0f;
  bool at_end;
  uint32_t s = find_point_segment(knots, pos, &d, &at_end);
  if (segment) *segment = int32_t(s);
  // The second test catches the end of the part, where find_point_segment returns the last knot
  // and there is no next one to blend with.
  if (std::fabs(pos - knots[s].length) < Eps || s + 1 >= n) return knots[s].*field;
  float chord = (knots[s + 1].p - knots[s].p).length();
  float f = chord > Eps ? (pos - knots[s].length) / chord : 0.0f;
  Vector3 v = slerp_vectors(knots[s].*field, knots[s + 1].*field, f);
  if (!unit) return v;
  return v.length_sq() > 1e-12f ? v.normalized() : v;
}

// Parts live in blocks from mem::alloc, those the curve makes and those handed to add_part alike.
template <class T>
T* make_part()
{
  // The object is built in place in this block, so it must be released through destroy_part and
  // not with delete.
  void* p = mem::alloc(sizeof(T));
  return p ? new (p) T() : nullptr;
}

void destroy_part(Curve::Part* part)
{
  if (!part) return;
  // The virtual destructor runs first so the derived part frees its element array; after that only
  // the raw block is left to return. A null part is accepted, which lets load call this after a
  // failed allocation.
  part->~Part();
  mem::free(part);
}

void dump_vector(const char* prefix, const Vector3& v) { Log::print("%s{ %.4f %.4f %.4f }\n", prefix, v.x, v.y, v.z); }

void dump_sphere(float length, const Sphere& s)
{
  Log::print("\t\tlength = %.3f\n", length);
  dump_vector("\t\tBounding Sphere center: ", s.centre);
  Log::print("\t\tBounding Sphere radius: %.3f\n", s.radius);
  Log::print("\t}\n");
}

} // namespace

// ---- Part -----------------------------------------------------------------------------------------

bool Curve::Part::load_header(io::InStream* stream, uint32_t* n)
{
  TASSERT(stream);
  // 20 bytes are four floats of sphere and the element count; the kind tag before them has already
  // been read by Curve::load.
  if (!stream || bytes_left(stream) < 20) return false;
  sphere.centre = read_vector(stream);
  sphere.radius = stream->read_float();
  // The squared radius is not in the stream, so it has to be rebuilt here.
  sphere.radius_sq = sphere.radius * sphere.radius;
  if (bytes_left(stream) < 4) return false;
  *n = stream->read_uint32();
  return true;
}

void Curve::Part::save_header(io::OutStream* stream, uint32_t kind, uint32_t n) const
{
  // Writes the tag that load_header does not read back: Curve::load needs it first to choose which
  // class to create.
  stream->write_uint32(kind);
  write_vector(stream, sphere.centre);
  stream->write_float(sphere.radius);
  stream->write_uint32(n);
}

// ---- LinearPart -----------------------------------------------------------------------------------

void Curve::LinearPart::set(const Vector3* points, uint32_t count)
{
  // Without points the part keeps whatever it held before.
  if (!count || !points) return;
  if (!_points.allocate(count)) return;
  // Each point stores the distance travelled from the first one: points at 0, 3 and 7 on an axis
  // get lengths 0, 3 and 7. The searches depend on these never decreasing.
  _points[0] = {points[0], 0.0f};
  for (uint32_t i = 1; i < count; ++i)
    _points[i] = {points[i], _points[i - 1].length + (points[i] - points[i - 1]).length()};
  // Curve::project_point uses this sphere to decide whether the part is near enough to measure, so
  // it must enclose all the points.
  sphere = bounding_sphere(points, count);
}

bool Curve::LinearPart::load(io::InStream* stream)
{
  uint32_t n = 0;
  // The header has to be read first, as it supplies n. The four floats are the point and its
  // cumulative length, which is taken from the stream and not recomputed.
  return load_header(stream, &n) && load_elements(stream, _points, n, 4);
}

bool Curve::LinearPart::save(io::OutStream* stream) const
{
  save_header(stream, KindLinear, count());
  save_elements(stream, _points, 4);
  return true;
}

float Curve::LinearPart::length() const
{
  return points_length(_points);
}

Vector3 Curve::LinearPart::point_on_segment(Vector3* out, uint32_t segment, float u) const
{
  return *out = point_on_points(_points, segment, u, "Curve::LinearPart");
}

Vector3 Curve::LinearPart::eval(Vector3* out, float pos, int32_t* segment, float* u) const
{
  return *out = eval_points(_points, pos, segment, u);
}

Vector3 Curve::LinearPart::tangent(Vector3* out, float pos, int32_t* segment) const
{
  uint32_t n = count();
  if (n < 2) {
    if (segment) *segment = n ? 0 : -1;
    return *out = Vector3();
  }
  int32_t s;
  eval_points(_points, pos, &s, nullptr);
  // At the end eval_points reports the last point's index, which has no segment after it, so the
  // direction of the last real segment is used. On an inner point the direction is that of the
  // segment arriving there.
  if (uint32_t(s) >= n - 1) s = int32_t(n - 2);
  if (segment) *segment = s;
  Vector3 d = _points[uint32_t(s) + 1].p - _points[uint32_t(s)].p;
  return *out = d.length() > 0.0f ? d.normalized_strict() : d;
}

Vector3 Curve::LinearPart::curvature(Vector3* out, float pos, int32_t* segment) const
{
  // Straight segments have no curvature, so the search runs only when the caller wants the segment
  // index.
  if (segment) eval_points(_points, pos, segment, nullptr);
  return *out = Vector3();
}

float Curve::LinearPart::project(const Vector3& p, float, float* dist_sq, int32_t* segment, float* u) const
{
  // The sampling rate is ignored because the closest point on a straight segment is computed
  // directly.
  return project_points(_points, p, dist_sq, segment, u);
}

void Curve::LinearPart::dump(const char* label) const
{
  Log::print("\t%s\n\tlinear part{\n", label);
  for (const LinearPoint& e : _points) dump_vector("\t\t", e.p);
  // Reads the last length directly because length() would log a warning for an empty part.
  dump_sphere(count() ? _points[count() - 1].length : 0.0f, sphere);
}

// ---- PolylinePart ---------------------------------------------------------------------------------

bool Curve::PolylinePart::load(io::InStream* stream)
{
  uint32_t n = 0;
  // Ten floats per knot: point, curvature vector, tangent and cumulative length, in the order
  // PolylineKnot declares them.
  return load_header(stream, &n) && load_elements(stream, _knots, n, 10);
}

bool Curve::PolylinePart::save(io::OutStream* stream) const
{
  save_header(stream, KindPolyline, count());
  save_elements(stream, _knots, 10);
  return true;
}

float Curve::PolylinePart::length() const
{
  return points_length(_knots);
}

Vector3 Curve::PolylinePart::point_on_segment(Vector3* out, uint32_t segment, float u) const
{
  return *out = point_on_points(_knots, segment, u, "Curve::PolylinePart");
}

Vector3 Curve::PolylinePart::eval(Vector3* out, float pos, int32_t* segment, float* u) const
{
  return *out = eval_points(_knots, pos, segment, u);
}

Vector3 Curve::PolylinePart::tangent(Vector3* out, float pos, int32_t* segment) const
{
  return *out = knot_vector(_knots, &PolylineKnot::tangent, pos, segment, true);
}

Vector3 Curve::PolylinePart::curvature(Vector3* out, float pos, int32_t* segment) const
{
  // Not made unit length, unlike the tangent, because the length of a curvature vector carries
  // meaning.
  return *out = knot_vector(_knots, &PolylineKnot::curvature, pos, segment, false);
}

float Curve::PolylinePart::project(const Vector3& p, float, float* dist_sq, int32_t* segment, float* u) const
{
  TASSERT_MSG(count(), "_knot.count()");
  return project_points(_knots, p, dist_sq, segment, u);
}

void Curve::PolylinePart::dump(const char* label) const
{
  Log::print("\t%s\n\tpolyline part{\n", label);
  for (const PolylineKnot& k : _knots)
    Log::print("%s\n\t\tpos = { %.2f %.2f %.2f }; crv = %.2f; len = %.2f\n", "\t\t", k.p.x, k.p.y, k.p.z,
               k.curvature.length(), k.length);
  dump_sphere(count() ? _knots[count() - 1].length : 0.0f, sphere);
}

// ---- BezierPart -----------------------------------------------------------------------------------

namespace {

Vector3 bezier_point(const Curve::BezierSegment& s, float u)
{
  // The stored vectors are polynomial coefficients, not control points, evaluated by Horner's
  // rule; c[0] alone is also the start point.
  return s.c[0] + (s.c[1] + (s.c[2] + s.c[3] * u) * u) * u;
}

Vector3 bezier_derivative(const Curve::BezierSegment& s, float u)
{
  return s.c[1] + s.c[2] * (2.0f * u) + s.c[3] * (3.0f * u * u);
}

// Three-point Gauss-Legendre quadrature of |B'(u)| over [0, 1], in double precision.
float bezier_length(const Curve::BezierSegment& s)
{
  const Vector3 &c1 = s.c[1], &c2 = s.c[2], &c3 = s.c[3];
  // k4 to k0 are the coefficients of |B'(u)|^2, a quartic obtained by squaring c1 + 2 c2 u + 3 c3
  // u^2. Where c2 and c3 are zero only k0 remains and the result is exactly |c1|; otherwise the
  // length is an approximation.
  double k4 = 9.0 * double(c3.length_sq());
  double k3 = 12.0 * double(c3.dot(c2));
  double k2 = 4.0 * double(c2.length_sq()) + 6.0 * double(c3.dot(c1));
  double k1 = 4.0 * double(c2.dot(c1));
  double k0 = double(c1.length_sq());
  static const double nodes[3] = {0.1127016654, 0.5, 0.8872983346};
  static const double weights[3] = {5.0 / 18.0, 8.0 / 18.0, 5.0 / 18.0};
  double sum = 0.0;
  for (int i = 0; i < 3; ++i) {
    double u = nodes[i];
    sum += weights[i] * Mathf::sqrt((((k4 * u + k3) * u + k2) * u + k1) * u + k0);
  }
  return float(sum);
}

} // namespace

void Curve::BezierPart::set(const Vector3* point, uint32_t point_count)
{
  TASSERT(point);
  TASSERT(point_count % 3 == 1);
  if (!point || point_count == 0 || point_count % 3 != 1) return;
  // Neighbours share an end point, so 7 points make 2 segments, from points 0..3 and 3..6. A
  // single point makes none: the old segments are released and the sphere is set around that
  // point.
  uint32_t n = point_count / 3;
  if (n == 0) {
    _segments.release();
  } else {
    if (!_segments.allocate(n)) return;
    float cumulative = 0.0f;
    for (uint32_t j = 0; j < n; ++j) {
      const Vector3 &p0 = point[3 * j], &p1 = point[3 * j + 1], &p2 = point[3 * j + 2], &p3 = point[3 * j + 3];
      BezierSegment& s = _segments[j];
      // Converts the control points to powers of u. At u = 1 the four coefficients add up to p3,
      // which is the next segment's c[0], so the segments join.
      s.c[0] = p0;
      s.c[1] = (p1 - p0) * 3.0f;
      s.c[2] = (p0 - p1 * 2.0f + p2) * 3.0f;
      s.c[3] = (p1 - p2) * 3.0f - p0 + p3;
      // Needs the coefficients set just above; the running sum makes length the distance from the
      // part's start to this segment's end.
      cumulative += bezier_length(s);
      s.length = cumulative;
    }
  }
  // A Bezier curve stays inside the convex hull of its control points, so a sphere around those
  // points also encloses the curve.
  sphere = bounding_sphere(point, point_count);
}

bool Curve::BezierPart::load(io::InStream* stream)
{
  uint32_t n = 0;
  // Thirteen floats per segment: four coefficient vectors and the cumulative length. The stream
  // holds coefficients, so loading needs no conversion.
  return load_header(stream, &n) && load_elements(stream, _segments, n, 13);
}

bool Curve::BezierPart::save(io::OutStream* stream) const
{
  save_header(stream, KindBezier, count());
  save_elements(stream, _segments, 13);
  return true;
}

float Curve::BezierPart::length() const { return count() ? _segments[count() - 1].length : 0.0f; }

Vector3 Curve::BezierPart::point_on_segment(Vector3* out, uint32_t segment, float u) const
{
  if (!check_segment(count(), &segment, "Curve::BezierPart")) return *out = Vector3();
  return *out = bezier_point(_segments[segment], clamp_unit(u, Eps));
}

bool Curve::BezierPart::locate(float pos, int32_t* segment, uint32_t* index, float* u) const
{
  uint32_t n = count();
  if (!n) {
    if (segment) *segment = -1;
    return false;
  }
  float total = _segments[n - 1].length;
  pos = clamp_position(pos, total);
  uint32_t i = 0;
  // Within Eps of the total, or slightly past it, the last segment is taken directly. Otherwise
  // the loop finds the first segment ending at or after pos, so a shared end belongs to the
  // earlier segment.
  if (pos - total > -Eps) {
    i = n - 1;
  } else {
    while (i < n && _segments[i].length < pos) ++i;
    TASSERT(i < n);
    if (i >= n) i = n - 1;
  }
  float prev = i ? _segments[i - 1].length : 0.0f;
  // u is the share of the segment's length covered, which treats speed along the segment as even.
  // With cumulative lengths 2 and 5, pos 3 falls in segment 1 with prev 2 and seg_len 3, so u is
  // 1/3.
  float seg_len = _segments[i].length - prev;
  if (std::fabs(_segments[i].length - pos) < Eps) *u = 1.0f;
  else *u = seg_len > 0.0f ? Mathf::clamp((pos - prev) / seg_len, 0.0f, 1.0f) : 0.0f;
  if (segment) *segment = int32_t(i);
  *index = i;
  return true;
}

Vector3 Curve::BezierPart::eval(Vector3* out, float pos, int32_t* segment, float* u) const
{
  uint32_t i;
  float t;
  if (!locate(pos, segment, &i, &t)) {
    if (u) *u = 0.0f;
    return *out = Vector3();
  }
  if (u) *u = t;
  return *out = bezier_point(_segments[i], t);
}

Vector3 Curve::BezierPart::tangent(Vector3* out, float pos, int32_t* segment) const
{
  uint32_t i;
  float t;
  if (!locate(pos, segment, &i, &t)) return *out = Vector3();
  Vector3 d = bezier_derivative(_segments[i], t);
  // Where the derivative almost vanishes, for example at an end whose control points coincide, it
  // is returned unnormalized, so the result need not have unit length.
  return *out = d.length_sq() > Eps ? d.normalized() : d;
}

// The vector toward the centre of curvature, as long as the radius of curvature; zero where the
// segment runs straight.
Vector3 Curve::BezierPart::curvature(Vector3* out, float pos, int32_t* segment) const
{
  uint32_t i;
  float t;
  if (!locate(pos, segment, &i, &t)) return *out = Vector3();
  const BezierSegment& s = _segments[i];
  Vector3 d1 = bezier_derivative(s, t);
  Vector3 d2 = s.c[2] * 2.0f + s.c[3] * (6.0f * t);
  Vector3 c = d1.cross(d2);
  float len1 = d1.length();
  if (!(len1 > Eps)) return *out = Vector3();
  // Curvature is |B' x B''| / |B'|^3, and the check above keeps the divisor away from zero. With
  // d1 = (2,0,0) and d2 = (0,1,0), k is 2 / 8 = 0.25, the direction is (0,1,0) and the result
  // (0,4,0).
  float k = c.length() / (len1 * len1 * len1);
  if (k <= Eps) return *out = Vector3();
  Vector3 dir = c.cross(d1);
  if (dir.length() > Eps) dir = dir.normalized();
  return *out = dir / k;
}

float Curve::BezierPart::project(const Vector3& p, float rate, float* dist_sq, int32_t* segment, float* u) const
{
  uint32_t n = count();
  if (!n) {
    if (dist_sq) *dist_sq = 0.0f;
    if (segment) *segment = -1;
    if (u) *u = 0.0f;
    return 0.0f;
  }
  float best = (p - _segments[0].c[0]).length_sq();
  uint32_t best_seg = 0;
  float best_u = 0.0f;
  for (uint32_t s = 0; s < n; ++s) {
    float seg_len = _segments[s].length - (s ? _segments[s - 1].length : 0.0f);
    // Two samples per unit of length at rate 1, so a segment of length 5 gets 10 samples at t = k
    // / 9. A higher rate costs time in proportion but is less likely to miss the nearest bend.
    float want = rate * 2.0f * seg_len;
    // The negated test also sends NaN to 0 samples, and the cap is applied before the cast because
    // converting an out-of-range float to an integer is undefined.
    uint32_t samples = !(want > 0.0f) ? 0 : want >= float(MaxBezierSamples) ? MaxBezierSamples : uint32_t(want);
    float sbest = (p - bezier_point(_segments[s], 0.0f)).length_sq(), su = 0.0f;
    if (samples > 1)
      for (uint32_t k = 1; k < samples; ++k) {
        float t = float(k) / float(samples - 1);
        float d = (p - bezier_point(_segments[s], t)).length_sq();
        if (d < sbest) {
          sbest = d;
          su = t;
        }
      }
    if (sbest < best) {
      best = sbest;
      best_seg = s;
      best_u = su;
    }
  }
  const BezierSegment& bs = _segments[best_seg];
  // Refines the coarse winner in steps of 0.01 up to 0.1 to either side, cut off at the segment's
  // ends: best_u = 0.05 gives the window 0 to 0.15. Neighbouring segments are not searched again.
  float lo = clamp_unit(best_u - 0.1f, 0.001f), hi = clamp_unit(best_u + 0.1f, 0.001f);
  // Both passes start from this fixed centre, because the first one may move best_u.
  float center = best_u;
  for (float t = center - 0.01f; t > lo; t -= 0.01f) {
    float d = (p - bezier_point(bs, t)).length_sq();
    if (d < best) {
      best = d;
      best_u = t;
    }
  }
  for (float t = center + 0.01f; t < hi; t += 0.01f) {
    float d = (p - bezier_point(bs, t)).length_sq();
    if (d < best) {
      best = d;
      best_u = t;
    }
  }
  float prev = best_seg ? _segments[best_seg - 1].length : 0.0f;
  if (dist_sq) *dist_sq = best;
  if (segment) *segment = int32_t(best_seg);
  if (u) *u = best_u;
  // Turns u back into a length by the same even-speed rule as locate, so evaluating the returned
  // position leads back to this point.
  return prev + best_u * (bs.length - prev);
}

void Curve::BezierPart::dump(const char* label) const
{
  Log::print("\t%s\n\tbezier part{\n", label);
  for (const BezierSegment& s : _segments)
    for (const Vector3& c : s.c) dump_vector("\t\t", c);
  dump_sphere(length(), sphere);
}

// ---- Curve ----------------------------------------------------------------------------------------

Curve::Curve() = default;

Curve::~Curve() { clear(); }

void Curve::clear()
{
  // The entries hold bare pointers, so the parts must be destroyed before the array forgets them.
  for (Entry& e : _parts) destroy_part(e.part);
  _parts.clear();
}

int32_t Curve::add_part(Part* part, uint32_t kind, uint32_t user)
{
  if (!part) return -1;
  Entry e{part, 0.0f, 0, kind, user};
  if (const Entry* prev = _parts.last()) {
    // Start and first are running totals of length and element count: parts of length 4 and 6
    // start at 0 and 4, and a third would start at 10. They are not updated if a part changes
    // afterwards.
    e.start = prev->start + prev->part->length();
    e.first = prev->first + prev->part->count();
  }
  uint32_t i = _parts.add(1, &e);
  if (i == ArrayFailed) {
    // Ownership passes even on failure, so a caller that gets -1 for a non-null part must not
    // touch or free that part.
    destroy_part(part);
    return -1;
  }
  return int32_t(i);
}

int32_t Curve::add_linear(const Vector3* points, uint32_t count)
{
  LinearPart* part = make_part<LinearPart>();
  if (!part) return -1;
  part->set(points, count);
  return add_part(part, KindLinear, 0);
}

bool Curve::load(io::InStream* stream)
{
  // The old parts go before anything is checked, so a refused stream also costs the previous
  // contents.
  clear();
  if (!stream || bytes_left(stream) < 8) return false;
  if (stream->read_uint32() != Signature) return false;
  uint32_t n = stream->read_uint32();
  if (n == 0) return true;
  // Bounds the count before the loop starts, in 64 bits so the product cannot wrap. A record
  // claiming 100 parts needs at least 2800 more bytes.
  if (uint64_t(n) * MinRecordBytes > bytes_left(stream)) {
    Log::warning("Curve", "curve record holds %u parts, more than its bytes allow\n", n);
    return false;
  }
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t user = stream->read_uint32();
    uint32_t kind = stream->read_uint32();
    Part* part = nullptr;
    if (kind == KindLinear) part = make_part<LinearPart>();
    else if (kind == KindBezier) part = make_part<BezierPart>();
    else if (kind == KindPolyline) part = make_part<PolylinePart>();
    else {
      // Its size is unknown, so nothing after it can be read.
      Log::warning("Curve", "unknown part type, ignoring...\n");
      clear();
      return false;
    }
    if (!part || !part->load(stream)) {
      destroy_part(part);
      Log::warning("Curve", "curve part %u is cut short\n", i);
      clear();
      return false;
    }
    // No destroy_part here: add_part has already destroyed the part it could not store, and doing
    // so again would free it twice.
    if (add_part(part, kind, user) < 0) {
      clear();
      return false;
    }
  }
  return true;
}

bool Curve::save(io::OutStream* stream) const
{
  stream->write_uint32(Signature);
  stream->write_uint32(_parts.count());
  for (const Entry& e : _parts) {
    // The user value comes before the kind tag, which the part writes itself; load reads them in
    // the same order.
    stream->write_uint32(e.user);
    e.part->save(stream);
  }
  return true;
}

float Curve::length() const
{
  const Entry* e = _parts.last();
  return e ? e->start + e->part->length() : 0.0f;
}

void Curve::normalize(float* pos) const
{
  float t = length();
  float p = *pos;
  if (t > Eps) {
    // The remainder does what repeated subtraction would (multiples of the length end at the length,
    // not at 0), but ends for any position however large.
    if (p - t >= Eps) {
      float r = std::fmod(p, t);
      p = r < Eps ? r + t : r;
    } else if (p <= -Eps) {
      // fmod keeps the sign of p, so one length is added to bring it into range: with length 10,
      // -3 becomes 7. A negative multiple such as -10 ends at 0, while 20 ends at 10.
      float r = std::fmod(p, t);
      p = r <= -Eps ? r + t : r;
    }
  } else {
    if (p <= -Eps) p = 0.0f;
    else if (p >= t + Eps) p = t;
  }
  // An infinite position turns into NaN in fmod, and a NaN input passes every comparison
  // untouched; both end at 0 here.
  if (!std::isfinite(p)) p = 0.0f;
  *pos = p;
}

int32_t Curve::find_part(float* pos, uint32_t start) const
{
  TASSERT(pos);
  if (!pos) return -1;
  uint32_t n = _parts.count();
  if (!n) {
    Log::warning("Curve", "There are no parts in curve\n");
    return -1;
  }
  // A bad start is refused here, whereas project_point falls back to part 0.
  if (start >= n) {
    Log::warning("Curve", "Trying to start search from part that dont exist\n");
    return -1;
  }
  normalize(pos);
  uint32_t j = start;
  // start is a hint that saves walking from the first part. A position before that part, or right
  // at its start, searches from 0, so a shared boundary goes to the earlier part whatever the
  // hint.
  if (*pos - _parts[j].start < Eps) j = 0;
  // The very end of the curve belongs to the last part.
  while (j + 1 < n && *pos > _parts[j].start + _parts[j].part->length()) ++j;
  return int32_t(j);
}

Vector3 Curve::eval(Vector3* out, float pos, uint32_t start, int32_t* part, int32_t* segment, float* u) const
{
  *out = Vector3();
  // find_part wraps the local pos in place, and the subtraction below needs that wrapped value.
  // When it returns -1, segment and u are not written.
  int32_t i = find_part(&pos, start);
  if (part) *part = i;
  if (i >= 0) _parts[uint32_t(i)].part->eval(out, pos - _parts[uint32_t(i)].start, segment, u);
  return *out;
}

Vector3 Curve::tangent(Vector3* out, float pos, uint32_t start, int32_t* part, int32_t* segment) const
{
  *out = Vector3();
  int32_t i = find_part(&pos, start);
  if (part) *part = i;
  if (i >= 0) _parts[uint32_t(i)].part->tangent(out, pos - _parts[uint32_t(i)].start, segment);
  return *out;
}

float Curve::project_point(const Vector3& p, float max_distance, float rate, uint32_t start, int32_t* part,
                           int32_t* segment, float* u) const
{
  TASSERT(rate > Mathf::Epsilon);
  uint32_t n = _parts.count();
  if (part) *part = -1;
  if (!n) {
    Log::warning("Curve", "there are no parts in curve\n");
    return 0.0f;
  }
  if (start >= n) {
    Log::warning("Curve", "trying to start search from part that doesn't exist\n");
    start = 0;
  }
  auto reachable = [&](uint32_t i) {
    const Sphere& s = _parts[i].part->sphere;
    // True when a sphere of max_distance around p overlaps the part's bounding sphere: a cheap
    // test that can pass although the part itself lies farther away.
    return (p - s.centre).length() < max_distance + s.radius;
  };
  int32_t found = -1;
  // Looks for the first reachable part from start to the end, then from 0 up to start, so the hint
  // decides which stretch of the curve is measured.
  for (uint32_t i = start; i < n && found < 0; ++i)
    if (reachable(i)) found = int32_t(i);
  for (uint32_t i = 0; i < start && found < 0; ++i)
    if (reachable(i)) found = int32_t(i);
  if (found < 0) {
    if (segment) *segment = -1;
    if (u) *u = -1.0f;
    return 0.0f;
  }
  uint32_t o = uint32_t(found);
  float best_d = 0.0f, best_u = 0.0f;
  int32_t best_s = -1;
  float best = _parts[o].start + _parts[o].part->project(p, rate, &best_d, &best_s, &best_u);
  uint32_t best_part = o;
  // Neighbours wrap round the ends of the curve. With one part both are that part and are skipped;
  // with two, both name the other part, and the second measurement changes nothing.
  uint32_t neighbours[2] = {o == 0 ? n - 1 : o - 1, o + 1 == n ? 0 : o + 1};
  for (uint32_t nb : neighbours) {
    if (nb == o || !reachable(nb)) continue;
    float d, uu;
    int32_t s;
    float r = _parts[nb].start + _parts[nb].part->project(p, rate, &d, &s, &uu);
    if (d < best_d) {
      best_d = d;
      best = r;
      best_s = s;
      best_u = uu;
      best_part = nb;
    }
  }
  // The spheres only promised a possible hit, so the real distance is checked here. If it is too
  // great, part, segment and u report -1 but the position found is still returned, so callers must
  // look at those outputs.
  bool close = max_distance * max_distance > best_d;
  if (part) *part = close ? int32_t(best_part) : -1;
  if (segment) *segment = close ? best_s : -1;
  if (u) *u = close ? best_u : -1.0f;
  return best;
}
