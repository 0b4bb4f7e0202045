/*
 * Supplies what multi-part objects have in common: pose storage, part lookup by name,
 * motive-relative transforms and trackers that turn a part toward a point. It holds no part
 * transforms itself but reads and writes them through the virtual part queries of the provider. A
 * tracker is added, then enabled, then updated with a target; each update works out a new
 * parent-relative transform from the part's current placement and hands it to the provider's
 * setter. Poses are filled part by part, and their matrices are built in a separate step.
 */
#include "visual3d/v3_MultiPartObject3D.h"

#include <cstring>
#include <new>

#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/mem_Allocator.h"

namespace {

constexpr const char* MultiPartChannel = "MultiPartObject3D";

const Matrix4& multipart_identity()
{
  static const Matrix4 identity;
  return identity;
}

// Rounds the byte size up to a multiple of 16: 36 bytes become (36 + 15) & ~15 = 48, and 48 stays
// 48.
size_t pose_padded_translations(uint32_t count) { return (size_t(count) * sizeof(Vector3) + 15u) & ~size_t(15u); }

} // namespace

// --- Pose ---------------------------------------------------------------------------------------------

MultiPartObject3D::Pose::~Pose()
{
  if (_block) mem::std_mem().free(_block);
}

size_t MultiPartObject3D::Pose::block_size(uint32_t count)
{
  return size_t(count) * (sizeof(Matrix4) + sizeof(Quaternion)) + pose_padded_translations(count);
}

void MultiPartObject3D::Pose::resize(uint32_t count)
{
  // An equal count keeps the block and its contents, so resizing before each use costs nothing
  // once the size has settled.
  if (count == _part_count) return;
  if (_block) mem::std_mem().free(_block);
  _block = nullptr;
  _xforms = nullptr;
  _rotations = nullptr;
  _translations = nullptr;
  _part_count = count;
  if (!count) return;
  char* p = static_cast<char*>(mem::std_mem().alloc_aligned(block_size(count), 16));
  // _block owns the memory; the three typed pointers are views into it and are never freed on
  // their own.
  _block = p;
  // The order and offsets of the three arrays must agree with block_size, or the last one would
  // run past the block.
  _xforms = new (p) Matrix4[count];
  _rotations = new (p + size_t(count) * sizeof(Matrix4)) Quaternion[count];
  _translations = new (p + size_t(count) * (sizeof(Matrix4) + sizeof(Quaternion))) Vector3[count];
}

void MultiPartObject3D::Pose::set_part(uint32_t part_i, const Quaternion& rotation, const Vector3& translation)
{
  if (part_i >= _part_count) {
    TASSERT(part_i < _part_count);
    return;
  }
  // The matrices are not touched here: xforms() shows the new values only after build_xforms.
  _rotations[part_i] = rotation;
  _translations[part_i] = translation;
}

const Quaternion& MultiPartObject3D::Pose::rotation(uint32_t part_i) const
{
  static const Quaternion none;
  if (part_i >= _part_count) {
    TASSERT(part_i < _part_count);
    return none;
  }
  return _rotations[part_i];
}

const Vector3& MultiPartObject3D::Pose::translation(uint32_t part_i) const
{
  static const Vector3 none;
  if (part_i >= _part_count) {
    TASSERT(part_i < _part_count);
    return none;
  }
  return _translations[part_i];
}

void MultiPartObject3D::Pose::build_xforms()
{
  for (uint32_t i = 0; i < _part_count; ++i) {
    Quaternion::to_matrix44(_rotations[i], &_xforms[i]);
    _xforms[i].set_translation(_translations[i]);
  }
}

// --- MultiPartObject3D --------------------------------------------------------------------------------

MultiPartObject3D::~MultiPartObject3D()
{
  if (_relative_xforms) mem::free(_relative_xforms);
}

int32_t MultiPartObject3D::find_part(const char* name) const
{
  if (!name) return -1;
  uint32_t n = part_count();
  for (uint32_t i = 0; i < n; ++i) {
    const char* pn = part_name(i);
    // Parts without a name are skipped, and of several parts with the same name the lowest index
    // wins.
    if (pn && std::strcmp(pn, name) == 0) return int32_t(i);
  }
  return -1;
}

bool MultiPartObject3D::set_motive_part(uint32_t relative, uint32_t part_i)
{
  if (part_i >= part_count()) {
    TASSERT_MSG(part_i < part_count(), "motive_part_i < part_count()");
    // A refused call returns the flag as it already stands, not the bit that was asked for.
    return motive_relative();
  }
  _motive_part = part_i;
  // Only bit 0 counts: 3 turns the flag on, 2 turns it off.
  _motive_relative = uint8_t(relative & 1u);
  return _motive_relative != 0;
}

