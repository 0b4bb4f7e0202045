#pragma once
// A named oriented box of a marker set: position, rotation, half-size, a group and typed variables.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_Matrix.h"
#include "Core/core_Quaternion.h"
#include "Core/core_Vector.h"
#include "Engine/Logic3D/l3d_Var.h"

namespace l3d {

class Marker {
public:
  Marker() : _var(&mem::tmp_mem()) {}

  // Maps the unit cube about the origin onto the marker's box.
  void get_xform(Matrix4* out) const;
  // Rotation and position only.
  void get_xform_unscaled(Matrix4* out) const;

  uint32_t var_count() const { return _var.count(); }
  // By index; an index past the variables is misuse and gives an empty value. Types are not checked.
  const char* var_name(uint32_t var_i) const;
  uint32_t var_type(uint32_t var_i) const;
  int32_t var_int(uint32_t var_i) const;
  float var_float(uint32_t var_i) const;
  bool var_bool(uint32_t var_i) const;
  const char* var_string(uint32_t var_i) const;

  void dump(uint32_t indent) const;

  uint32_t uid = 0;
  const char* name = nullptr;
  const char* group = nullptr;
  Vector3 pos{0.0f, 0.0f, 0.0f};
  Quaternion rot;
  Vector3 extent{0.0f, 0.0f, 0.0f};
  Array<Var> _var;

private:
  const Var* var(uint32_t var_i) const;
};

} // namespace l3d
