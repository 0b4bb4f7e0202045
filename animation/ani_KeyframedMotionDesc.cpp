/*
 * Describes the motion description types to the serializer and turns a description into live nodes
 * of a Motion. The describe functions bind each key to a member with its default, and the
 * registered enums supply the item names used by the enum keys. Building goes in two passes over a
 * table indexed by the nodes' own index values: nodes are made first, then linked and
 * synchronised, so an entry may refer to one listed after it. A blend-in is wrapped around the new
 * tree at the end.
 */
#include "animation/ani_KeyframedMotionDesc.h"

#include <initializer_list>
#include <utility>

#include "Core/dbg_Log.h"
#include "visual3d/v3_MultiPartObject3D.h"

void rc_KeyframedMotionBlendIn::da_describe(da::TypeDesc& d)
{
  d.add_bool("is_enabled", DA_OFFSET(rc_KeyframedMotionBlendIn, is_enabled), 0);
  d.add_float("duration", DA_OFFSET(rc_KeyframedMotionBlendIn, duration), da::float_default(0.15f));
}

void rc_KeyframedMotionNode::da_describe(da::TypeDesc& d)
{
  d.add_enum("type", DA_OFFSET(rc_KeyframedMotionNode, type), "game.MotionNode", "Animation");
  d.add_int("index", DA_OFFSET(rc_KeyframedMotionNode, index), 0);
  d.add_string32("name", DA_OFFSET(rc_KeyframedMotionNode, name), "");
  // A negative parent_i or sync_i means none: the builder links only from 0 up, and 0 is itself a
  // valid node index.
  d.add_int("parent_i", DA_OFFSET(rc_KeyframedMotionNode, parent_i), -1);
  d.add_int("sync_i", DA_OFFSET(rc_KeyframedMotionNode, sync_i), -1);
  d.add_string64("rc_name", DA_OFFSET(rc_KeyframedMotionNode, rc_name), "", "Resource", "", "rc_class=Animation2;");
}

void rc_KeyframedMotionTimeRange::da_describe(da::TypeDesc& d)
{
  d.add_string32("name", DA_OFFSET(rc_KeyframedMotionTimeRange, name), "", "", "An ID used to identify time-range");
  d.add_float("begin", DA_OFFSET(rc_KeyframedMotionTimeRange, begin), da::float_default(0.0f), "",
              "motion-phase in range 0..1");
  d.add_float("end", DA_OFFSET(rc_KeyframedMotionTimeRange, end), da::float_default(1.0f), "",
              "motion-phase in range 0..1");
}

void rc_KeyframedMotionTimePoint::da_describe(da::TypeDesc& d)
{
  d.add_string32("event", DA_OFFSET(rc_KeyframedMotionTimePoint, event), "", "", "An ID used to identify time-range");
  d.add_float("time", DA_OFFSET(rc_KeyframedMotionTimePoint, time), da::float_default(1.0f), "",
              "motion-phase in range 0..1");
}

void rc_KeyframedMotionDesc::da_describe(da::TypeDesc& d)
{
  d.add_string32("uid", DA_OFFSET(rc_KeyframedMotionDesc, uid), "", "", "project-wide unique name");
  d.add_enum("motion_type", DA_OFFSET(rc_KeyframedMotionDesc, motion_type), "game.MotionType", "None");
  d.add_bool("is_continuous", DA_OFFSET(rc_KeyframedMotionDesc, is_continuous), 0);
  d.add_bool("is_single_pose", DA_OFFSET(rc_KeyframedMotionDesc, is_single_pose), 0);
  d.add_struct<rc_KeyframedMotionBlendIn>("blend_in", DA_OFFSET(rc_KeyframedMotionDesc, blend_in));
  d.add_array<rc_KeyframedMotionNode, rc_KeyframedMotionDesc::MaxNodes>(DA_OFFSET(rc_KeyframedMotionDesc, node));
  d.add_array<rc_KeyframedMotionTimeRange, rc_KeyframedMotionDesc::MaxTimeRanges>(
      DA_OFFSET(rc_KeyframedMotionDesc, time_range));
  d.add_array<rc_KeyframedMotionTimePoint, rc_KeyframedMotionDesc::MaxTimePoints>(
      DA_OFFSET(rc_KeyframedMotionDesc, time_point));
}

