/*
 * Builds box transforms from a marker's position, rotation and half-size, reads its variables by
 * index and prints it. The typed getters go through var(), which holds the one range check, and
 * turn its null into an empty value. An empty value looks the same as a stored zero, so callers
 * should compare the index with var_count() first.
 */
#include "Engine/Logic3D/l3d_Marker.h"

#include <cstring>

#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"

namespace l3d {

void Marker::get_xform(Matrix4* out) const
{
  Matrix4 m;
  Quaternion::to_matrix44(rot, &m);
  // The unit cube reaches 0.5 from the origin, so an extent of 3 needs a factor of 6 to bring its
  // face to 3.
  const float scale[3] = {2.0f * extent.x, 2.0f * extent.y, 2.0f * extent.z};
  // Each column is scaled by its own axis, so the box is stretched along the marker's axes and not
  // the world's.
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) m(r, c) *= scale[c];
  m.set_translation(pos);
  // The last row is written out as 0, 0, 0, 1, whatever the rotation conversion left in it.
  m(3, 0) = 0.0f;
  m(3, 1) = 0.0f;
  m(3, 2) = 0.0f;
  m(3, 3) = 1.0f;
  *out = m;
}

void Marker::get_xform_unscaled(Matrix4* out) const
{
  Matrix4 r;
  Quaternion::to_matrix44(rot, &r);
  Matrix4 m;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m(i, j) = r(i, j);
  m.set_translation(pos);
  *out = m;
}

const Var* Marker::var(uint32_t var_i) const
{
  if (var_i < _var.count()) return &_var[var_i];
  if (assert_failed("var_i < _var.count()", "", __FILE__, __LINE__, false)) TARNIS_BREAK();
  return nullptr;
}

const char* Marker::var_name(uint32_t var_i) const
{
  const Var* v = var(var_i);
  return v ? v->name : nullptr;
}

uint32_t Marker::var_type(uint32_t var_i) const
{
  const Var* v = var(var_i);
  return v ? v->type : 0;
}

int32_t Marker::var_int(uint32_t var_i) const
{
  const Var* v = var(var_i);
  return v ? v->value.i : 0;
}

float Marker::var_float(uint32_t var_i) const
{
  const Var* v = var(var_i);
  return v ? v->value.f : 0.0f;
}

bool Marker::var_bool(uint32_t var_i) const
{
  const Var* v = var(var_i);
  // Any nonzero value counts as true; a bad index gives false.
  return v && v->value.b != 0;
}

const char* Marker::var_string(uint32_t var_i) const
{
  const Var* v = var(var_i);
  return v ? v->value.s : nullptr;
}

void Marker::dump(uint32_t indent) const
{
  TASSERT(indent <= 16);
  if (indent > 16) indent = 16;
  char pad[17];
  std::memset(pad, ' ', indent);
  pad[indent] = 0;
  constexpr float to_deg = 57.29579f;
  float attitude = 0, heading = 0, bank = 0;
  Quaternion::to_euler(rot, &attitude, &heading, &bank);
  Log::printf("%sMarker \"%s\" [%08X]\n", pad, name ? name : "<unnamed>", uid);
  Log::printf("%s  group    = %s\n", pad, group && *group ? group : "<none>");
  Log::printf("%s  pos      = {%.2f, %.2f, %.2f}\n", pad, double(pos.x), double(pos.y), double(pos.z));
  Log::printf("%s  extent   = {%.2f, %.2f, %.2f}\n", pad, double(extent.x), double(extent.y), double(extent.z));
  // Printed as heading, bank, attitude, which is not the order in which to_euler fills them.
  Log::printf("%s  rot-HBP  = {%.2f, %.2f, %.2f}\n", pad, double(heading * to_deg), double(bank * to_deg),
              double(attitude * to_deg));
  Log::printf("%s  vars (%u)\n", pad, _var.count());
  for (const Var& v : _var) print_var(v, pad, pad);
}

} // namespace l3d
