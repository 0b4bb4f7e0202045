#pragma once
// An object made of named parts with their own transforms (a skeleton pose, a multi-piece model), on
// whose parts scene nodes can hang.
#include <cstdint>

#include "Core/core_Matrix.h"

class MultiPartObject3D {
public:
  virtual ~MultiPartObject3D() {}
  // The part's index, or a negative value when there is no part of that name.
  virtual int32_t find_part(const char* name) const = 0;
  // The part's current transform within the object.
  virtual const Matrix4& get_part_xform(int32_t part) const = 0;
};