DA_DESCRIBE_TYPE(rc_KeyframedMotionBlendIn, "blend_in", nullptr)
DA_DESCRIBE_TYPE(rc_KeyframedMotionNode, "node", nullptr)
DA_DESCRIBE_TYPE(rc_KeyframedMotionTimeRange, "time_range", nullptr)
DA_DESCRIBE_TYPE(rc_KeyframedMotionTimePoint, "time_point", nullptr)
DA_DESCRIBE_TYPE(rc_KeyframedMotionDesc, "rc_KeyframedMotionDesc", "rc_KeyframedMotionDesc")

namespace ani2 {

namespace {

constexpr const char* KeyframedMotionLog = "ani.Motion";

void keyframed_motion_enum(const char* type, std::initializer_list<std::pair<const char*, int32_t>> items)
{
  // An enum registered before is skipped whole, so a repeated call adds no duplicate items, but
  // neither does it add items that are new in the list.
  if (da::Enum::is_registered(type)) return;
  da::Enum::register_enum(type);
  for (const auto& [name, value] : items) da::Enum::register_item(type, value, name);
}

} // namespace

void register_motion_enums()
{
  // The numbers have to agree with the enums in the header, since the builder switches on the
  // stored value and not on the item name.
  keyframed_motion_enum("game.MotionType", {{"None", 0}, {"Animation", 1}, {"Physics", 2}});
  keyframed_motion_enum("game.MotionNode", {{"Animation", 1},
                                            {"AnimationByVelocity", 2},
                                            {"AnimationByParam1", 3},
                                            {"DirectionalBlendXZ", 4},
                                            {"VelocityBlendXZ", 5},
                                            {"Param1Blend", 6},
                                            {"ParamXBlend", 7}});
  keyframed_motion_enum("game.MotionBlend", {{"Override", 1}, {"Partial", 2}, {"Additive", 3}, {"ObjspaceAdditive", 4}});
}

Motion::Node* build_keyframed_motion(Motion& motion, const rc_KeyframedMotionDesc& desc)
{
  const char* uid = desc.uid.c_str();
  MultiPartObject3D* obj = motion.object();
  // Checked before the motion is touched, so a failure here leaves the running tree as it was.
  if (!obj) {
    Log::error(KeyframedMotionLog, "motion \"%s\": the motion has no object, nothing built\n", uid);
    return nullptr;
  }
  const uint32_t count = desc.node.count();
  // The frozen pose and the transition take two slots of the pool beside the new nodes.
  bool blend = desc.blend_in.is_enabled && motion.node_count() > 0;
  // Decided before freeze(), which gives up the running tree's nodes. With too little room the new
  // tree is kept whole and only the fade is dropped.
  if (blend && count + 2 > Motion::MaxNodes) {
    Log::warning(KeyframedMotionLog, "motion \"%s\": %u nodes leave no room to blend in, switched at once\n", uid,
                 count);
    blend = false;
  }
  // freeze() can still return null, when a pending rebuild finds the running tree invalid and
  // empties it; the motion is then started over just as without a blend-in.
  Motion::Node* frozen = blend ? motion.freeze() : nullptr;
  if (!frozen) motion.start(obj);

  // Maps description indices to built nodes; parent_i and sync_i are looked up here, not by
  // position in the array.
  Motion::Node* slot[Motion::MaxNodes] = {};
  for (uint32_t i = 0; i < count; ++i) {
    const rc_KeyframedMotionNode& d = desc.node[i];
    // Of two entries with one index the first that was built keeps it. An entry that failed leaves
    // its place empty, so a later one may still take it.
    if (d.index < 0 || d.index >= int32_t(Motion::MaxNodes) || slot[d.index]) {
      Log::warning(KeyframedMotionLog, "motion \"%s\": node [%u] has index %d, which is out of range or taken; skipped\n",
                   uid, i, d.index);
      continue;
    }
    Motion::Node* n = nullptr;
    switch (d.type.value()) {
    case rc_KeyframedMotionNode::nodeAnimation:
      n = motion.add_animation(d.rc_name.c_str(), desc.is_continuous != 0, 1.0f);
      if (!n)
        Log::warning(KeyframedMotionLog, "motion \"%s\": node [%u]: no clip \"%s\"; skipped\n", uid, i,
                     d.rc_name.c_str());
      break;
    case rc_KeyframedMotionNode::nodeAnimationByVelocity: n = motion.add_animation_by_velocity(); break;
    case rc_KeyframedMotionNode::nodeAnimationByParam1: n = motion.add_animation_by_param1(); break;
    case rc_KeyframedMotionNode::nodeDirectionalBlendXZ: n = motion.add_directional_blend_xz(); break;
    case rc_KeyframedMotionNode::nodeParam1Blend: n = motion.add_param1_blend(); break;
    case rc_KeyframedMotionNode::nodeParamXBlend: n = motion.add_paramx_blend(); break;
    case rc_KeyframedMotionNode::nodeVelocityBlendXZ:
      Log::warning(KeyframedMotionLog, "motion \"%s\": node [%u]: VelocityBlendXZ is not a node type of motions; skipped\n",
                   uid, i);
      break;
    default:
      Log::warning(KeyframedMotionLog, "motion \"%s\": node [%u] has the unknown type %d; skipped\n", uid, i,
                   d.type.value());
      break;
    }
    if (!n) continue;
    motion.set_node_name(n, d.name.c_str());
    slot[d.index] = n;
  }

  // link() gives a child the first free place under its parent, so the array order decides the
  // roles. Under a Param1Blend the entry listed first becomes child 0, the pose at parameter 0,
  // and the next becomes child 1, the pose at parameter 1.
  for (uint32_t i = 0; i < count; ++i) {
    const rc_KeyframedMotionNode& d = desc.node[i];
    if (d.index < 0 || d.index >= int32_t(Motion::MaxNodes) || !slot[d.index]) continue;
    Motion::Node* n = slot[d.index];
    if (d.parent_i >= 0) {
      if (d.parent_i < int32_t(Motion::MaxNodes) && slot[d.parent_i])
        motion.link(slot[d.parent_i], n, 1.0f);
      else
        Log::warning(KeyframedMotionLog, "motion \"%s\": node [%u]: no parent node %d; not linked\n", uid, i,
                     d.parent_i);
    }
    if (d.sync_i >= 0) {
      if (d.sync_i < int32_t(Motion::MaxNodes) && slot[d.sync_i])
        motion.sync(slot[d.sync_i], n, true);
      else
        Log::warning(KeyframedMotionLog, "motion \"%s\": node [%u]: no sync node %d; not synchronised\n", uid, i,
                     d.sync_i);
    }
  }

  // Index 0 is the root wherever it stands in the array. Other nodes need a parent: a second node
  // at depth 0 makes Motion::rebuild() reject and empty the tree.
  Motion::Node* root = slot[0];
  if (frozen) {
    Motion::Node* t = root ? motion.add_transition(desc.blend_in.duration) : nullptr;
    if (t) {
      // The frozen pose has to be linked first: child 0 is the one a transition fades out and
      // dissolve_transition() later removes, child 1 the one it leaves behind as the root.
      motion.link(t, frozen, 1.0f);
      motion.link(t, root, 1.0f);
    } else {
      // Nothing to blend to: the frozen pose would stand beside the new tree as a second root.
      Log::warning(KeyframedMotionLog, "motion \"%s\": no root node to blend in to\n", uid);
    }
  }
  return root;
}

} // namespace ani2