const Matrix4& MultiPartObject3D::get_part_xform(int32_t part_i) const
{
  uint32_t n = part_count();
  if (part_i < 0 || uint32_t(part_i) >= n) {
    Log::error(MultiPartChannel, "part %d out of range (%u parts), identity used\n", part_i, n);
    return multipart_identity();
  }
  if (!_motive_relative) return full_part_xform(uint32_t(part_i));
  // One entry per part lets callers hold the results for different parts side by side. A changed
  // part count replaces the buffer and ends every reference into the old one.
  if (n != _relative_count) {
    if (_relative_xforms) mem::free(_relative_xforms);
    _relative_xforms = static_cast<Matrix4*>(mem::alloc(size_t(n) * sizeof(Matrix4)));
    _relative_count = n;
  }
  Matrix4& entry = _relative_xforms[part_i];
  // Copied first, so that the shift below does not alter the provider's own matrix.
  entry = full_part_xform(uint32_t(part_i));
  // A motive part index left over from a larger part count subtracts nothing.
  if (uint32_t(part_i) != _motive_part && _motive_part < n)
    entry.set_translation(entry.translation() - full_part_xform(_motive_part).translation());
  return entry;
}

int32_t MultiPartObject3D::add_tracker(const char* part_name, const Matrix4& reference, uint32_t axis)
{
  uint32_t i = 0;
  while (i < MaxTrackers && _trackers[i].in_use) ++i;
  if (i == MaxTrackers) {
    Log::error(MultiPartChannel, "can't have more than %u trackers, tracker for \"%s\" ignored\n", MaxTrackers,
               part_name ? part_name : "");
    return -1;
  }
  Tracker& t = _trackers[i];
  t.part = -1;
  t.axis = AxisNone;
  t.in_use = 0;
  // A new tracker starts disabled, and update_tracker ignores it until enable_tracker is called.
  t.enabled = 0;
  int32_t part = find_part(part_name);
  if (part < 0) {
    Log::error(MultiPartChannel, "part named \"%s\" not found, tracker ignored\n", part_name ? part_name : "");
    return -1;
  }
  Matrix4 inverse;
  // A singular reference is reported by the inverse; the tracker stays free.
  if (!reference.invert(&inverse)) return -1;
  t.part = part;
  t.axis = axis;
  // Set only once the part and the inverse are both known, so a failed call leaves the slot for
  // the next one.
  t.in_use = 1;
  t.reference = inverse;
  return int32_t(i);
}

void MultiPartObject3D::enable_tracker(uint32_t i)
{
  if (i < MaxTrackers) _trackers[i].enabled = 1;
}

void MultiPartObject3D::disable_tracker(uint32_t i)
{
  if (i < MaxTrackers) _trackers[i].enabled = 0;
}

Vector3 MultiPartObject3D::tracker_target(uint32_t i) const
{
  if (i >= MaxTrackers || !_trackers[i].in_use) return Vector3{0.0f, 0.0f, 0.0f};
  return _trackers[i].target;
}

void MultiPartObject3D::update_tracker(uint32_t i, const Matrix4& world, const Vector3& target, float weight)
{
  if (i >= MaxTrackers) return;
  Tracker& t = _trackers[i];
  if (!t.in_use || !t.enabled) return;
  uint32_t p = uint32_t(t.part);
  // The index was found when the tracker was added; the provider may have fewer parts by now.
  if (p >= part_count()) return;

  Matrix4 m = world * get_part_xform(t.part);
  Vector3 d = target - m.translation();
  float len = d.length();
  if (len <= Mathf::Epsilon) {
    // A target on the part gives no direction: the part stays as it is.
    t.target = target;
    return;
  }
  d = d / len;

  // Straight up or down the world up gives no basis; make_basis_from_dir takes another up axis.
  Matrix4 b;
  make_basis_from_dir(&b, d);
  // The stored inverse takes the reference orientation out: when the basis equals the reference,
  // the wanted rotation is the identity.
  Matrix4 desired = b * t.reference;
  // The part turns about its own position, so its current world translation is put back.
  desired.set_translation(m.translation());

  Matrix4 inv_world;
  if (!world.invert(&inv_world)) return;
  Matrix4 inv_parent;
  int32_t parent = part_parent(p);
  if (parent >= 0) {
    if (!get_part_xform(parent).invert(&inv_parent)) return;
  }
  // Solves world * parent * l = desired for l. A root has no parent to undo, and inv_parent keeps
  // its default identity.
  Matrix4 l = inv_parent * (inv_world * desired);

  const Matrix4& c = part_xform(p);
  // AxisNone is 4, above AxisZ, so a tracker without an axis turns freely.
  if (t.axis <= AxisZ) constrain_rotation(int(t.axis), c, &l);
  Matrix4 r;
  interpolate_xform(c, l, weight, &r);
  // The result goes through the provider's setter so that it can mark its model-space transforms
  // as out of date; a tracker updated next then sees the turned part.
  set_part_xform(p, r);
  t.target = target;
}
