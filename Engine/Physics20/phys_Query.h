#pragma once
// The records of the world's ray and sweep queries; every length and point in engine units.
#include <cstdint>

#include "Core/core_Matrix.h"
#include "Core/core_Vector.h"

namespace phys {

class CollisionObject;

struct RayHit {
  CollisionObject* object = nullptr;
  float distance = 0.0f; // from the ray's start
  Vector3 normal;        // world space
  int32_t triangle = -1; // in a mesh, -1 when none
};

struct RayQuery {
  enum : uint32_t {
    AcceptPhantoms = 1u << 0,
    AcceptObjects = 1u << 1,
    AcceptBodies = 1u << 2,
    OnlyKindA = 1u << 3,
    OnlyKindB = 1u << 4,
  };
  Vector3 from;
  Vector3 to;
  int32_t mask = -1; // low 16 bits filter
  int32_t kind_a = 0;
  int32_t kind_b = 0;
  uint32_t flags = 0;
};
static_assert(sizeof(RayQuery) == 40, "the query record keeps its layout");

struct SweepQuery {
  Matrix4 from;
  Matrix4 to;
  int32_t mask = -1; // low 16 bits filter
};

struct SweepHit {
  CollisionObject* object = nullptr;
  Vector3 point;
  Vector3 normal;
  int32_t triangle = -1;
};

} // namespace phys
