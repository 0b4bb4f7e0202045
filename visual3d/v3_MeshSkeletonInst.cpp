/*
 * Keeps the bone transforms of one object bound to a shared skeleton and turns them into
 * model-space and skinning matrices. Binding sizes three parallel arrays to the bone count, loads
 * the rest transforms and links each bone to its parent's model-space slot. The setters write
 * parent-relative transforms and only raise _stale; the readers of model-space data recompute
 * first when it is raised. A pose is applied in place on the model-space array without raising the
 * flag, so it has to come after the relative writes and before the reads meant to see it.
 */
#include "visual3d/v3_MeshSkeletonInst.h"

#include <xmmintrin.h>

#include "Core/core_HString.h"
#include "Core/core_Quaternion.h"
#include "Core/dbg_Assert.h"
#include "resources/rc_ResourceCache.h"
#include "visual3d/v3_MeshSkeleton.h"

namespace {

// Shared fallback for getters that return a reference, so a bad index still yields a matrix that
// outlives the call.
const Matrix4& skeleton_inst_identity()
{
  static const Matrix4 identity;
  return identity;
}

// out = a x b on the upper 3x4 parts, the bottom row (0, 0, 0, 1); out may not alias a or b. Each
// row of out is a weighted sum of b's rows, four columns at a time.
void skeleton_affine_mul(Matrix4& out, const Matrix4& a, const Matrix4& b)
{
  const float* x = a.m;
  const __m128 b0 = _mm_loadu_ps(b.m), b1 = _mm_loadu_ps(b.m + 4), b2 = _mm_loadu_ps(b.m + 8);
  for (int r = 0; r < 3; ++r, x += 4) {
    __m128 v = _mm_mul_ps(_mm_set1_ps(x[0]), b0);
    v = _mm_add_ps(v, _mm_mul_ps(_mm_set1_ps(x[1]), b1));
    v = _mm_add_ps(v, _mm_mul_ps(_mm_set1_ps(x[2]), b2));
    // b's bottom row counts as (0, 0, 0, 1), so a's fourth element reaches only the translation
    // column. With identity rotations and x translations of 5 in a and 2 in b, row 0 becomes (1,
    // 0, 0, 2 + 5).
    v = _mm_add_ps(v, _mm_setr_ps(0.0f, 0.0f, 0.0f, x[3]));
    _mm_storeu_ps(out.m + r * 4, v);
  }
  _mm_storeu_ps(out.m + 12, _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f));
}

// The rotation of m without its scale: the quaternion of a scaled matrix is not its rotation's.
Matrix4 skeleton_unscaled(const Matrix4& m)
{
  Matrix4 r = m;
  for (int c = 0; c < 3; ++c) {
    const Vector3 v = r.column(c);
    const float len = v.length();
    // A column of almost no length has no direction to keep and stays as it is, which avoids
    // dividing by nearly zero.
    if (len > Mathf::Epsilon) r.set_column(c, v / len);
  }
  return r;
}

// Reports a failed check under the condition it names.
void skeleton_inst_misuse(const char* condition)
{
  if (assert_failed(condition, "", __FILE__, __LINE__, false)) TARNIS_BREAK();
}

} // namespace

MeshSkeletonInst::MeshSkeletonInst()
    : _part_xform(&mem::tmp_mem()), _full_part_xfrm(&mem::tmp_mem()), _parent_links(&mem::tmp_mem())
{
}

// The skeleton lists its users by pointer, so the instance must leave that list before its memory
// goes.
MeshSkeletonInst::~MeshSkeletonInst() { unbind(); }

void MeshSkeletonInst::unbind()
{
  if (!_data) return;
  array_remove_unique(_data->_users, this);
  // The arrays keep their size; part_count goes by _data and reports 0 from here on.
  _data = nullptr;
}

bool MeshSkeletonInst::bind(const MeshSkeleton* skeleton)
{
  // Null is refused before unbind, so such a call leaves the current binding alone.
  if (!skeleton) return false;
  unbind();
  const uint32_t n = skeleton->bone_count();
  // The three arrays share one index and must have one length. If any resize fails, all are
  // emptied and the instance stays unbound.
  if (!_part_xform.resize(n) || !_full_part_xfrm.resize(n) || !_parent_links.resize(n)) {
    _data = nullptr;
    _part_xform.clear();
    _full_part_xfrm.clear();
    _parent_links.clear();
    return false;
  }
  _data = skeleton;
  // Unbound just above, so not in the list: an instance is a user of its one skeleton exactly once.
  MeshSkeletonInst* self = this;
  skeleton->_users.add(1, &self);
  for (uint32_t i = 0; i < n; ++i) {
    const MeshSkeleton::Bone& b = skeleton->bone(i);
    _part_xform[i] = b.rest;
    _full_part_xfrm[i] = Matrix4();
    // The links point into the storage of _full_part_xfrm, so it must have its final size by now:
    // a later resize could move the elements and leave the links dangling.
    _parent_links[i] = b.parent < 0 ? nullptr : &_full_part_xfrm[uint32_t(b.parent)];
  }
  // The model-space slots hold only default matrices so far; the flag makes the first read compute
  // them from the rest transforms.
  _stale = 1;
  return true;
}

