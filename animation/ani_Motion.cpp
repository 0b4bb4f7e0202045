/*
 * Plays a tree of animation nodes and produces one pose for a multi-part object. A caller starts
 * the motion on an object, adds, links and synchronises nodes, then calls update() to advance time
 * and evaluate() to compute poses. Edits to the tree raise a flag, and the next use rebuilds:
 * nodes are sorted so that children come before parents, and an invalid tree is emptied. Nodes
 * come from a fixed pool with one bit per slot, so a node pointer is good only until its slot is
 * freed. freeze() reduces a running tree to one pose, from which a transition can fade.
 */
#include "animation/ani_Motion.h"

#include <new>

#include "Core/core_Math.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/mem_Allocator.h"
#include "visual3d/v3_MultiPartObject3D.h"

namespace ani2 {

namespace {

constexpr const char* MotionLog = "ani.Motion";
constexpr const char* MotionNodeLog = "ani2::Motion::Node";

void motion_identity_pose(Pose& pose, uint32_t count)
{
  pose.resize(count);
  for (uint32_t i = 0; i < count; ++i) pose.set_part(i, Quaternion(), Vector3());
  pose.build_xforms();
}

// Blend targets take the part count of what they blend.
void motion_blend_into(const Pose& from, const Pose& to, float x, Pose* out)
{
  out->resize(from.part_count());
  blend_poses(from, to, x, out);
}

float motion_clamped_time(const Animation& a)
{
  // Both ends have a tolerance of 0.001: with a duration of 2, a time of 2.0005 comes back
  // unchanged while 2.01 is cut to 2. The progress computed from it can therefore stray slightly
  // outside 0..1.
  float t = a.time();
  if (t <= -0.001f) return 0.0f;
  if (t - a.duration() >= 0.001f) return a.duration();
  return t;
}

float motion_progress(const Animation& a)
{
  // A clip without length counts as standing at its start, which avoids dividing by zero.
  if (a.duration() <= Mathf::Epsilon) return 0.0f;
  return motion_clamped_time(a) / a.duration();
}

} // namespace

// --- Node ---------------------------------------------------------------------------------------------

void Motion::Node::clear_links()
{
  // Pool slots are reused without being constructed again, so links and values of the previous use
  // have to be wiped here. _ani and _pose are not touched and keep their old content until the new
  // use fills them.
  _type = typeNone;
  _self_update = 1;
  _weight = 1.0f;
  _rate = 1.0f;
  _dir_z = 0;
  _dir_x = 0;
  _dir_blend = 0.0f;
  for (Node*& c : _child) c = nullptr;
  _sync_follower = nullptr;
  _depth = 0;
  _parent = nullptr;
  _sync = nullptr;
  _pose_current = 0;
  _velocity = Vector3();
  _delta = Vector3();
  _blend_time = 0.0f;
  _blend_duration = 0.0f;
  _ani_name.assign("");
  _ani_speed = 0.0f;
  _param[0] = _param[1] = 0.0f;
  _name.assign("");
}

float Motion::Node::clip_length() const
{
  // The length is in playing time: a clip of duration 2 at speed 2 lasts 1. Speed 0 gives 0
  // instead of a division by zero, and validate() refuses such a clip where it is driven by
  // distance.
  if (_ani.speed() == 0.0f) return 0.0f;
  return _ani.duration() / _ani.speed();
}

bool Motion::Node::update(float dt, const Vector3& d)
{
  _pose_current = 0;
  // link() clears _self_update on children that their parent advances itself. They return false
  // here, so a tree holding such a child does not count as finished.
  if (!self_update()) return false;
  switch (_type) {
  case typeAnimation:
    if (!_sync) {
      _ani.update(dt * _rate, &_velocity, &_delta);
    } else {
      // A follower copies the master's phase, not its time: with the master halfway and a follower
      // lasting 3, the follower is rewound and advanced by 1.5. The master must have been updated
      // already, which rebuild() ensures for nodes of equal depth.
      float p = motion_progress(_sync->_ani);
      _ani.rewind();
      _ani.update(p * clip_length(), nullptr, nullptr);
      _velocity = _sync->_velocity;
      _delta = _sync->_delta;
    }
    // A looped clip does not finish; one that plays once is finished when its time reaches the
    // duration.
    return !_ani.looped() && _ani.time() >= _ani.duration() - Mathf::Epsilon;

  case typePose:
    _velocity = Vector3();
    _delta = Vector3();
    return true;

  case typeTransition: {
    Node* c0 = _child[0];
    Node* c1 = _child[1];
    TASSERT(c0 && c1);
    if (!c0 || !c1) return false;
    float t = _blend_time + dt;
    _velocity = c0->_velocity + c1->_velocity;
    if (t < _blend_duration) {
      _blend_time = t;
      // The weight follows elapsed time: with a duration of 0.2, a _blend_time of 0.05 and a dt of
      // 0.05, t is 0.1 and both children weigh 0.5.
      float w = _blend_duration <= Mathf::Epsilon ? 1.0f : t / _blend_duration;
      c0->_weight = 1.0f - w;
      c1->_weight = w;
      _delta = c0->_delta * (1.0f - w) + c1->_delta * w;
      return false;
    }
    c0->_weight = 0.0f;
    c1->_weight = 1.0f;
    _delta = c1->_delta;
    // Pinning the time to the duration is the mark by which the next Motion::update() knows that
    // this transition can be dissolved.
    _blend_time = _blend_duration;
    return true;
  }

  case typeDirectionalBlendXZ: {
    _delta = Vector3();
    float len = Mathf::sqrt(d.x * d.x + d.z * d.z);
    if (len <= Mathf::Epsilon) {
      _dir_z = 0;
      _weight = 0.0f;
      return false;
    }
    float nx = Mathf::abs(d.x) / len, nz = Mathf::abs(d.z) / len;
    // Shares of the two axes, made to sum to 1: for x = 3 and z = -4 the length is 5, nx is 0.6,
    // nz is 0.8, and the sideways child gets 0.6 / 1.4, about 0.43.
    _dir_blend = nx / (nx + nz);
    // Distance divided by the clip's own speed is the time the clip needs to cover it: 0.1 at
    // speed 2 advances it by 0.05. The children for the other directions advance as well, not just
    // the two being blended.
    for (uint32_t i = 0; i < 4; ++i) {
      Node* c = _child[i];
      TASSERT(c);
      if (c && c->_ani_speed > Mathf::Epsilon) c->_ani.update(len / c->_ani_speed, &c->_velocity, nullptr);
    }
    _velocity = d / dt;
    // The order of linking gives the directions: child 0 is positive z, 1 negative z, 2 negative x
    // and 3 positive x.
    _dir_z = d.z <= 0.0f ? 1 : 0;
    _dir_x = d.x < 0.0f ? 2 : 3;
    return false;
  }

  case typeAnimationByVelocity: {
    Node* c = _child[0];
    TASSERT(c);
    if (!c) return false;
    TASSERT_MSG(c->_ani_speed > Mathf::Epsilon, "_child[0]->_ani_speed > Mathf::Epsilon");
    float s = c->_ani_speed;
    // Under a Param1Blend the pace is that of the mixture, not of this clip alone: with speeds 1
    // and 3 and a parameter of 0.5 it is 2, so a distance of 0.1 advances the clip by 0.05. The
    // follower then takes over the phase through sync.
    if (_parent && _parent->_type == typeParam1Blend && c->_sync_follower)
      s = c->_ani_speed + (c->_sync_follower->_ani_speed - c->_ani_speed) * _parent->_param[0];
    if (s > Mathf::Epsilon) c->_ani.update(d.length() / s, &c->_velocity, nullptr);
    if (dt > Mathf::Epsilon) _velocity = d / dt;
    _delta = Vector3();
    return false;
  }

  case typeAnimationByParam1: {
    Node* c = _child[0];
    TASSERT(c);
    if (!c) return false;
    float p = clamp_blend_weight(_param[0]);
    // The parameter picks a place in the clip: 0.25 of a clip lasting 2 samples it at 0.5.
    // Rewinding first makes the result independent of the previous parameter.
    _blend_time = p * c->clip_length();
    c->_ani.rewind();
    c->_ani.update(_blend_time, &c->_velocity, nullptr);
    c->_pose_current = 0;
    _velocity = Vector3();
    _delta = Vector3();
    return false;
  }

  case typeParam1Blend: {
    Node* c0 = _child[0];
    Node* c1 = _child[1];
    if (!c0 || !c1) {
      TASSERT_MSG(c0, "child_0");
      TASSERT_MSG(c1, "child_1");
      return true;
    }
    float p = _param[0];
    _velocity = c0->_velocity * (1.0f - p) + c1->_velocity * p;
    _delta = c0->_delta * (1.0f - p) + c1->_delta * p;
    // The blend has no time of its own, so it reports finished and leaves the decision to the
    // other nodes of the tree.
    return true;
  }

  case typeParamXBlend: return true;
  default: return false;
  }
}

void Motion::Node::evaluate()
{
  // Driven children are skipped because their parent samples their clips itself; a pose that is
  // still current is not computed twice.
  if (!self_update() || pose_current()) return;
  switch (_type) {
  case typeAnimation: _ani.write_pose(_pose); break;
  case typePose: break;
  case typeTransition: {
    if (!_child[0] || !_child[1]) break;
    float x = _blend_duration <= Mathf::Epsilon ? 1.0f : _blend_time / _blend_duration;
    if (x < 1.0f) {
      motion_blend_into(_child[0]->_pose, _child[1]->_pose, x, &_pose);
    } else {
      TASSERT(_child[1]->_pose.part_count() == _pose.part_count() || !_pose.part_count());
      copy_pose(_child[1]->_pose, &_pose);
    }
    break;
  }
  case typeDirectionalBlendXZ: {
    if (_dir_z < 0 || _dir_z > 3 || _dir_x < 0 || _dir_x > 3) break;
    Node* a = _child[_dir_z];
    Node* b = _child[_dir_x];
    if (!a || !b) break;
    // These children are not evaluated on their own, so their poses have to be written here before
    // they can be blended.
    a->_ani.write_pose(a->_pose);
    b->_ani.write_pose(b->_pose);
    motion_blend_into(a->_pose, b->_pose, _dir_blend, &_pose);
    break;
  }
  case typeAnimationByVelocity:
  case typeAnimationByParam1:
    if (_child[0]) _child[0]->_ani.write_pose(_pose);
    break;
  case typeParam1Blend:
    if (_child[0] && _child[1]) motion_blend_into(_child[0]->_pose, _child[1]->_pose, _param[0], &_pose);
    break;
  case typeParamXBlend: {
    Node* c0 = _child[0];
    // The sign chooses the partner and the size is its weight: -0.3 mixes 0.3 of child 1 into
    // child 0, and 0.3 does the same with child 2. At 0 the weight is 0, so child 0 stands alone.
    Node* other = _param[0] > 0.0f ? _child[2] : _child[1];
    TASSERT(c0 && _child[1] && _child[2]);
    if (c0 && other) motion_blend_into(c0->_pose, other->_pose, Mathf::abs(_param[0]), &_pose);
    break;
  }
  default: break;
  }
  _pose_current = 1;
}

// --- Motion -------------------------------------------------------------------------------------------

Motion::~Motion()
{
  if (!_node_pool) return;
  // The pool is one raw block in which take_node() constructed all nodes at once, so each is
  // destroyed by hand before the block is freed.
  for (uint32_t i = 0; i < MaxNodes; ++i) _node_pool[i].~Node();
  mem::std_mem().free(_node_pool);
}

void Motion::empty_tree()
{
  // Only the lists are cleared, not _node_used; freeze() depends on this to keep its root's slot
  // reserved.
  _node_count = 0;
  for (uint32_t i = 0; i < MaxNodes; ++i) {
    _node[i] = nullptr;
    _order[i] = nullptr;
  }
  _root_node = nullptr;
}

void Motion::start(MultiPartObject3D* obj)
{
  TASSERT(obj);
  _obj = obj;
  empty_tree();
  // All slots become free at once while the pool block stays allocated, so node pointers from
  // before this call must not be used any more.
  _node_used = 0;
  _flags = uint8_t(flagChanged | flagStarted);
  _finished = 1;
  _velocity = Vector3();
}

void Motion::reset()
{
  empty_tree();
  _node_used = 0;
  _flags = uint8_t(flagChanged | flagStarted);
  _finished = 1;
  _velocity = Vector3();
  _obj = nullptr;
}

Motion::Node* Motion::take_node(uint32_t type)
{
  if (!_node_pool) {
    void* block = mem::std_mem().alloc_aligned(sizeof(Node) * MaxNodes, 16);
    if (!block) return nullptr;
    _node_pool = static_cast<Node*>(block);
    for (uint32_t i = 0; i < MaxNodes; ++i) new (_node_pool + i) Node();
  }
  Node* node = nullptr;
  // The lowest free slot is taken. With one bit per slot in a 32-bit shift, MaxNodes cannot go
  // beyond 32.
  for (uint32_t i = 0; i < MaxNodes && _node_count < MaxNodes; ++i) {
    if (_node_used & (1u << i)) continue;
    node = _node_pool + i;
    _node_used |= 1u << i;
    break;
  }
  TASSERT(node);
  if (!node) return nullptr;
  node->clear_links();
  node->_type = type;
  _node[_node_count++] = node;
  _flags |= flagChanged;
  _finished = 0;
  return node;
}

void Motion::free_slot(Node* node)
{
  uint32_t slot = uint32_t(node - _node_pool);
  if (slot < MaxNodes) _node_used &= ~(1u << slot);
}

void Motion::remove_from_tree(Node* node)
{
  uint32_t at = MaxNodes;
  for (uint32_t i = 0; i < _node_count; ++i)
    if (_node[i] == node) at = i;
  if (at == MaxNodes) return;
  // Closing the gap keeps the remaining nodes in the order they were added, which find_node() and
  // rebuild() go by.
  for (uint32_t i = at + 1; i < _node_count; ++i) _node[i - 1] = _node[i];
  _node[--_node_count] = nullptr;
  // No node of the tree may keep pointing at a slot that will be reused.
  for (uint32_t i = 0; i < _node_count; ++i) {
    Node* n = _node[i];
    for (Node*& c : n->_child)
      if (c == node) c = nullptr;
    if (n->_parent == node) n->_parent = nullptr;
    if (n->_sync == node) n->_sync = nullptr;
    if (n->_sync_follower == node) n->_sync_follower = nullptr;
  }
  free_slot(node);
  _flags |= flagChanged;
}

Motion::Node* Motion::add_animation(const char* clip_name, bool looped, float speed)
{
  TASSERT(_obj);
  if (!_obj) return nullptr;
  // The node stays typeNone until its clip is found, since the clip is set on the node's own
  // animation; on failure the node leaves the tree again.
  Node* n = take_node(Node::typeNone);
  if (!n) return nullptr;
  if (!n->_ani.set_clip_by_name(_obj, clip_name, speed, false)) {
    remove_from_tree(n);
    _flags &= uint8_t(~flagStarted);
    return nullptr;
  }
  n->_type = Node::typeAnimation;
  n->_ani_name.assign(clip_name);
  n->_ani.set_looped(looped);
  motion_identity_pose(n->_pose, _obj->part_count());
  float length = n->clip_length();
  // Average travel speed of the clip: an offset of length 3 over a playing time of 1.5 gives 2.
  // Nodes driven by distance divide by it; a clip without length gets 0.
  n->_ani_speed = length > Mathf::Epsilon ? n->_ani.get_motion_offset().length() / length : 0.0f;
  return n;
}

Motion::Node* Motion::add_animation_by_velocity()
{
  TASSERT(_obj);
  return take_node(Node::typeAnimationByVelocity);
}

Motion::Node* Motion::add_animation_by_param1()
{
  TASSERT(_obj);
  return take_node(Node::typeAnimationByParam1);
}

Motion::Node* Motion::add_pose(const Pose& pose)
{
  Node* n = take_node(Node::typePose);
  if (!n) return nullptr;
  copy_pose(pose, &n->_pose);
  n->_pose_current = 1;
  return n;
}

Motion::Node* Motion::add_transition(float duration)
{
  Node* n = take_node(Node::typeTransition);
  if (!n) return nullptr;
  n->_blend_duration = duration;
  n->_blend_time = 0.0f;
  motion_identity_pose(n->_pose, _obj ? _obj->part_count() : 0);
  return n;
}

// The blend nodes start without children. Before the next rebuild a directional blend needs four,
// a Param1Blend two and a ParamXBlend three, or validate() fails and the whole tree is emptied.
Motion::Node* Motion::add_directional_blend_xz() { return take_node(Node::typeDirectionalBlendXZ); }

Motion::Node* Motion::add_param1_blend() { return take_node(Node::typeParam1Blend); }

Motion::Node* Motion::add_paramx_blend() { return take_node(Node::typeParamXBlend); }

void Motion::set_node_name(Node* node, const char* name)
{
  TASSERT(node);
  if (node) node->_name.assign(name);
}

bool Motion::link(Node* parent, Node* child, float weight)
{
  TASSERT_MSG(parent, "parent_node");
  TASSERT_MSG(child, "child_node");
  TASSERT_MSG(parent != child, "parent_node != child_node");
  if (!parent || !child || parent == child) return false;
  // Besides breaking the update order, a cycle would make the depth recursion below run without
  // end.
  for (const Node* up = parent; up; up = up->_parent)
    if (up == child) {
      Log::error(MotionLog, "link refused: the child is an ancestor of its parent, the tree would close a cycle\n");
      return false;
    }
  // The first free place is taken, so the order of the link() calls decides which role a child
  // plays in its parent.
  uint32_t i = 0;
  while (i < MaxChildren && parent->_child[i]) ++i;
  if (i == MaxChildren) {
    Log::error(MotionLog, "link refused: the parent has %u children already\n", MaxChildren);
    return false;
  }
  parent->_child[i] = child;
  child->_parent = parent;
  child->_weight = weight;
  // Nodes that drive their children by distance or parameter update them themselves.
  uint32_t pt = parent->_type;
  child->_self_update = pt == Node::typeDirectionalBlendXZ || pt == Node::typeAnimationByVelocity ||
                                pt == Node::typeAnimationByParam1
                            ? 0
                            : 1;
  struct Depth {
    static void set(Node* n, uint32_t d)
    {
      n->_depth = d;
      for (Node* c : n->_child)
        if (c) set(c, d + 1);
    }
  };
  // The child may already carry a subtree, so all depths below it move too; rebuild() derives the
  // update order from them.
  Depth::set(child, parent->_depth + 1);
  // A transition begins fully on child 0, whatever weight the caller passed.
  if (pt == Node::typeTransition) {
    if (parent->_child[0]) parent->_child[0]->_weight = 1.0f;
    if (parent->_child[1]) parent->_child[1]->_weight = 0.0f;
  }
  // Without this, parameter 1 could wrap round to the clip's start instead of staying on its end.
  if (pt == Node::typeAnimationByParam1) child->_ani.set_looped(false);
  TASSERT_MSG(parent->_child[0] != parent->_child[1], "_child[0] != _child[1]");
  _flags |= flagChanged;
  return true;
}

void Motion::sync(Node* master, Node* follower, bool enabled)
{
  TASSERT_MSG(master, "parent_node");
  TASSERT_MSG(follower, "child_node");
  if (!master || !follower) return;
  follower->_sync = enabled ? master : nullptr;
  // A master remembers a single follower, the latest one passed here; the node driving it by
  // velocity reads that one's speed.
  master->_sync_follower = follower;
  // Followers are ordered behind the nodes they follow.
  _flags |= flagChanged;
}

void Motion::set_pose(Node* node, const Pose& pose)
{
  if (!node) return;
  if (node->_type != Node::typePose) {
    TASSERT(node->_type == Node::typePose);
    return;
  }
  // The node's part count was fixed when the pose was added, and a pose of another size is refused
  // rather than resized.
  if (node->_pose.part_count() != pose.part_count()) {
    TASSERT_MSG(node->_pose.part_count() == pose.part_count(), "this->_part_count == src._part_count");
    return;
  }
  copy_pose(pose, &node->_pose);
  node->_pose_current = 1;
}

void Motion::set_param(Node* node, uint32_t param_i, float value)
{
  if (!node) return;
  if (param_i >= 2) {
    TASSERT(param_i < (sizeof(node->_param) / sizeof(node->_param[0])));
    return;
  }
  node->_param[param_i] = value;
  // The cached pose depends on the parameter, so the next evaluate() has to compute it again even
  // without an update().
  node->_pose_current = 0;
}

Motion::Node* Motion::find_node(uint32_t name_hash) const
{
  // If several nodes share a name, the one added first is found.
  for (uint32_t i = 0; i < _node_count; ++i)
    if (_node[i]->_name.hash() == name_hash) return _node[i];
  return nullptr;
}

void Motion::rebuild_if_changed()
{
  if (_flags & flagChanged) rebuild();
}

void Motion::rebuild()
{
  _flags &= uint8_t(~flagChanged);
  for (uint32_t i = _node_count; i-- > 0;) {
    Node* n = _node[i];
    Node* c0 = n->_child[0];
    Node* c1 = n->_child[1];
    if (!c0 || !c1) continue;
    // Two silent children stay silent rather than dividing by zero.
    float sum = c0->_weight + c1->_weight;
    if (sum == 0.0f) continue;
    // The first two children's weights are made to sum to 1: 1 and 1 become 0.5 each, while the 1
    // and 0 of a fresh transition stay as they are.
    c0->_weight /= sum;
    c1->_weight /= sum;
  }
  uint32_t root_cnt = 0, max_depth = 0;
  for (uint32_t i = 0; i < _node_count; ++i) {
    // Depth 0 means no parent was linked, so this counts roots; more than one makes the tree
    // invalid.
    if (_node[i]->_depth == 0) ++root_cnt;
    if (_node[i]->_depth > max_depth) max_depth = _node[i]->_depth;
  }
  uint32_t placed = 0;
  // Deepest nodes come first: two clips at depth 2, a blend at depth 1 and a transition at depth 0
  // are placed in that order. Within a depth, nodes without a master precede followers. The last
  // one placed is therefore the root.
  for (uint32_t d = max_depth + 1; d-- > 0;)
    for (int followers = 0; followers < 2; ++followers)
      for (uint32_t i = 0; i < _node_count; ++i) {
        Node* n = _node[i];
        if (n->_depth == d && (n->_sync != nullptr) == (followers != 0) && placed < MaxNodes) _order[placed++] = n;
      }
  for (uint32_t i = placed; i < MaxNodes; ++i) _order[i] = nullptr;
  TASSERT(_node_count == placed);
  _root_node = placed ? _order[placed - 1] : nullptr;
  _flags &= uint8_t(~flagUpdated);

  bool valid = _node_count == placed;
  if (root_cnt > 1) {
    TASSERT(root_cnt <= 1);
    valid = false;
  }
  if (!validate()) valid = false;
  if (!valid) {
    // After this there is no root and no node, so update() returns early until new nodes are
    // added.
    Log::error(MotionLog, "tree is invalid, all nodes removed\n");
    empty_tree();
  }
}

bool Motion::validate() const
{
  // Checking goes on after a fault, so that one rebuild logs all the missing or unsuitable
  // children.
  bool ok = true;
  auto need = [&](uint32_t ni, const Node* n, uint32_t ci) {
    if (n->_child[ci]) return true;
    Log::error(MotionNodeLog, "node[%u] : missing child[%u]\n", ni, ci);
    ok = false;
    return false;
  };
  auto need_clip = [&](uint32_t ni, const Node* n, uint32_t ci, bool moving) {
    if (!need(ni, n, ci)) return;
    const Node* c = n->_child[ci];
    if (c->_type != Node::typeAnimation) {
      Log::error(MotionNodeLog, "node[%u] : invalid child[%u] type (must by Animation)\n", ni, ci);
      ok = false;
      return;
    }
    if (!moving) return;
    // A parent that drives by distance divides by the clip's travel speed, so a clip with no
    // length or no travel cannot serve it.
    if (c->clip_length() < Mathf::Epsilon) {
      Log::error(MotionNodeLog, "node[%u] : invalid child[%u] animation \"%s\" duration (%f)\n", ni, ci,
                 c->_ani_name.c_str(), double(c->clip_length()));
      ok = false;
    } else if (c->_ani_speed < Mathf::Epsilon) {
      Log::error(MotionNodeLog, "node[%u] : invalid child[%u] animation \"%s\" speed (%f)\n", ni, ci,
                 c->_ani_name.c_str(), double(c->_ani_speed));
      ok = false;
    }
  };
  for (uint32_t i = 0; i < _node_count; ++i) {
    const Node* n = _node[i];
    switch (n->_type) {
    case Node::typeTransition:
    case Node::typeParam1Blend:
      need(i, n, 0);
      need(i, n, 1);
      break;
    case Node::typeParamXBlend:
      for (uint32_t c = 0; c < 3; ++c) need(i, n, c);
      break;
    case Node::typeDirectionalBlendXZ:
      for (uint32_t c = 0; c < 4; ++c) need_clip(i, n, c, true);
      break;
    case Node::typeAnimationByVelocity: need_clip(i, n, 0, true); break;
    // It samples its child's clip at a parameter, so the child must be a clip but need not move.
    case Node::typeAnimationByParam1: need_clip(i, n, 0, false); break;
    default: break;
    }
  }
  return ok;
}

void Motion::dissolve_transition(Node* t)
{
  // Child 0 is the side that was faded out; it is noted before the links are taken apart.
  Node* frozen = t->_child[0];
  // Each child is cut loose and its subtree raised by one level, so the surviving side ends up as
  // a root at depth 0.
  for (Node* c : t->_child) {
    if (!c) continue;
    c->_parent = nullptr;
    struct Lift {
      static void run(Node* n)
      {
        if (n->_depth) --n->_depth;
        for (Node* k : n->_child)
          if (k) run(k);
      }
    };
    Lift::run(c);
  }
  // What the transition faded out goes with it, subtree and all, so no second root is left behind.
  Node* doomed[MaxNodes];
  // The subtree is collected in full before anything is removed, because remove_from_tree() clears
  // the child pointers this walk follows. The list grows while it is being walked.
  uint32_t count = 0;
  if (frozen) {
    doomed[count++] = frozen;
    for (uint32_t i = 0; i < count; ++i)
      for (Node* k : doomed[i]->_child)
        if (k && count < MaxNodes) doomed[count++] = k;
  }
  for (uint32_t i = 0; i < count; ++i) remove_from_tree(doomed[i]);
  remove_from_tree(t);
  // Rebuilt at once and not just flagged, since the running update() goes on to use _order and
  // _root_node.
  rebuild();
}

void Motion::update(float dt, const Vector3& displacement, Vector3* out_delta)
{
  rebuild_if_changed();
  if (!_node_count || dt <= Mathf::Epsilon) return;
  // A transition that ended in the last update is dissolved only now, so its final pose could
  // still be evaluated in between. On an early return above, out_delta is left unwritten, so the
  // caller has to initialise it.
  if (_root_node->_type == Node::typeTransition && _root_node->_blend_time >= _root_node->_blend_duration) {
    dissolve_transition(_root_node);
    if (!_node_count) return;
  }
  bool all_finished = true;
  // Nodes keep being updated after one reports that it is unfinished, and children precede
  // parents, which read their velocities and deltas.
  for (uint32_t i = 0; i < _node_count; ++i)
    if (!_order[i]->update(dt, displacement)) all_finished = false;
  // _finished still holds the state of the previous update here: the update in which the tree
  // finishes passes on its last delta, and later ones give zero. Setting the flag first would lose
  // that last step.
  if (out_delta) *out_delta = _finished && all_finished ? Vector3() : _root_node->_delta;
  if (all_finished) _finished = 1;
  _velocity = _root_node->_velocity;
  _flags |= flagUpdated;
}

void Motion::evaluate()
{
  rebuild_if_changed();
  TASSERT(_node_count);
  TASSERT(_root_node);
  for (uint32_t i = 0; i < _node_count; ++i) _order[i]->evaluate();
}

const Pose* Motion::evaluate_root()
{
  evaluate();
  return _root_node ? &_root_node->_pose : nullptr;
}

Motion::Node* Motion::freeze()
{
  TASSERT(_obj);
  rebuild_if_changed();
  TASSERT(_node_count);
  if (!_node_count || !_root_node) return nullptr;
  // The pose has to be computed while the children still exist; it is all that survives of the
  // tree.
  evaluate();
  Node* root = _root_node;
  // Slots are freed from the node list before empty_tree() clears it, and the root's slot stays
  // taken so that new nodes cannot overwrite the frozen pose.
  for (uint32_t i = 0; i < _node_count; ++i)
    if (_node[i] != root) free_slot(_node[i]);
  empty_tree();
  _node[0] = root;
  _order[0] = root;
  _node_count = 1;
  _root_node = root;
  root->_type = Node::typePose;
  root->_self_update = 1;
  for (Node*& c : root->_child) c = nullptr;
  root->_parent = nullptr;
  root->_sync = nullptr;
  root->_sync_follower = nullptr;
  root->_depth = 0;
  root->_weight = 1.0f;
  root->_name.assign("");
  root->_velocity = Vector3();
  root->_delta = Vector3();
  root->_blend_time = 0.0f;
  root->_blend_duration = 0.0f;
  root->_pose_current = 1;
  _flags |= flagChanged;
  _flags &= uint8_t(~flagUpdated);
  _finished = 1;
  _velocity = Vector3();
  return root;
}

float Motion::get_duration()
{
  rebuild_if_changed();
  // The first clip in update order answers, that is, one at the greatest depth holding clips and a
  // master before its followers. get_progress() chooses the same way, so both speak of one clip.
  for (uint32_t i = 0; i < _node_count; ++i)
    if (_order[i]->_type == Node::typeAnimation) return _order[i]->clip_length();
  return 0.0f;
}

float Motion::get_progress()
{
  rebuild_if_changed();
  for (uint32_t i = 0; i < _node_count; ++i)
    if (_order[i]->_type == Node::typeAnimation) return motion_progress(_order[i]->_ani);
  return 0.0f;
}

Motion::Node* Motion::root_node()
{
  rebuild_if_changed();
  return _root_node;
}

void Motion::write_root_pose_partial(Pose& pose)
{
  rebuild_if_changed();
  Node* r = _root_node;
  if (!r) return;
  // A clip at the root is read straight from its animation, so no evaluate() is needed beforehand.
  // Roots other than a clip or a pose leave the target unchanged.
  if (r->_type == Node::typeAnimation) {
    r->_ani.write_bound_parts(pose);
    return;
  }
  if (r->_type != Node::typePose) return;
  if (r->_pose.part_count() != pose.part_count()) {
    TASSERT_MSG(r->_pose.part_count() == pose.part_count(), "this->_part_count == src._part_count");
    return;
  }
  for (uint32_t i = 0; i < pose.part_count(); ++i) pose.set_part(i, r->_pose.rotation(i), r->_pose.translation(i));
}

void Motion::blend_root_into(float weight, Pose& pose)
{
  rebuild_if_changed();
  Node* r = _root_node;
  if (!r) return;
  if (r->_type == Node::typeAnimation) {
    r->_ani.blend_into(weight, pose);
    return;
  }
  if (r->_type != Node::typePose) return;
  if (r->_pose.part_count() != pose.part_count()) {
    TASSERT_MSG(r->_pose.part_count() == pose.part_count(), "this->_part_count == src._part_count");
    return;
  }
  // Weight 0 keeps the given pose and 1 takes the root's: a translation going from 2 towards 6
  // with weight 0.25 becomes 3.
  for (uint32_t i = 0; i < pose.part_count(); ++i) {
    const Vector3& from = pose.translation(i);
    pose.set_part(i, blend_rotation_slerp(pose.rotation(i), r->_pose.rotation(i), weight),
                  from + (r->_pose.translation(i) - from) * weight);
  }
}

bool Motion::root_animates_part(uint32_t part_i)
{
  rebuild_if_changed();
  if (!_root_node) return false;
  if (_root_node->_type == Node::typePose) return part_i < _root_node->_pose.part_count();
  // Any clip in the tree counts, not just the root's, and whatever its present weight; a pose root
  // answered above for all the parts it has.
  for (uint32_t i = 0; i < _node_count; ++i) {
    const Animation& a = _node[i]->_ani;
    if (_node[i]->_type != Node::typeAnimation || part_i >= a.part_count()) continue;
    if (a.record(part_i).bound && a.record(part_i).node) return true;
  }
  return false;
}

} // namespace ani2
