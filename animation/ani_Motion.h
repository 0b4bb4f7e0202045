#pragma once
// A small tree of up to 16 nodes that animates one multi-part object: clip nodes play clips, inner
// nodes drive them by travelled distance or a parameter, blend them by direction or parameter, or
// cross-fade from a frozen pose to a new tree. The owner updates it every frame with the time step and
// the entity's displacement; poses are evaluated only when asked and only for stale nodes.
#include <cstdint>

#include "Core/core_FixedName.h"
#include "Core/core_FixedString.h"
#include "Core/core_Vector.h"
#include "animation/ani_Animation.h"
#include "animation/ani_PoseOps.h"

class MultiPartObject3D;

namespace ani2 {

class Motion {
public:
  static constexpr uint32_t MaxNodes = 16;
  static constexpr uint32_t MaxChildren = 6;

  class Node {
  public:
    enum Type : uint32_t {
      typeNone = 0,
      typeAnimation = 2,
      typePose = 3,
      typeTransition = 4,
      typeDirectionalBlendXZ = 6,
      typeAnimationByVelocity = 8,
      typeAnimationByParam1 = 9,
      typeParam1Blend = 10,
      typeParamXBlend = 11,
    };

    Node() = default;
    virtual ~Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    uint32_t type() const { return _type; }
    bool self_update() const { return (_self_update & 1) != 0; }
    float weight() const { return _weight; }
    float rate() const { return _rate; }
    int32_t dir_z() const { return _dir_z; }
    int32_t dir_x() const { return _dir_x; }
    float dir_blend() const { return _dir_blend; }
    Node* child(uint32_t i) const { return i < MaxChildren ? _child[i] : nullptr; }
    Node* sync_follower() const { return _sync_follower; }
    uint32_t depth() const { return _depth; }
    Node* parent() const { return _parent; }
    Node* sync_master() const { return _sync; }
    const Pose& pose() const { return _pose; }
    bool pose_current() const { return (_pose_current & 1) != 0; }
    const Vector3& velocity() const { return _velocity; }
    const Vector3& delta() const { return _delta; }
    float blend_time() const { return _blend_time; }
    float blend_duration() const { return _blend_duration; }
    const Animation& ani() const { return _ani; }
    const char* ani_name() const { return _ani_name.c_str(); }
    float ani_speed() const { return _ani_speed; }
    float param(uint32_t i) const { return i < 2 ? _param[i] : 0.0f; }
    const FixedName& name() const { return _name; }

  private:
    friend class Motion;

    void clear_links();
    // Whether this node finished; driven nodes answer false.
    bool update(float dt, const Vector3& displacement);
    void evaluate();
    // Clip length in real seconds: duration over speed, 0 for a standing clip.
    float clip_length() const;

    uint32_t _type = typeNone;
    uint8_t _self_update = 1;
    float _weight = 1.0f;
    float _rate = 1.0f;
    int32_t _dir_z = 0;
    int32_t _dir_x = 0;
    float _dir_blend = 0.0f;
    Node* _child[MaxChildren] = {};
    Node* _sync_follower = nullptr;
    uint32_t _depth = 0;
    Node* _parent = nullptr;
    Node* _sync = nullptr;
    Pose _pose;
    uint8_t _pose_current = 0;
    Vector3 _velocity;
    Vector3 _delta;
    float _blend_time = 0.0f;
    float _blend_duration = 0.0f;
    Animation _ani;
    FixedString<27> _ani_name;
    float _ani_speed = 0.0f;
    float _param[2] = {0.0f, 0.0f};
    FixedName _name{""};
  };

  Motion() = default;
  virtual ~Motion();
  Motion(const Motion&) = delete;
  Motion& operator=(const Motion&) = delete;

  // Binds the object and empties the tree.
  void start(MultiPartObject3D* obj);
  // Empties the tree and unbinds the object.
  void reset();

  // Each adder takes the lowest free pool slot and returns null when none is left.
  // Null (and bit 2 of the flags cleared) when no loaded clip has that name.
  Node* add_animation(const char* clip_name, bool looped, float speed);
  Node* add_animation_by_velocity();
  Node* add_animation_by_param1();
  Node* add_pose(const Pose& pose);
  Node* add_transition(float duration);
  Node* add_directional_blend_xz();
  Node* add_param1_blend();
  Node* add_paramx_blend();

  void set_node_name(Node* node, const char* name);
  // Puts child in parent's first free child slot. Refused (false, with an error) when all six are
  // taken or when child is parent or one of its ancestors: a cycle would never end a walk of the tree.
  bool link(Node* parent, Node* child, float weight);
  void sync(Node* master, Node* follower, bool enabled);
  void set_pose(Node* node, const Pose& pose);
  void set_param(Node* node, uint32_t param_i, float value);
  Node* find_node(uint32_t name_hash) const;

  // displacement: the entity's movement over this step; out_delta (may be null) gets the root motion.
  void update(float dt, const Vector3& displacement, Vector3* out_delta);
  void evaluate();
  // Null when the tree is empty.
  const Pose* evaluate_root();
  // The whole tree becomes one pose node holding the current pose, returned to be blended from.
  Node* freeze();
  float get_duration();
  float get_progress();

  void write_root_pose_partial(Pose& pose);
  void blend_root_into(float weight, Pose& pose);
  // The parts the root's clips animate (every part for a pose root): what an additive layer may touch.
  bool root_animates_part(uint32_t part_i);

  uint32_t node_count() const { return _node_count; }
  Node* node(uint32_t i) const { return i < _node_count ? _node[i] : nullptr; }
  // After a rebuild when the tree changed.
  Node* root_node();
  Node* order(uint32_t i) const { return i < _node_count ? _order[i] : nullptr; }
  uint32_t node_used() const { return _node_used; }
  uint8_t flags() const { return _flags; }
  bool finished() const { return _finished != 0; }
  const Vector3& velocity() const { return _velocity; }
  MultiPartObject3D* object() const { return _obj; }

  enum : uint8_t { flagChanged = 1, flagUpdated = 2, flagStarted = 4 };

private:
  Node* take_node(uint32_t type);
  void free_slot(Node* node);
  void remove_from_tree(Node* node);
  void empty_tree();
  void rebuild_if_changed();
  void rebuild();
  bool validate() const;
  void dissolve_transition(Node* transition);

  uint32_t _node_count = 0;
  Node* _node[MaxNodes] = {};
  Node* _order[MaxNodes] = {};
  Node* _root_node = nullptr;
  Node* _node_pool = nullptr;
  uint32_t _node_used = 0;
  uint8_t _flags = flagChanged;
  MultiPartObject3D* _obj = nullptr;
  uint8_t _finished = 1;
  Vector3 _velocity;
};

} // namespace ani2
