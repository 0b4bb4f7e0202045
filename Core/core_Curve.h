#pragma once
// A path in space made of parts laid end to end and addressed by arc length; positions wrap around the
// total length (the curve is treated as a closed loop). Parts: polylines of points (LINR), knots with
// stored tangents and curvature vectors (POLY) and cubic Bezier segments (BEZR).
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_Bounds.h"
#include "Core/core_FixedArray.h"
#include "Core/io_Stream.h"

constexpr uint32_t make_tag(char a, char b, char c, char d)
{
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

class Curve {
public:
  static constexpr uint32_t Signature = make_tag('C', 'R', 'V', '1');
  static constexpr uint32_t KindLinear = make_tag('L', 'I', 'N', 'R');
  static constexpr uint32_t KindBezier = make_tag('B', 'E', 'Z', 'R');
  static constexpr uint32_t KindPolyline = make_tag('P', 'O', 'L', 'Y');

  class Part {
  public:
    virtual ~Part() = default;
    // The record from the sphere on (the kind tag is read by the curve).
    virtual bool load(io::InStream* stream) = 0;
    // The record from the kind tag on.
    virtual bool save(io::OutStream* stream) const = 0;
    virtual uint32_t stream_size() const = 0;
    virtual uint32_t count() const = 0;
    virtual float length() const = 0;
    virtual Vector3 point_on_segment(Vector3* out, uint32_t segment, float u) const = 0;
    // Positions are lengths from the part's start, clamped to the part.
    virtual Vector3 eval(Vector3* out, float pos, int32_t* segment = nullptr, float* u = nullptr) const = 0;
    virtual Vector3 tangent(Vector3* out, float pos, int32_t* segment = nullptr) const = 0;
    virtual Vector3 curvature(Vector3* out, float pos, int32_t* segment = nullptr) const = 0;
    virtual float project(const Vector3& p, float rate, float* dist_sq = nullptr, int32_t* segment = nullptr,
                          float* u = nullptr) const = 0;
    virtual void dump(const char* label) const = 0;

    Sphere sphere;

  protected:
    // The sphere and the element count that follow the kind tag; false when the stream cannot hold them.
    bool load_header(io::InStream* stream, uint32_t* n);
    void save_header(io::OutStream* stream, uint32_t kind, uint32_t n) const;
  };

  struct LinearPoint {
    Vector3 p;
    float length;
  };
  struct PolylineKnot {
    Vector3 p;
    Vector3 curvature;
    Vector3 tangent;
    float length;
  };
  struct BezierSegment {
    Vector3 c[4];
    float length;
  };

  class LinearPart;
  class PolylinePart;
  class BezierPart;

  struct Entry {
    Part* part;
    float start;
    uint32_t first;
    uint32_t kind;
    uint32_t user;
  };

  Curve();
  ~Curve();
  Curve(const Curve&) = delete;
  Curve& operator=(const Curve&) = delete;

  // Index of the new part (a LINR part with user value 0), or -1.
  int32_t add_linear(const Vector3* points, uint32_t count);
  // Takes ownership of a part built at run time; index or -1.
  int32_t add_part(Part* part, uint32_t kind, uint32_t user = 0);
  // The stream form "CRV1"; a refused stream leaves the curve empty.
  bool load(io::InStream* stream);
  // Writes the stream form (a tool's and the tests' writer).
  bool save(io::OutStream* stream) const;
  void clear();

  uint32_t part_count() const { return _parts.count(); }
  const Entry& entry(uint32_t i) const { return _parts[i]; }
  float length() const;

  // The part holding *pos (normalised in place), or -1.
  int32_t find_part(float* pos, uint32_t start) const;
  Vector3 eval(Vector3* out, float pos, uint32_t start = 0, int32_t* part = nullptr, int32_t* segment = nullptr,
               float* u = nullptr) const;
  Vector3 tangent(Vector3* out, float pos, uint32_t start = 0, int32_t* part = nullptr,
                  int32_t* segment = nullptr) const;
  // The curve position closest to p among the parts within max_distance of it.
  float project_point(const Vector3& p, float max_distance, float rate, uint32_t start = 0, int32_t* part = nullptr,
                      int32_t* segment = nullptr, float* u = nullptr) const;

private:
  void normalize(float* pos) const;

  Array<Entry> _parts;
};

class Curve::LinearPart : public Curve::Part {
public:
  void set(const Vector3* points, uint32_t count);
  bool load(io::InStream* stream) override;
  bool save(io::OutStream* stream) const override;
  uint32_t stream_size() const override { return 24 + count() * 16; }
  uint32_t count() const override { return _points.count(); }
  float length() const override;
  Vector3 point_on_segment(Vector3* out, uint32_t segment, float u) const override;
  Vector3 eval(Vector3* out, float pos, int32_t* segment = nullptr, float* u = nullptr) const override;
  Vector3 tangent(Vector3* out, float pos, int32_t* segment = nullptr) const override;
  Vector3 curvature(Vector3* out, float pos, int32_t* segment = nullptr) const override;
  float project(const Vector3& p, float rate, float* dist_sq = nullptr, int32_t* segment = nullptr,
                float* u = nullptr) const override;
  void dump(const char* label) const override;

  const FixedArray<LinearPoint>& points() const { return _points; }

private:
  FixedArray<LinearPoint> _points;
};

class Curve::PolylinePart : public Curve::Part {
public:
  bool load(io::InStream* stream) override;
  bool save(io::OutStream* stream) const override;
  uint32_t stream_size() const override { return 24 + count() * 40; }
  uint32_t count() const override { return _knots.count(); }
  float length() const override;
  Vector3 point_on_segment(Vector3* out, uint32_t segment, float u) const override;
  Vector3 eval(Vector3* out, float pos, int32_t* segment = nullptr, float* u = nullptr) const override;
  Vector3 tangent(Vector3* out, float pos, int32_t* segment = nullptr) const override;
  Vector3 curvature(Vector3* out, float pos, int32_t* segment = nullptr) const override;
  float project(const Vector3& p, float rate, float* dist_sq = nullptr, int32_t* segment = nullptr,
                float* u = nullptr) const override;
  void dump(const char* label) const override;

private:
  FixedArray<PolylineKnot> _knots;
};

class Curve::BezierPart : public Curve::Part {
public:
  // Control points P0 P1 P2 P3 P4 P5 P6 ...: count % 3 == 1, neighbours share their end point.
  void set(const Vector3* point, uint32_t point_count);
  bool load(io::InStream* stream) override;
  bool save(io::OutStream* stream) const override;
  uint32_t stream_size() const override { return 24 + count() * 52; }
  uint32_t count() const override { return _segments.count(); }
  float length() const override;
  Vector3 point_on_segment(Vector3* out, uint32_t segment, float u) const override;
  Vector3 eval(Vector3* out, float pos, int32_t* segment = nullptr, float* u = nullptr) const override;
  Vector3 tangent(Vector3* out, float pos, int32_t* segment = nullptr) const override;
  Vector3 curvature(Vector3* out, float pos, int32_t* segment = nullptr) const override;
  float project(const Vector3& p, float rate, float* dist_sq = nullptr, int32_t* segment = nullptr,
                float* u = nullptr) const override;
  void dump(const char* label) const override;

  const FixedArray<BezierSegment>& segments() const { return _segments; }

private:
  // Segment and parameter of a position, as eval finds them, the segment also into *segment when given;
  // false (the segment -1) for a part without segments.
  bool locate(float pos, int32_t* segment, uint32_t* index, float* u) const;

  FixedArray<BezierSegment> _segments;
};
