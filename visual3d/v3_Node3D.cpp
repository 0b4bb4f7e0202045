#include "visual3d/v3_Node3D.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Core/core_Math.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/mem_Allocator.h"
#include "visual3d/v3_MultiPartObject3D.h"
#include "visual3d/v3_Scene.h"

namespace v3_node_detail {

// out = a * b on the upper 3x4 parts; the bottom row is (0, 0, 0, 1). out may not alias a or b.
// Each output row is a sum of b's rows scaled by a's row, added in the same order as the plain
// products, so the results are the same to the bit.
inline void mul_3x4(Matrix4& out, const Matrix4& a, const Matrix4& b)
{
#if defined(__SSE2__)
  const __m128 b0 = _mm_loadu_ps(b.m), b1 = _mm_loadu_ps(b.m + 4), b2 = _mm_loadu_ps(b.m + 8);
  const __m128 last = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
  for (int r = 0; r < 3; ++r) {
    const float* x = a.m + 4 * r;
    const __m128 v = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(x[0]), b0), _mm_mul_ps(_mm_set1_ps(x[1]), b1)),
                                _mm_mul_ps(_mm_set1_ps(x[2]), b2));
    // Only the translation column takes a's translation: adding 0 elsewhere would turn -0 into +0.
    const __m128 t = _mm_add_ps(v, _mm_set1_ps(x[3]));
    _mm_storeu_ps(out.m + 4 * r, _mm_or_ps(_mm_andnot_ps(last, v), _mm_and_ps(last, t)));
  }
  _mm_storeu_ps(out.m + 12, _mm_set_ps(1.0f, 0.0f, 0.0f, 0.0f));
#else
  const float* x = a.m;
  const float* y = b.m;
  float* o = out.m;
  for (int r = 0; r < 3; ++r, x += 4, o += 4) {
    o[0] = x[0] * y[0] + x[1] * y[4] + x[2] * y[8];
    o[1] = x[0] * y[1] + x[1] * y[5] + x[2] * y[9];
    o[2] = x[0] * y[2] + x[1] * y[6] + x[2] * y[10];
    o[3] = x[0] * y[3] + x[1] * y[7] + x[2] * y[11] + x[3];
  }
  out.m[12] = 0.0f;
  out.m[13] = 0.0f;
  out.m[14] = 0.0f;
  out.m[15] = 1.0f;
#endif
}

#if !defined(TARNIS_SANITIZE)
// Slots of one size class (a multiple of the line), freed slots linked through their first bytes. The
// blocks are never given back: a freed slot waits for the next node of its size.
struct NodeSlots {
  void* free = nullptr;
  uint8_t* next = nullptr;
  uint8_t* end = nullptr;
};
constexpr std::size_t NodeSlotClasses = 16; // up to 1 KiB; larger nodes take the heap directly
constexpr std::size_t NodeSlotBlock = 64 * 1024;
NodeSlots g_node_slots[NodeSlotClasses];
#endif

} // namespace v3_node_detail

void* Node3D::operator new(std::size_t n)
{
  const std::size_t lines = (n + LineAlign - 1) / LineAlign;
#if !defined(TARNIS_SANITIZE)
  if (lines >= 1 && lines <= v3_node_detail::NodeSlotClasses) {
    mem::MemLock lock;
    v3_node_detail::NodeSlots& c = v3_node_detail::g_node_slots[lines - 1];
    if (void* p = c.free) {
      c.free = *static_cast<void**>(p);
      return p;
    }
    const std::size_t size = lines * LineAlign;
    if (std::size_t(c.end - c.next) < size) {
      c.next = static_cast<uint8_t*>(::operator new(v3_node_detail::NodeSlotBlock, std::align_val_t{LineAlign}));
      c.end = c.next + v3_node_detail::NodeSlotBlock;
    }
    void* p = c.next;
    c.next += size;
    return p;
  }
#endif
  // Larger nodes are blocks of their own, and so is every node under the sanitizers, so each is checked.
  (void)lines;
  return ::operator new(n, std::align_val_t{LineAlign});
}

void Node3D::operator delete(void* p, std::size_t n) noexcept
{
  if (!p) return;
#if !defined(TARNIS_SANITIZE)
  const std::size_t lines = (n + LineAlign - 1) / LineAlign;
  if (lines >= 1 && lines <= v3_node_detail::NodeSlotClasses) {
    mem::MemLock lock;
    v3_node_detail::NodeSlots& c = v3_node_detail::g_node_slots[lines - 1];
    *static_cast<void**>(p) = c.free;
    c.free = p;
    return;
  }
#endif
  (void)n;
  ::operator delete(p, std::align_val_t{LineAlign});
}

Node3D::Node3D()
  : _children(&mem::tmp_mem()), _pass_ranges(&mem::tmp_mem()), _packets(&mem::tmp_mem()),
    _in_scenes(&mem::tmp_mem())
{
}

Node3D::~Node3D()
{
  // Scenes do not own their nodes: without this a scene would go on drawing freed memory.
  for (viz3::Scene* s : _in_scenes) s->forget(this);
  _in_scenes.clear();
  detach();
  release_children();
}

bool Node3D::enter_scene(viz3::Scene* scene)
{
  for (viz3::Scene* s : _in_scenes)
    if (s == scene) return false;
  _in_scenes.add(1, &scene);
  return true;
}