bool MeshSkeletonInst::bind_by_name(const char* name)
{
  Resource* r = ResourceCache::instance().get(MeshSkeleton::class_name(), HString(name ? name : ""));
  // The cast is not checked at run time; it rests on the lookup having been made under
  // MeshSkeleton's class name.
  return r ? bind(static_cast<MeshSkeleton*>(r)) : false;
}

uint32_t MeshSkeletonInst::part_count() const { return _data ? _part_xform.count() : 0; }

const char* MeshSkeletonInst::part_name(uint32_t i) const
{
  return _data && i < part_count() ? _data->bone(i).name : nullptr;
}

int32_t MeshSkeletonInst::find_part(const char* name) const { return _data ? _data->find_part(name) : -1; }

const char* MeshSkeletonInst::part_node_name(uint32_t i) const
{
  return _data && i < part_count() ? _data->bone(i).node_name : nullptr;
}

Vector3 MeshSkeletonInst::part_offset(uint32_t) const { return Vector3{0.0f, 0.0f, 0.0f}; }

int32_t MeshSkeletonInst::part_parent(uint32_t i) const
{
  return _data && i < part_count() ? _data->bone(i).parent : -1;
}

int32_t MeshSkeletonInst::part_mirror(uint32_t i) const
{
  return _data && i < part_count() ? _data->bone(i).mirror : -1;
}

const Matrix4& MeshSkeletonInst::part_rest_xform(uint32_t i) const
{
  return _data && i < part_count() ? _data->bone(i).rest : skeleton_inst_identity();
}

const Matrix4& MeshSkeletonInst::part_xform(uint32_t i) const
{
  if (i >= _part_xform.count()) {
    skeleton_inst_misuse("part_i < _part_xform.count()");
    return skeleton_inst_identity();
  }
  return _part_xform[i];
}

void MeshSkeletonInst::set_part_xform(uint32_t i, const Matrix4& m)
{
  if (i >= _part_xform.count()) return;
  _part_xform[i] = m;
  _stale = 1;
}

void MeshSkeletonInst::set_part_xforms(const Matrix4* xforms, uint32_t count)
{
  // A whole set or nothing: a wrong count is refused before any bone is written. A null pointer
  // passes only together with a count of 0 on an instance without bones.
  if (count != _part_xform.count() || (count && !xforms)) {
    skeleton_inst_misuse("xform.count() == _part_xform.count()");
    return;
  }
  for (uint32_t i = 0; i < count; ++i) _part_xform[i] = xforms[i];
  _stale = 1;
}

const Matrix4& MeshSkeletonInst::full_part_xform(uint32_t i) const
{
  if (i >= _full_part_xfrm.count()) {
    skeleton_inst_misuse("part_i < _full_part_xfrm.count()");
    return skeleton_inst_identity();
  }
  // The setters leave the work to this point, so writing 50 bones and then reading them costs one
  // recompute, not 50.
  if (_stale) recompute();
  return _full_part_xfrm[i];
}

void MeshSkeletonInst::skin_matrices(Matrix4* out, uint32_t n) const
{
  if (!_data) {
    skeleton_inst_misuse("_data");
    return;
  }
  if (n > _part_xform.count()) {
    skeleton_inst_misuse("xform_count <= _part_xform.count()");
    return;
  }
  // The loop below indexes the instance's array and the skeleton's inverse binds with the same i,
  // so n is checked against both counts.
  if (_data->bone_count() != n) {
    skeleton_inst_misuse("bone_inv_bind.count() == xform_count");
    return;
  }
  if (!n) return;
  if (_stale) recompute();
  // An unset motive part is NoPart, 0xFFFFFFFF, which fails the range test, so nothing is
  // subtracted then.
  const bool relative = motive_relative() && motive_part() < n;
  const Vector3 motive = relative ? _full_part_xfrm[motive_part()].translation() : Vector3{0.0f, 0.0f, 0.0f};
  for (uint32_t i = 0; i < n; ++i) {
    if (relative) {
      Matrix4 f = _full_part_xfrm[i];
      // Only the position shifts, the rotation stays. With the motive part at (3, 0, 1), a bone at
      // (4, 2, 1) moves to (1, 2, 0).
      f.set_translation(f.translation() - motive);
      skeleton_affine_mul(out[i], f, _data->inverse_bind(i));
    } else {
      skeleton_affine_mul(out[i], _full_part_xfrm[i], _data->inverse_bind(i));
    }
  }
}

