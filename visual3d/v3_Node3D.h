#pragma once
// The scene-graph node under every visual object: a local transform, a lazily computed world
// transform, an optional parent (optionally hanging on a part of a multi-part object) and the children.
#include <cstddef>
#include <cstdint>
#include <new>

#include "Core/core_Array.h"
#include "Core/core_Bounds.h"
#include "Core/core_Matrix.h"
#include "Core/core_Quaternion.h"
#include "Core/core_Vector.h"
#include "Driver/RHI-Common/rhi_RenderPacket.h"
#include "visual3d/v3_PassRange.h"

class FixedName;
class HString;
class MultiPartObject3D;
namespace viz3 {
class Scene;
}

class Node3D {
public:
  enum : uint16_t {
    FlagHidden = 1u << 0,
    FlagWorldValid = 1u << 4,
    FlagPosCached = 1u << 5,
    FlagRotCached = 1u << 6,
    FlagRot3Cached = 1u << 7,
    FlagSphereCached = 1u << 8,
    FlagBoundsCached = 1u << 9,
    // The world transform depends on a part of a multi-part object (here or above), whose pose changes
    // without telling the node: it is computed again at every read.
    FlagWorldFollowsPart = 1u << 10,
    CacheFlags = 0x3F0, // bits 4-9
    XformFlags = 0xF0,  // bits 4-7
  };

  Node3D();
  virtual ~Node3D();
  Node3D(const Node3D&) = delete;
  Node3D& operator=(const Node3D&) = delete;

  // A node made on its own starts on a cache line, so the lines the fields below were laid out for are
  // the lines its reads touch: a kept world is read from one line, not from two for half the nodes.
  // Nodes of one size share slots carved in a row from large blocks, so nodes made one after another
  // lie one after another at one stride, as the walks over them run.
  static constexpr std::size_t LineAlign = 64;
  static void* operator new(std::size_t n);
  static void operator delete(void* p, std::size_t n) noexcept;
  // Placement stays as it is, for nodes made inside other storage.
  static void* operator new(std::size_t, void* place) noexcept { return place; }
  static void operator delete(void*, void*) noexcept {}

  virtual const HString& type_name() const = 0;
  // Drawing outside the render interface; no class draws this way here, the hook stays for the slot.
  virtual void draw_immediate(void* /*context*/, uint32_t /*mode*/) {}
  virtual void reserved_hook() {}
  // Per-frame packets of the pass, appended to either list (a list may be null).
  virtual void add_dynamic_packets(const FixedName& /*pass*/, Array<rhi::RenderPacket>* /*opaque*/,
                                   Array<rhi::RenderPacket>* /*transparent*/)
  {
  }
  virtual void get_bounding_sphere(Sphere*) const {}
  virtual void get_world_bounds(AABB*) const {}
  virtual void update(float) {}
  virtual void prepare_render() {}

  const Matrix4& get_world_xform()
  {
    if ((_flags & (FlagWorldValid | FlagWorldFollowsPart)) == FlagWorldValid) return _world_xform;
    return compute_world_xform();
  }
  void update_world_xform_from_part();
  // Hangs child on the part of obj with that name; an unknown name is logged and changes nothing.
  void attach_child(Node3D* child, MultiPartObject3D* obj, const char* part_name);
  // False, with an error, for a child that is this node or one of its ancestors: the tree would become
  // a loop that every walk over it follows for ever.
  bool attach(Node3D* child);
  // Becomes a root that keeps its world placement.
  void detach();
  // Every child becomes a root at its local transform.
  void release_children();
  void set_local_xform(const Matrix4& m);
  // Clears the cached-data flags of this node and of its direct children, and the world transform of
  // every node below: a world transform is computed once after each change above it, then read.
  void invalidate();
  // Inline: a kept, current position is read without writing, so the node's lines stay clean for the
  // frame, and walks over many parts pay no call for it.
  Vector3 get_world_pos()
  {
    constexpr uint16_t kept = FlagPosCached | FlagWorldValid;
    if ((_flags & (kept | FlagWorldFollowsPart)) == kept) return _world_pos;
    return refresh_world_pos();
  }
  const Matrix3& get_world_rot();
  void set_hidden(bool hidden)
  {
    if (hidden) _flags = uint16_t(_flags | FlagHidden);
    else _flags = uint16_t(_flags & ~FlagHidden);
  }
  bool is_hidden() const { return (_flags & FlagHidden) != 0; }

  int32_t priority() const { return _priority; }
  void set_priority(int32_t p) { _priority = p; }
  float max_distance() const { return _max_distance; }
  void set_max_distance(float d) { _max_distance = d; }
  uint32_t layer_mask() const { return _layer_mask; }
  void set_layer_mask(uint32_t m) { _layer_mask = m; }
  // The node's range of that pass, or null.
  const viz3::PassRange* find_pass_range(uint32_t pass_hash) const;

  // Laid out by who reads what, in as few cache lines as can be. A read of a kept world's translation
  // touches the first 48 bytes only; a scene's culling pass reads up to _layer_mask; computing a world
  // also reads the parent and the local transform, and changes walk the children.
  uint16_t _flags = 0;
  int32_t _attach_part = -1;
  Matrix4 _world_xform;
  // Written by every get_world_pos, next to what it reads.
  Vector3 _world_pos{0.0f, 0.0f, 0.0f};
  int32_t _priority = 10000;
  float _max_distance = 10000.0f;
  Sphere _bsphere;
  uint32_t _layer_mask = 0xFFFFFFFFu;
  Node3D* _parent = nullptr;
  MultiPartObject3D* _attach_obj = nullptr;
  Matrix4 _local_xform;
  Array<Node3D*> _children;
  // The render lists, replaced wholesale by the visual class that fills them: one range per pass, the
  // packets of a range contiguous in _packets.
  Array<viz3::PassRange> _pass_ranges;
  Array<rhi::RenderPacket> _packets;
  Quaternion _world_rot{0.0f, 0.0f, 0.0f, 1.0f};
  Matrix3 _world_rot3;
  AABB _world_aabb;

  // The scenes that list the node, kept by the scenes themselves so a node can leave them when it dies.
  const Array<viz3::Scene*>& scenes() const { return _in_scenes; }

private:
  friend class viz3::Scene;
  // Computes the world position again and keeps it.
  Vector3 refresh_world_pos();
  // False when the node is already in that scene.
  bool enter_scene(viz3::Scene* scene);
  void leave_scene(viz3::Scene* scene);

  Array<viz3::Scene*> _in_scenes;
  void clear_cache_flags() { _flags = uint16_t(_flags & ~CacheFlags); }
  // A node whose world is not valid has no valid world below it, so the walk stops there.
  void invalidate_world_below();
  const Matrix4& compute_world_xform();
};