void Node3D::leave_scene(viz3::Scene* scene)
{
  for (uint32_t i = 0; i < _in_scenes.count(); ++i) {
    if (_in_scenes[i] == scene) {
      _in_scenes.remove(i);
      return;
    }
  }
}

const Matrix4& Node3D::compute_world_xform()
{
  bool follows_part = false;
  if (!_parent) {
    _world_xform = _local_xform;
  } else if (_attach_obj && _attach_part != -1) {
    update_world_xform_from_part();
    follows_part = true;
  } else {
    // The parent's world and this node's local are other matrices, so the product goes straight in.
    v3_node_detail::mul_3x4(_world_xform, _parent->get_world_xform(), _local_xform);
    follows_part = (_parent->_flags & FlagWorldFollowsPart) != 0;
  }
  // A new world leaves the kept position behind.
  _flags = uint16_t((_flags & ~(FlagWorldFollowsPart | FlagPosCached)) | FlagWorldValid |
                    (follows_part ? FlagWorldFollowsPart : 0));
  return _world_xform;
}

void Node3D::update_world_xform_from_part()
{
  if (!_parent || !_attach_obj) return;
  Matrix4 pq;
  v3_node_detail::mul_3x4(pq, _parent->get_world_xform(), _attach_obj->get_part_xform(_attach_part));
  v3_node_detail::mul_3x4(_world_xform, pq, _local_xform);
}

void Node3D::attach_child(Node3D* child, MultiPartObject3D* obj, const char* part_name)
{
  TASSERT(obj);
  if (!obj || !child) return;
  int32_t part = obj->find_part(part_name);
  if (part < 0) {
    Log::error("Node3D", "part named \"%s\" not found, child attaching ignored\n", part_name ? part_name : "");
    return;
  }
  if (!attach(child)) return;
  child->_attach_obj = obj;
  child->_attach_part = part;
}

bool Node3D::attach(Node3D* child)
{
  if (!child) return false;
  for (const Node3D* n = this; n; n = n->_parent)
    if (n == child) {
      Log::error("Node3D", "a node cannot be attached below itself, attaching ignored\n");
      return false;
    }
  // A node is listed by one parent only: re-parenting takes it off the former parent's list.
  if (child->_parent && child->_parent != this) {
    Array<Node3D*>& old = child->_parent->_children;
    for (uint32_t i = 0; i < old.count(); ++i) {
      if (old[i] == child) {
        old.remove(i);
        break;
      }
    }
  }
  child->_parent = this;
  child->_attach_obj = nullptr;
  child->_attach_part = -1;
  child->clear_cache_flags();
  child->invalidate_world_below();
  for (Node3D* c : _children)
    if (c == child) return true;
  Node3D* p = child;
  _children.add(1, &p);
  return true;
}

void Node3D::detach()
{
  if (!_parent) return;
  Matrix4 world = get_world_xform();
  Array<Node3D*>& list = _parent->_children;
  for (uint32_t i = 0; i < list.count(); ++i) {
    if (list[i] == this) {
      list.remove(i);
      break;
    }
  }
  _parent = nullptr;
  _attach_obj = nullptr;
  _attach_part = -1;
  _local_xform = world;
  invalidate();
}

void Node3D::release_children()
{
  for (Node3D* c : _children) {
    c->_parent = nullptr;
    c->_attach_obj = nullptr;
    c->_attach_part = -1;
    c->clear_cache_flags();
    c->invalidate_world_below();
  }
  _children.clear();
}

void Node3D::set_local_xform(const Matrix4& m)
{
  _local_xform = m;
  invalidate();
}

void Node3D::invalidate()
{
  clear_cache_flags();
  for (Node3D* c : _children) {
    const bool had_world = (c->_flags & FlagWorldValid) != 0;
    c->clear_cache_flags();
    if (had_world) c->invalidate_world_below();
  }
}

void Node3D::invalidate_world_below()
{
  for (Node3D* c : _children)
    if (c->_flags & FlagWorldValid) {
      c->_flags = uint16_t(c->_flags & ~FlagWorldValid);
      c->invalidate_world_below();
    }
}

Vector3 Node3D::refresh_world_pos()
{
  _world_pos = get_world_xform().translation();
  _flags = uint16_t(_flags | FlagPosCached);
  return _world_pos;
}

const Matrix3& Node3D::get_world_rot()
{
  Matrix3 r = get_world_xform().rotation();
  for (int c = 0; c < 3; ++c) {
    Vector3 axis = r.column(c);
    float len = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    if (len > Mathf::Epsilon) r.set_column(c, Vector3{axis.x / len, axis.y / len, axis.z / len});
  }
  Quaternion::from_matrix33(r, &_world_rot);
  _flags = uint16_t(_flags | FlagRotCached);
  Quaternion::to_matrix33(_world_rot, &_world_rot3);
  _flags = uint16_t(_flags | FlagRot3Cached);
  return _world_rot3;
}

const viz3::PassRange* Node3D::find_pass_range(uint32_t pass_hash) const
{
  for (const viz3::PassRange& r : _pass_ranges)
    if (r.name.hash() == pass_hash) return &r;
  return nullptr;
}
