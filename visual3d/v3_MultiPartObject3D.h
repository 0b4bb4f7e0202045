#pragma once
// An object made of named parts that hang in a hierarchy (a skeleton pose, a multi-piece model), on
// whose parts scene nodes can hang. Providers answer the virtual part queries; the motive part, the
// trackers and the pose type are the object's own services.
#include <cstdint>

#include "Core/core_Matrix.h"
#include "Core/core_Quaternion.h"
#include "Core/core_Vector.h"

class MultiPartObject3D {
public:
  static constexpr uint32_t MaxTrackers = 4;
  static constexpr uint32_t NoPart = 0xFFFFFFFFu;
  // The items of the core's enum "Axis".
  enum : uint32_t { AxisX = 0, AxisY = 1, AxisZ = 2, AxisNone = 4 };

  // A part that turns toward a target point.
  struct Tracker {
    Vector3 target{0.0f, 0.0f, 0.0f};
    int32_t part = -1;
    Matrix4 reference; // inverse of the reference transform given to add_tracker
    uint32_t axis = AxisNone;
    uint8_t in_use = 0;
    uint8_t enabled = 0;
  };

  // One transform per part, kept in a single 16-aligned "StdMem" block: part_count matrices, then as
  // many quaternions, then the translations padded to 16 bytes, so a whole pose moves in a few copies.
  class Pose {
  public:
    Pose() = default;
    ~Pose();
    Pose(const Pose&) = delete;
    Pose& operator=(const Pose&) = delete;

    uint32_t part_count() const { return _part_count; }
    // A new block when the count differs (contents undefined until set); otherwise nothing.
    void resize(uint32_t count);
    void set_part(uint32_t part_i, const Quaternion& rotation, const Vector3& translation);
    const Quaternion& rotation(uint32_t part_i) const;
    const Vector3& translation(uint32_t part_i) const;
    // Each part's matrix from its rotation and translation.
    void build_xforms();
    const Matrix4* xforms() const { return _xforms; }
    const Quaternion* rotations() const { return _rotations; }
    const Vector3* translations() const { return _translations; }
    const void* block() const { return _block; }
    static size_t block_size(uint32_t count);

  private:
    uint32_t _part_count = 0;
    Matrix4* _xforms = nullptr;
    Quaternion* _rotations = nullptr;
    Vector3* _translations = nullptr;
    void* _block = nullptr;
  };

  MultiPartObject3D() = default;
  virtual ~MultiPartObject3D();
  MultiPartObject3D(const MultiPartObject3D&) = delete;
  MultiPartObject3D& operator=(const MultiPartObject3D&) = delete;

  virtual uint32_t part_count() const = 0;
  virtual const char* part_name(uint32_t i) const = 0;
  // The first part of that name (byte-wise, case-sensitive), or -1.
  virtual int32_t find_part(const char* name) const;
  // The name under which animation clips address the part.
  virtual const char* part_node_name(uint32_t i) const = 0;
  virtual Vector3 part_offset(uint32_t i) const = 0;
  // -1 for a root.
  virtual int32_t part_parent(uint32_t i) const = 0;
  virtual int32_t part_mirror(uint32_t /*i*/) const { return -1; }
  // True when no part transform changed since the model-space transforms were last computed.
  virtual bool is_pose_current() const = 0;
  // Relative to the parent part.
  virtual const Matrix4& part_rest_xform(uint32_t i) const = 0;
  virtual const Matrix4& part_xform(uint32_t i) const = 0;
  virtual void set_part_xform(uint32_t i, const Matrix4& m) = 0;
  virtual void set_part_xforms(const Matrix4* xforms, uint32_t count) = 0;
  // Kept for providers that want a hook; nothing here calls it.
  virtual void reserved_hook(void* /*arg*/) {}
  // In the object's own space.
  virtual const Matrix4& full_part_xform(uint32_t i) const = 0;

  // Stores the motive part and bit 0 of relative as the motive-relative flag; returns that bit. A part
  // past the count is reported and changes nothing.
  bool set_motive_part(uint32_t relative, uint32_t part_i);
  uint32_t motive_part() const { return _motive_part; }
  bool motive_relative() const { return _motive_relative != 0; }
  // The part's model-space transform as clients use it: with the motive part's translation taken off
  // when motive-relative. The reference holds until the next call for the same part.
  const Matrix4& get_part_xform(int32_t part_i) const;

  // The tracker index 0..3, or -1 (all taken, or no such part).
  int32_t add_tracker(const char* part_name, const Matrix4& reference, uint32_t axis);
  void enable_tracker(uint32_t i);
  void disable_tracker(uint32_t i);
  // Turns the tracked part toward target (world space) by weight; world places the object.
  void update_tracker(uint32_t i, const Matrix4& world, const Vector3& target, float weight);
  Vector3 tracker_target(uint32_t i) const;
  const Tracker& tracker(uint32_t i) const { return _trackers[i < MaxTrackers ? i : 0]; }

private:
  uint32_t _motive_part = NoPart;
  uint8_t _motive_relative = 0;
  // Written by get_part_xform, which is a query for its callers.
  mutable Matrix4* _relative_xforms = nullptr;
  mutable uint32_t _relative_count = 0;
  Tracker _trackers[MaxTrackers];
};
