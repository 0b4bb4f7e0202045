/*
 * Plays skeletal motions described in data files on another part of the same entity. Loading fills
 * one global table of descs; a part looks a desc up by name, builds its node tree inside its own
 * motion and registers that motion as a source with the target's mixer. A step rebinds if the
 * target was lost, exchanges movement between entity and motion, sends the time-point events it
 * passed, and finally gives the mixer a weight. Descs have to be loaded before a part asks for
 * them, because an unknown name is refused and not retried.
 */
#include "Engine/Game/g_EntityPart_KeyframedMotion.h"

#include <cmath>
#include <cstring>

#include "Core/core_Array.h"
#include "Core/core_FixedHashTab.h"
#include "Core/core_Hash.h"
#include "Core/core_StringUtil.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/io_FileSystem.h"
#include "Engine/Game/g_Event.h"
#include "Engine/Game/g_World.h"
#include "visual3d/v3_MeshSkeletonInst.h"

namespace game {

DA_DESCRIBE_TYPE(KeyframedMotionVelocityLimit, "velocity_limit", "velocity_limit")
DA_DESCRIBE_TYPE(KeyframedMotionPartDesc, "part_KeyframedMotion", "game.EntityPart.KeyframedMotion.Desc")

void KeyframedMotionVelocityLimit::da_describe(da::TypeDesc& d)
{
  d.add_bool("enabled", DA_OFFSET(KeyframedMotionVelocityLimit, enabled), 0, "",
             "if TRUE, motion updated with offset calculated using velocity capped to 'value'");
  d.add_float("value", DA_OFFSET(KeyframedMotionVelocityLimit, value), da::float_default(10.0f));
}

void KeyframedMotionPartDesc::da_describe(da::TypeDesc& d)
{
  // The enum must be known before the Desc's default is looked up.
  ani2::register_motion_enums();
  d.set_base(&PartBaseDesc::da_desc);
  d.add_string32("target", DA_OFFSET(KeyframedMotionPartDesc, target), "", "", "part ID");
  d.add_enum("blend_type", DA_OFFSET(KeyframedMotionPartDesc, blend_type), "game.MotionBlend", "Override");
  d.add_string32("default_motion", DA_OFFSET(KeyframedMotionPartDesc, default_motion), "", "", "Motion-config name");
  d.add_bool("use_target_orientation", DA_OFFSET(KeyframedMotionPartDesc, use_target_orientation), 0, "",
             "when true, target-part (instead of entity's) orientation used for motion calculations");
  d.add_struct<KeyframedMotionVelocityLimit>(nullptr, DA_OFFSET(KeyframedMotionPartDesc, velocity_limit));
}

namespace EntityPart {

namespace {

constexpr float KfmEpsilon = 1e-6f;
constexpr uint32_t KfmMaxPatterns = 32;

// The target part still lives (a destroyed part leaves the owner table at once): asked without the
// pool's assertion on a stale handle.
bool kfm_target_alive(Handle target) { return target != InvalidHandle && Entity::_part_owner.find(target); }

// The entity's part of the id, without the entity's message for an id it lacks: a part waiting for its
// target asks every step.
Handle kfm_find_part_quietly(Handle entity, const FixedName& id)
{
  const Entity* e = Entity::pool().get(entity);
  if (!e) return InvalidHandle;
  // Ids are compared by hash alone, and the first match in the part list wins.
  for (uint32_t i = 0; i < e->_part_count; ++i)
    if (e->_parts[i].id_hash == id.hash()) return e->_parts[i].part;
  return InvalidHandle;
}

using MotionDescTable = FixedHashTab<rc_KeyframedMotionDesc, KeyframedMotion::MaxMotionDescs>;

// The table is created on first use and never deleted, so the desc pointers that parts keep while
// playing refer to storage that stays allocated.
MotionDescTable& motion_descs()
{
  static MotionDescTable* table = new MotionDescTable();
  return *table;
}

// The arrays are copied only up to their counts.
void copy_motion_desc(rc_KeyframedMotionDesc& to, const rc_KeyframedMotionDesc& from)
{
  to.uid = from.uid;
  to.motion_type = from.motion_type;
  to.is_continuous = from.is_continuous;
  to.is_single_pose = from.is_single_pose;
  to.blend_in = from.blend_in;
  to.node.clear();
  for (const rc_KeyframedMotionNode& n : from.node) to.node.push(n);
  to.time_range.clear();
  for (const rc_KeyframedMotionTimeRange& r : from.time_range) to.time_range.push(r);
  to.time_point.clear();
  for (const rc_KeyframedMotionTimePoint& t : from.time_point) to.time_point.push(t);
}

void add_motion_desc(const rc_KeyframedMotionDesc& d)
{
  // A key of zero marks a free slot, which is how reset_descs() empties the table, so a uid that
  // hashes to zero cannot be stored.
  const uint32_t key = calc_hash(d.uid.c_str());
  rc_KeyframedMotionDesc* slot = key ? motion_descs().get_or_add(key) : nullptr;
  if (!slot) {
    Log::error(KeyframedMotion::Channel, "can't add \"%s\" motion-desc, all %u entries are taken\n", d.uid.c_str(),
               KeyframedMotion::MaxMotionDescs);
    return;
  }
  copy_motion_desc(*slot, d);
  Log::trace(KeyframedMotion::Channel, "added \"%s\" motion-desc\n", d.uid.c_str());
}

bool parse_motion_file(DataParser& parser, const char* path, uint32_t slot, DataTree& tree)
{
  // A disk path goes straight to the parser. An archived file is opened through its own file
  // system instead, and its stream is closed whether or not parsing succeeds.
  if (slot != io::FileSystem::kSlotArchive) return parser.parse_file(path, tree);
  io::FileSystem* fs = io::get_file_system(slot);
  io::InStream* in = fs->open_read(path);
  if (!in) return false;
  const bool ok = parser.parse(*in, tree);
  fs->close(in);
  return ok;
}

void load_motion_file(DataParser& parser, DataTree& tree, const char* path, uint32_t slot)
{
  // Parser and tree are shared by all files of one load, so what the previous file left is cleared
  // first. A file that fails to parse adds nothing, and the load goes on with the next.
  tree.clear();
  parser.set_use_archive(slot == io::FileSystem::kSlotArchive);
  if (!parse_motion_file(parser, path, slot, tree) || !tree.root_node()) return;
  Array<DataNode*> nodes(&mem::tmp_mem());
  tree.root_node()->find_children("rc_KeyframedMotionDesc", &nodes);
  rc_KeyframedMotionDesc* d = new rc_KeyframedMotionDesc();
  for (DataNode* n : nodes) {
    // One scratch desc serves all nodes of the file; without the reset, members that a node omits
    // would keep the values of the node before it.
    rc_KeyframedMotionDesc::da_desc().reset(d);
    rc_KeyframedMotionDesc::da_desc().load(n, d);
    add_motion_desc(*d);
  }
  delete d;
}

} // namespace

KeyframedMotion::KeyframedMotion() : PartClassImpl("KeyframedMotion") { ani2::register_motion_enums(); }

KeyframedMotion* KeyframedMotion::get_class()
{
  static KeyframedMotion the_class;
  return &the_class;
}

void KeyframedMotion::set_pool_size(uint32_t max_cnt)
{
  PartClassImpl::set_pool_size(max_cnt);
  ani2::register_motion_enums();
}

// --- the registry ---

void KeyframedMotion::load_descs(const char* patterns)
{
  if (!patterns) return;
  ani2::register_motion_enums();
  // The comparison is >= because the buffer must also hold the terminating zero: the longest
  // accepted text has PatternBufferSize - 1 characters.
  if (std::strlen(patterns) >= PatternBufferSize) {
    Log::error(Channel, "pattern text of %zu characters is too long (at most %u), nothing loaded\n",
               std::strlen(patterns), PatternBufferSize - 1);
    return;
  }
  char buf[PatternBufferSize];
  char* tokens[KfmMaxPatterns];
  uint32_t count = 0;
  StringUtil::tokenize(patterns, ",;", buf, sizeof buf, KfmMaxPatterns, tokens, &count);
  DataParser parser;
  DataTree tree;
  for (uint32_t t = 0; t < count; ++t) {
    // For each pattern the archive is asked first, and the disk only when the archive lists no
    // match. The two are never merged: one archived match hides all disk files of that pattern,
    // even if the archived file then fails to parse.
    const uint32_t slots[2] = {io::FileSystem::kSlotArchive, io::FileSystem::kSlotDisk};
    for (uint32_t slot : slots) {
      io::PathList files(&mem::tmp_mem());
      io::get_file_system(slot)->list_files(tokens[t], &files);
      if (!files.count()) continue;
      for (const io::PathString& f : files) load_motion_file(parser, tree, f.count() ? f.begin() : "", slot);
      break;
    }
  }
}

const rc_KeyframedMotionDesc* KeyframedMotion::find_desc(const char* name)
{
  // The result points into the table and is not a copy, so storing another desc in that slot
  // changes what the caller sees.
  const MotionDescTable::Entry* e = motion_descs().find(calc_hash(name ? name : ""));
  return e ? &e->value : nullptr;
}

void KeyframedMotion::reset_descs()
{
  MotionDescTable& t = motion_descs();
  // Only the keys are cleared. The values stay in their slots, so lookups by name fail while a
  // part that is already playing can still read its desc.
  for (uint32_t i = 0; i < MotionDescTable::slot_count(); ++i) t.slots()[i].key = 0;
}

// --- construction and binding ---

void KeyframedMotion::construct(KeyframedMotionPart& p, const KeyframedMotionPartDesc& d, const PartContext& ctx)
{
  p._desc = &d;
  p._motion_desc = nullptr;
  // A reused entry starts clean: its motion may still hold the tree of the part before.
  p._motion.reset();
  p._motion_node_id.clear();
  p._motion_name.assign("");
  p._rate = 1.0f;
  p._length = p._blend_time = p._blend_duration = 0.0f;
  p._hierarchy = nullptr;
  p._mixer = nullptr;
  p._source_i = -1;
  p._target = InvalidHandle;
  p._told_unbound = false;
  p._single_pose = p._continuous = false;
  Entity::from_part(&p._entity, ctx.part);
  Matrix4 w;
  // Starting from the current position keeps the first physics-driven step from seeing the
  // distance from the default position as movement.
  p._prev_pos = Entity::get_world_xform(&w, p._entity) ? w.translation() : Vector3();
  p._blend_type = d.blend_type.value();
  p._blend_in = false;
  p._motion_type = rc_KeyframedMotionDesc::motionNone;
  // Binding comes last because it reads the desc, entity, mixer, source index and blend type set
  // above, and may start the default motion at once.
  bind(p);
}

void KeyframedMotion::bind(KeyframedMotionPart& p)
{
  Handle target = InvalidHandle;
  // The first look reports a missing id; the retries do not.
  if (!p._told_unbound) Entity::find_part(&target, p._entity, p._desc->target);
  else target = kfm_find_part_quietly(p._entity, p._desc->target);
  if (target == InvalidHandle) {
    if (!p._told_unbound)
      Log::note(Channel, "entity has no part \"%s\" to play motions on, waiting for it\n", p._desc->target.c_str());
    p._told_unbound = true;
    return;
  }
  p._hierarchy = query_part<MeshSkeletonInst>(target, Request::GetHierarchy);
  ani2::MotionMixer* mixer = query_part<ani2::MotionMixer>(target, Request::GetSkeletalMotionArray);
  // One source per part and mixer: the unbound retries ask again, but register only once.
  if (mixer && (mixer != p._mixer || p._source_i < 0)) {
    // The mixer is given the address of this part's motion, so the source has to be removed before
    // the entry goes away. A source can be registered while the skeleton is still missing; later
    // retries then find the same mixer and skip this.
    p._source_i = mixer->add_source(p._blend_type, &p._motion);
    p._target = target;
  }
  p._mixer = mixer;
  if (!p._hierarchy) {
    if (!p._told_unbound)
      Log::note(Channel, "part \"%s\" has no skeleton yet, waiting for it\n", p._desc->target.c_str());
    p._told_unbound = true;
    return;
  }
  // A blend time of zero leaves the fade to the desc's own blend_in. This also runs on a rebind
  // after the target was lost, so the default motion starts then, not the one that was playing.
  if (p._desc->default_motion.c_str()[0]) start_by_name(p, p._desc->default_motion, 0.0f);
}

void KeyframedMotion::teardown(KeyframedMotionPart& p, Handle, viz3::Scene*)
{
  p._motion.reset();
  // The source leaves the mixer while the target is alive, so its mesh blends its other sources on.
  if (p._mixer && p._source_i >= 0 && kfm_target_alive(p._target))
    p._mixer->remove_source(uint32_t(p._source_i));
  p._mixer = nullptr;
  p._hierarchy = nullptr;
  p._source_i = -1;
  p._target = InvalidHandle;
}

// --- starting ---

void KeyframedMotion::start(KeyframedMotionPart& p, const rc_KeyframedMotionDesc& d, float blend_time)
{
  // A caller's blend time takes precedence over the desc. With a blend_in of 0.5, a request of 0.3
  // fades over 0.3, and a request of 0 fades over 0.5 if blend_in is enabled or not at all if it
  // is disabled.
  bool fade = blend_time > KfmEpsilon;
  const float fade_time = fade ? blend_time : d.blend_in.duration;
  if (!fade) fade = d.blend_in.is_enabled != 0;
  ani2::Motion& m = p._motion;
  // Stays null unless an override motion already has nodes on this same skeleton and the new tree
  // leaves room; in all other cases the new motion starts without a transition.
  ani2::Motion::Node* old = nullptr;
  // The frozen pose and the fade take two nodes beside the new tree.
  if (fade && m.node_count() && p._blend_type == ani2::blendOverride && m.object() == p._hierarchy &&
      d.node.count() + 2 <= ani2::Motion::MaxNodes)
    old = m.freeze();
  // Skipped after a freeze, because the frozen pose still has to be linked under the transition
  // below.
  if (!old) m.start(p._hierarchy);

  // The table is indexed by the node number from the file, not by list position, so it gets its
  // full size with null in the gaps.
  p._motion_node_id.clear();
  p._motion_node_id.resize(KeyframedMotionPart::MaxNodes);
  for (ani2::Motion::Node*& n : p._motion_node_id) n = nullptr;
  int32_t parent[KeyframedMotionPart::MaxNodes], sync[KeyframedMotionPart::MaxNodes];
  for (uint32_t i = 0; i < KeyframedMotionPart::MaxNodes; ++i) parent[i] = sync[i] = -1;

  // Nodes are created in this pass and linked in the next, since a child may be listed before its
  // parent or sync master. If two nodes carry the same index, the later one takes over the entry.
  for (const rc_KeyframedMotionNode& n : d.node) {
    if (n.index < 0 || n.index >= int32_t(KeyframedMotionPart::MaxNodes)) {
      Log::error(Channel, "motion \"%s\": node \"%s\" has the index %d, outside 0..15; skipped\n", d.uid.c_str(),
                 n.name.c_str(), n.index);
      continue;
    }
    ani2::Motion::Node* node = nullptr;
    switch (n.type.value()) {
    case rc_KeyframedMotionNode::nodeAnimation: node = m.add_animation(n.rc_name.c_str(), d.is_continuous != 0, 1.0f); break;
    case rc_KeyframedMotionNode::nodeAnimationByVelocity: node = m.add_animation_by_velocity(); break;
    case rc_KeyframedMotionNode::nodeAnimationByParam1: node = m.add_animation_by_param1(); break;
    case rc_KeyframedMotionNode::nodeDirectionalBlendXZ: node = m.add_directional_blend_xz(); break;
    case rc_KeyframedMotionNode::nodeParam1Blend: node = m.add_param1_blend(); break;
    case rc_KeyframedMotionNode::nodeParamXBlend: node = m.add_paramx_blend(); break;
    default: {
      Log::warning(ActionChannel, "ignoring unknown node-type \"%s\"\n", n.type.name());
      break;
    }
    }
    // The entry stays null for a node that could not be made, and children naming it as parent are
    // left unlinked.
    if (!node) continue;
    m.set_node_name(node, n.name.c_str());
    p._motion_node_id[uint32_t(n.index)] = node;
    parent[n.index] = n.parent_i;
    sync[n.index] = n.sync_i;
  }
  // Maps -1, meaning no parent or master, and any other index outside the table to null, so the
  // loop below needs no range checks.
  auto entry = [&](int32_t i) -> ani2::Motion::Node* {
    return i >= 0 && i < int32_t(KeyframedMotionPart::MaxNodes) ? p._motion_node_id[uint32_t(i)] : nullptr;
  };
  for (uint32_t i = 0; i < KeyframedMotionPart::MaxNodes; ++i) {
    ani2::Motion::Node* node = p._motion_node_id[i];
    if (!node) continue;
    if (ani2::Motion::Node* parent_node = entry(parent[i])) m.link(parent_node, node, 1.0f);
    if (ani2::Motion::Node* master = entry(sync[i])) m.sync(master, node, true);
  }
  // Entry 0 is taken as the root of the new tree; without it no transition is added.
  ani2::Motion::Node* root = p._motion_node_id[0];
  if (old && root) {
    ani2::Motion::Node* f = m.add_transition(fade_time);
    if (f) {
      m.link(f, old, 1.0f);
      m.link(f, root, 1.0f);
    }
  }

  p._motion_type = d.motion_type.value();
  // A placeholder: start_by_name() and restart() write the real name after this function returns,
  // and so must any other caller that wants the motion known by name.
  p._motion_name.assign("<ad-hoc>");
  p._blend_in = d.blend_in.is_enabled != 0;
  p._blend_time = 0.0f;
  p._length = m.get_duration();
  // The ramp cannot outlast the motion: a blend_in of 0.5 on a motion 0.3 long becomes 0.3.
  p._blend_duration = std::fmin(d.blend_in.duration, p._length);
  p._single_pose = d.is_single_pose != 0;
  p._continuous = d.is_continuous != 0;
  // step() never updates a single-pose motion, so its pose is evaluated once here.
  if (p._single_pose) m.evaluate();
  p._rate = 1.0f;
  p._motion_desc = &d;
}

void KeyframedMotion::start_by_name(KeyframedMotionPart& p, const FixedName& name, float blend_time)
{
  const MotionDescTable::Entry* e = motion_descs().find(calc_hash(name.c_str()));
  if (!e) {
    Log::error(ActionChannel, "unknown motion-desc \"%s\" requested\n", name.c_str());
    Log::error(Channel, "can't set unknown motion \"%s\"\n", name.c_str());
    return;
  }
  // Without a skeleton the request is dropped, not queued; when the target appears, only the
  // default motion starts. An unknown name likewise leaves the current motion running.
  if (!p._hierarchy) return;
  start(p, e->value, blend_time);
  p._motion_name = name;
}

// --- the step ---

float KeyframedMotion::weight(KeyframedMotionPart& p, float dt) const
{
  const bool finished = p._motion.finished();
  // Rises over D, holds, then falls over the last D of T unless the end is held. With D = 0.5 and
  // T = 2, t = 0.25 gives 0.5, t = 1 gives 1 and t = 1.75 gives 1 - (1.75 + 0.5 - 2) / 0.5 = 0.5.
  // It also advances the blend clock, so weight() may run only once per step.
  auto ramp = [&](bool hold_end) {
    p._blend_time += dt;
    const float t = p._blend_time, D = p._blend_duration, T = p._length;
    // A blend of no length is at full weight from the start.
    if (D <= KfmEpsilon) return 1.0f;
    if (t < D) return t / D;
    if (hold_end || t <= T - D) return 1.0f;
    return 1.0f - (t + D - T) / D;
  };
  switch (p._blend_type) {
  case ani2::blendPartial:
    // A finished motion returns the same negative weight that step() passes when nothing plays; a
    // single pose is exempt and keeps its weight.
    if (finished && !p._single_pose) return -1.0f;
    if (!p._blend_in) return 1.0f;
    return ramp(false);
  case ani2::blendAdditive: return finished ? 0.0f : 1.0f;
  case ani2::blendObjspaceAdditive: {
    if (finished && !p._single_pose) return -1.0f;
    if (!p._blend_in) return 1.0f;
    const float s = ramp(p._continuous || p._single_pose);
    // Smooths the linear ramp so that it starts and ends without a jump in speed: 0.25 becomes 2.5
    // * 0.0625 = 0.156, while 0, 0.5 and 1 stay as they are.
    return (3.0f - 2.0f * s) * s * s;
  }
  // Override motions keep full weight, because their fade happens inside the motion through the
  // transition added in start().
  default: return 1.0f;
  }
}

// Takes the phase before and after an update. Ranges include their start and exclude their end, so
// a point on a step boundary is sent once: a step from 0.4 to 0.5 sends 0.4 and leaves 0.5 to the
// next. A smaller p1 means the motion looped: from 0.9 to 0.1, points at 0.95 and 0.05 are both
// sent.
void KeyframedMotion::send_time_points(KeyframedMotionPart& p, float p0, float p1)
{
  // An unchanged phase (a finished motion, a step of no time) passes no point.
  if (!p._motion_desc || p0 == p1) return;
  const Handle self = handle_of(&p);
  auto send = [&](const rc_KeyframedMotionTimePoint& tp) {
    Event e(tp.event.c_str());
    e.params.set_handle(calc_hash("motion"), "motion", self);
    World::instance()->send_event(e);
  };
  auto in = [](float t, float from, float to) { return from <= t && t < to; };
  for (const rc_KeyframedMotionTimePoint& tp : p._motion_desc->time_point) {
    if (p0 < p1) {
      // The second test catches a point at 1 when the phase lands on the end, which the half-open
      // range would leave out.
      if (in(tp.time, p0, p1) || (std::fabs(p1 - 1.0f) < KfmEpsilon && std::fabs(tp.time - 1.0f) < KfmEpsilon))
        send(tp);
    } else if (in(tp.time, p0, 1.0f) || in(tp.time, 0.0f, p1)) {
      send(tp);
    }
  }
}

void KeyframedMotion::step(KeyframedMotionPart& p, float dt)
{
  // A target that went away takes its skeleton and mixer with it.
  if (p._mixer && !kfm_target_alive(p._target)) {
    Log::note(Channel, "part \"%s\" is gone, motion stopped until the entity has it again\n", p._desc->target.c_str());
    p._told_unbound = true;
    p._hierarchy = nullptr;
    p._mixer = nullptr;
    p._source_i = -1;
    p._target = InvalidHandle;
    p._motion.reset();
  }
  // Repeated every step until the target has a skeleton; the default motion it starts can already
  // play in this same step.
  if (!p._hierarchy) bind(p);
  // This value reaches the mixer whenever there is no skeleton or no motion to play.
  float w = -1.0f;
  if (p._hierarchy && p._motion.node_count()) {
    Matrix4 world;
    Entity::get_world_xform(&world, p._entity);
    const Vector3 t = world.translation();
    Vector3 d;
    // A physics motion is driven by how far the entity moved since the last step; an animation
    // motion works the other way round and moves the entity, further down.
    if (p._motion_type == rc_KeyframedMotionDesc::motionPhysics) {
      d = t - p._prev_pos;
      p._prev_pos = t;
      if (!p._desc->use_target_orientation) {
        Matrix4 r = world;
        // With the translation cleared, the inverse turns the world displacement into the entity's
        // own axes. Scale stays in the matrix and is divided out: an entity scaled by 2 that moved
        // 4 units gives 2.
        r.set_translation(Vector3());
        Matrix4 inv;
        if (r.invert(&inv)) d = inv.transform_vector(d);
        else TASSERT_MSG(false, "!is_singular( &det )");
      } else if (p._mixer) {
        Matrix3 inv;
        p._mixer->target_world_rot().invert(&inv);
        d = inv * d;
      }
    }
    Vector3 o;
    if (!p._single_pose) {
      const float p0 = p._motion.get_progress();
      const KeyframedMotionVelocityLimit& vl = p._desc->velocity_limit;
      const float len = d.length();
      // Shortens the displacement so that its speed equals the limit. With a limit of 10, dt of
      // 0.1 and a length of 2, the speed is 20 and the factor 10 * 0.1 / 2 = 0.5. The dt test
      // guards the division. The excess is not carried over, since the previous position already
      // holds the real one.
      if (vl.enabled && dt > 0.0f && vl.value < len / dt)
        d = len > KfmEpsilon ? d * (vl.value * dt / len) : d * (vl.value * dt);
      // The rate scales playback time only; the displacement and the weight ramp use unscaled
      // values.
      p._motion.update(p._rate * dt, d, &o);
      send_time_points(p, p0, p._motion.get_progress());
    }
    if (p._motion_type == rc_KeyframedMotionDesc::motionAnimation) {
      Vector3 v = o;
      // The motion's offset is first brought from the target's space into the entity's, then into
      // the world. Only the translation of the entity changes; its rotation and scale are kept.
      if (p._desc->use_target_orientation && p._mixer) v = p._mixer->target_local_xform().transform_vector(v);
      v = world.transform_vector(v);
      world.set_translation(t + v);
      Entity::set_xform(p._entity, world);
    }
    w = weight(p, dt);
  }
  if (p._mixer && p._source_i >= 0) p._mixer->set_weight(uint32_t(p._source_i), w);
}

void KeyframedMotion::update(float dt)
{
  for_each_live([&](Handle, KeyframedMotionPart* p) { step(*p, dt); });
}

// --- the public functions ---

void KeyframedMotion::set_motion(Handle part, const FixedName& name, float blend_time)
{
  KeyframedMotion* c = get_class();
  c->with_part(part, 0, [&](KeyframedMotionPart& p) {
    c->start_by_name(p, name, blend_time);
    return 0;
  });
}

void KeyframedMotion::switch_motion(Handle part, const FixedName& name, float blend_time)
{
  KeyframedMotion* c = get_class();
  c->with_part(part, 0, [&](KeyframedMotionPart& p) {
    // Asking for the motion already named leaves its phase untouched, whereas set_motion() starts
    // it again.
    if (name.hash() != p._motion_name.hash()) c->start_by_name(p, name, blend_time);
    return 0;
  });
}

void KeyframedMotion::advance(Handle part, float dt)
{
  KeyframedMotion* c = get_class();
  c->with_part(part, 0, [&](KeyframedMotionPart& p) {
    // Long times are cut up because a step compares only its first and last phase, so a whole loop
    // inside one step would pass its time points unnoticed. A dt of 2.5 MaxStep runs as two full
    // steps and one half step.
    while (dt > MaxStep) {
      c->step(p, MaxStep);
      dt -= MaxStep;
    }
    c->step(p, dt);
    return 0;
  });
}

void KeyframedMotion::stop(Handle part)
{
  get_class()->with_part(part, 0, [](KeyframedMotionPart& p) {
    // The desc and the name are kept, which lets restart() play the motion again.
    p._motion.reset();
    return 0;
  });
}

void KeyframedMotion::set_rate(Handle part, float rate)
{
  get_class()->with_part(part, 0, [&](KeyframedMotionPart& p) {
    // The rate has to stay above zero because get_duration() divides by it.
    TASSERT_MSG(rate > 0.0f, "rate > 0");
    p._rate = rate;
    return 0;
  });
}

void KeyframedMotion::set_node_param(Handle part, uint32_t node_i, float value)
{
  get_class()->with_part(part, 0, [&](KeyframedMotionPart& p) {
    // Before the first start the table is empty, so every index is refused; an index within the
    // table but without a node is ignored below.
    if (node_i >= p._motion_node_id.count()) {
      TASSERT_MSG(node_i < p._motion_node_id.count(), "node_i<inst->_motion_node_id.count()");
      return 0;
    }
    if (ani2::Motion::Node* n = p._motion_node_id[node_i]) p._motion.set_param(n, 0, value);
    return 0;
  });
}

bool KeyframedMotion::is_finished(Handle part)
{
  return get_class()->with_part(part, true, [](KeyframedMotionPart& p) { return p._motion.finished(); });
}

float KeyframedMotion::get_duration(Handle part)
{
  // Playing time at the current rate: a motion of 2 seconds at rate 2 answers 1, while
  // get_length() answers 2.
  return get_class()->with_part(part, 0.0f, [](KeyframedMotionPart& p) { return p._motion.get_duration() / p._rate; });
}

float KeyframedMotion::get_length(Handle part)
{
  return get_class()->with_part(part, 0.0f, [](KeyframedMotionPart& p) { return p._motion.get_duration(); });
}

void KeyframedMotion::restart(Handle part)
{
  KeyframedMotion* c = get_class();
  c->with_part(part, 0, [c](KeyframedMotionPart& p) {
    if (!p._motion_desc || !p._hierarchy) return 0;
    // Name and rate are saved because start() overwrites them with the placeholder and 1.
    const FixedName name = p._motion_name;
    const float rate = p._rate;
    c->start(p, *p._motion_desc, 0.0f);
    p._motion_name = name;
    p._rate = rate;
    return 0;
  });
}

int32_t KeyframedMotion::find_node(Handle part, const FixedName& name)
{
  return get_class()->with_part(part, int32_t(-1), [&](KeyframedMotionPart& p) {
    ani2::Motion::Node* n = p._motion.find_node(name.hash());
    if (!n) return int32_t(-1);
    // Answers the file's node index, the one set_node_param() takes; a node of the motion that is
    // not in the table gives -1.
    for (uint32_t i = 0; i < p._motion_node_id.count(); ++i)
      if (p._motion_node_id[i] == n) return int32_t(i);
    return int32_t(-1);
  });
}

} // namespace EntityPart
} // namespace game