void MeshSkeletonInst::apply_pose(const MultiPartObject3D::Pose& pose, float weight)
{
  const uint32_t n = part_count();
  if (pose.part_count() != n) {
    skeleton_inst_misuse("pose.part_count() == this->part_count()");
    return;
  }
  if (!n) return;
  // Must come before the edit: a recompute after it would overwrite the posed matrices. With the
  // flag down, later reads return them as they are.
  if (_stale) recompute();
  const auto pose_matrix = [&pose](uint32_t i) {
    Matrix4 m;
    Quaternion::to_matrix44(pose.rotation(i), &m);
    m.set_translation(pose.translation(i));
    return m;
  };
  if (weight >= 0.999999f) {
    for (uint32_t i = 0; i < n; ++i) {
      // Copied because the product goes into the slot it reads from. The pose stands on the left
      // and so acts in model space; each bone is multiplied on its own and nothing is handed down
      // to its children.
      const Matrix4 f = _full_part_xfrm[i];
      Matrix4::mul(_full_part_xfrm[i], pose_matrix(i), f);
    }
    return;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const Matrix4 f = _full_part_xfrm[i];
    Matrix4 g;
    Matrix4::mul(g, pose_matrix(i), f);
    Quaternion q0, q1;
    Quaternion::from_matrix44(skeleton_unscaled(f), &q0);
    Quaternion::from_matrix44(skeleton_unscaled(g), &q1);
    // q and -q are the same rotation, and the flip makes the blend take the shorter way. Between
    // (0, 0, 0, 1) and (0, 0, 0, -1) a plain blend at 0.5 would be all zeros; flipped, it stays
    // (0, 0, 0, 1).
    if (q0.dot(q1) <= 0.0f) q1 = Quaternion(-q1.x, -q1.y, -q1.z, -q1.w);
    Quaternion q(q0.x + (q1.x - q0.x) * weight, q0.y + (q1.y - q0.y) * weight, q0.z + (q1.z - q0.z) * weight,
                 q0.w + (q1.w - q0.w) * weight);
    const float len = q.length();
    // Blending by components shortens the quaternion: halfway between two with a dot product of 0
    // the length is about 0.707. It is scaled back to 1 before it becomes a matrix.
    if (len > 1e-6f) q = Quaternion(q.x / len, q.y / len, q.z / len, q.w / len);
    const Vector3 t0 = f.translation(), t1 = g.translation();
    Quaternion::to_matrix44(q, &_full_part_xfrm[i]);
    _full_part_xfrm[i].set_translation(t0 + (t1 - t0) * weight);
  }
}

// Const because the getters call it: the model-space array and the flag are a mutable cache over
// the relative transforms.
void MeshSkeletonInst::recompute() const
{
  const uint32_t n = _part_xform.count();
  if (!_data || !n) {
    _stale = 0;
    return;
  }
  // With parents ahead of their children one pass is enough, as each link points to a slot
  // finished earlier in the same loop.
  if (_data->parents_first()) {
    for (uint32_t i = 0; i < n; ++i) {
      if (!_parent_links[i]) _full_part_xfrm[i] = _part_xform[i];
      else skeleton_affine_mul(_full_part_xfrm[i], *_parent_links[i], _part_xform[i]);
    }
  } else {
    // A parent may come after its child: each bone waits for its chain up to a done bone or a root.
    // The record's parents are known not to loop, so a chain is at most n long; no recursion.
    Array<uint8_t> done(&mem::tmp_mem());
    Array<uint32_t> chain(&mem::tmp_mem());
    done.resize(n);
    for (uint32_t i = 0; i < n; ++i) done[i] = 0;
    for (uint32_t i = 0; i < n; ++i) {
      chain.clear();
      // If bone 0 hangs on 2 and 2 on the root 1, the walk from 0 collects 0, 2, 1. The later
      // turns of 1 and 2 find them done and collect nothing.
      for (int32_t b = int32_t(i); b >= 0 && !done[uint32_t(b)]; b = _data->bone(uint32_t(b)).parent) {
        const uint32_t u = uint32_t(b);
        chain.add(1, &u);
      }
      // The chain runs from child to ancestor, so it is worked off backwards: the first bone taken
      // is a root or has a finished parent.
      for (uint32_t k = chain.count(); k-- > 0;) {
        const uint32_t b = chain[k];
        const int32_t p = _data->bone(b).parent;
        if (p < 0) _full_part_xfrm[b] = _part_xform[b];
        else Matrix4::mul(_full_part_xfrm[b], _full_part_xfrm[uint32_t(p)], _part_xform[b]);
        done[b] = 1;
      }
    }
  }
  _stale = 0;
}
