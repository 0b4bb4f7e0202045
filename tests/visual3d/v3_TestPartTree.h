/*
 * Keeps parts in a flat array in which a part names its parent by index, negative for a root. The
 * rest transform stays as it was added, while the setters replace the local one. Model-space
 * transforms are worked out again on request by walking up to the root, so nothing has to be
 * refreshed after a change.
 */
#pragma once
// A small part provider for the tests: named parts with parents and relative transforms; model-space
// transforms are the products along the parent chain.
#include <string>
#include <vector>

#include "visual3d/v3_MultiPartObject3D.h"

namespace v3test {

class PartTree : public MultiPartObject3D {
public:
  struct Part {
    std::string name;
    int32_t parent = -1;
    Matrix4 rest;
    Matrix4 local;
  };

  uint32_t add(const char* name, int32_t parent, const Matrix4& local)
  {
    _parts.push_back(Part{name, parent, local, local});
    _full.resize(_parts.size());
    return uint32_t(_parts.size() - 1);
  }

  uint32_t part_count() const override { return uint32_t(_parts.size()); }
  const char* part_name(uint32_t i) const override { return _parts[i].name.c_str(); }
  const char* part_node_name(uint32_t i) const override { return _parts[i].name.c_str(); }
  Vector3 part_offset(uint32_t) const override { return Vector3{0.0f, 0.0f, 0.0f}; }
  int32_t part_parent(uint32_t i) const override { return _parts[i].parent; }
  bool is_pose_current() const override { return true; }
  const Matrix4& part_rest_xform(uint32_t i) const override { return _parts[i].rest; }
  const Matrix4& part_xform(uint32_t i) const override { return _parts[i].local; }
  void set_part_xform(uint32_t i, const Matrix4& m) override { _parts[i].local = m; }
  void set_part_xforms(const Matrix4* xforms, uint32_t count) override
  {
    for (uint32_t i = 0; i < count && i < _parts.size(); ++i) _parts[i].local = xforms[i];
  }
  // Rewrites the stored result of the part and its ancestors, so a reference got earlier may
  // change value, and add() can move the storage under it.
  const Matrix4& full_part_xform(uint32_t i) const override
  {
    const Part& p = _parts[i];
    _full[i] = p.parent >= 0 ? full_part_xform(uint32_t(p.parent)) * p.local : p.local;
    return _full[i];
  }

private:
  std::vector<Part> _parts;
  mutable std::vector<Matrix4> _full;
};

} // namespace v3test
