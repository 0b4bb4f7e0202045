/*
 * Places rigid bodies on the bones of a target part's skeleton, joins them with constraints and
 * turns their simulated placement back into a pose. Construction looks up the target's mesh,
 * hierarchy and mixer, registers a motion with the mixer, then makes the bodies and after them the
 * constraints, which find bodies by id and read their transforms. Each update converts the bodies'
 * world transforms to parent-relative bone transforms and passes them through the motion to the
 * mixer. Mesh, hierarchy and mixer are borrowed from the target, so its handle is checked before
 * they are used again.
 */
#include "Engine/Game/g_EntityPart_SimulatedMotion.h"

#include <algorithm>

#include "Core/core_Quaternion.h"
#include "Core/dbg_Log.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPart_RigidBody.h"
#include "Engine/Physics20/phys_Constraint.h"
#include "Engine/Physics20/phys_RigidBody.h"
#include "animation/ani_KeyframedMotionDesc.h"
#include "animation/ani_MotionMixer.h"
#include "visual3d/v3_MeshSkeletonInst.h"
#include "visual3d/v3_SkeletalMesh.h"

namespace game {

namespace {

// The offsets are taken in SimVector but applied to the types derived from it, so SimOffset and
// SimPivot must keep SimVector as their first base and stay free of virtual functions.
void describe_sim_vector(da::TypeDesc& d, const char* hint)
{
  d.add_float("x", DA_OFFSET(SimVector, x), da::float_default(0.0f), "", "", hint);
  d.add_float("y", DA_OFFSET(SimVector, y), da::float_default(0.0f), "", "", hint);
  d.add_float("z", DA_OFFSET(SimVector, z), da::float_default(0.0f), "", "", hint);
}

} // namespace

void SimOffset::da_describe(da::TypeDesc& d) { describe_sim_vector(d, ""); }
void SimPivot::da_describe(da::TypeDesc& d) { describe_sim_vector(d, ""); }

void SimBodyLocalXform::da_describe(da::TypeDesc& d)
{
  d.add_struct<SimOffset>(nullptr, DA_OFFSET(SimBodyLocalXform, offset), "vector3f", "in bone local-space");
}

void SimAxis::da_describe(da::TypeDesc& d)
{
  d.add_float("x", DA_OFFSET(SimAxis, x), da::float_default(1.0f));
  d.add_float("y", DA_OFFSET(SimAxis, y), da::float_default(0.0f));
  d.add_float("z", DA_OFFSET(SimAxis, z), da::float_default(0.0f));
}

// The defaults repeat the member initialisers of SimBodyDesc in the header; change one and the
// other must follow, or a reset desc differs from a freshly constructed one.
void SimBodyDesc::da_describe(da::TypeDesc& d)
{
  d.add_string32("id", DA_OFFSET(SimBodyDesc, id), "#", "", "'#' means auto-generated id");
  d.add_string32("joint_uid", DA_OFFSET(SimBodyDesc, joint_uid), "", "", "in target-hierarchy");
  d.add_enum("type", DA_OFFSET(SimBodyDesc, type), "RigidBody.Type", "bodyDynamic");
  d.add_struct<phys::CollisionDesc>("collision", DA_OFFSET(SimBodyDesc, collision));
  d.add_float("mass", DA_OFFSET(SimBodyDesc, mass), da::float_default(1.0f));
  d.add_float("gravity", DA_OFFSET(SimBodyDesc, gravity), da::float_default(9.86f));
  d.add_float("linear_damping", DA_OFFSET(SimBodyDesc, linear_damping), da::float_default(0.1f));
  d.add_float("angular_damping", DA_OFFSET(SimBodyDesc, angular_damping), da::float_default(0.1f));
  d.add_float("friction", DA_OFFSET(SimBodyDesc, friction), da::float_default(0.1f));
  d.add_float("restitution", DA_OFFSET(SimBodyDesc, restitution), da::float_default(0.5f));
  d.add_struct<SimBodyLocalXform>(nullptr, DA_OFFSET(SimBodyDesc, local_xform));
}

namespace {
// A template because the two ids lie at different offsets in each constraint type.
template <class T>
void describe_constraint_bodies(da::TypeDesc& d)
{
  d.add_string32("body1_id", DA_OFFSET(T, body1_id), "");
  d.add_string32("body2_id", DA_OFFSET(T, body2_id), "");
}
} // namespace

void SimHingeDesc::da_describe(da::TypeDesc& d)
{
  describe_constraint_bodies<SimHingeDesc>(d);
  d.add_float("low_angle", DA_OFFSET(SimHingeDesc, low_angle), da::float_default(0.0f));
  d.add_float("high_angle", DA_OFFSET(SimHingeDesc, high_angle), da::float_default(180.0f));
  d.add_struct<SimPivot>(nullptr, DA_OFFSET(SimHingeDesc, pivot), "vector3f", "in entity object-space");
  d.add_struct<SimAxis>(nullptr, DA_OFFSET(SimHingeDesc, axis), "vector3f", "in entity object-space");
}

void SimPointDesc::da_describe(da::TypeDesc& d)
{
  describe_constraint_bodies<SimPointDesc>(d);
  d.add_struct<SimPivot>(nullptr, DA_OFFSET(SimPointDesc, pivot), "vector3f", "in entity object-space");
}

void SimTwistDesc::da_describe(da::TypeDesc& d)
{
  describe_constraint_bodies<SimTwistDesc>(d);
  d.add_float("twist_span", DA_OFFSET(SimTwistDesc, twist_span), da::float_default(180.0f));
  d.add_float("swing1_span", DA_OFFSET(SimTwistDesc, swing1_span), da::float_default(180.0f));
  d.add_float("swing2_span", DA_OFFSET(SimTwistDesc, swing2_span), da::float_default(180.0f));
  d.add_struct<SimPivot>(nullptr, DA_OFFSET(SimTwistDesc, pivot), "vector3f", "in entity object-space");
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void SimulatedMotionPartDesc::da_describe(da::TypeDesc& d)
{
  d.set_base(&PartBaseDesc::da_desc);
  d.set_reset_fills_slots(true);
  d.add_string32("target", DA_OFFSET(SimulatedMotionPartDesc, target), "", "", "part ID");
  d.add_enum("blend_type", DA_OFFSET(SimulatedMotionPartDesc, blend_type), "game.MotionBlend", "Override");
  d.add_array<SimBodyDesc, MaxElements>(DA_OFFSET(SimulatedMotionPartDesc, body));
  d.add_array<SimHingeDesc, MaxElements>(DA_OFFSET(SimulatedMotionPartDesc, hinge));
  d.add_array<SimPointDesc, MaxElements>(DA_OFFSET(SimulatedMotionPartDesc, point));
  d.add_array<SimTwistDesc, MaxElements>(DA_OFFSET(SimulatedMotionPartDesc, twist));
}
#pragma GCC diagnostic pop
DA_DESCRIBE_TYPE(SimOffset, "offset", nullptr)
DA_DESCRIBE_TYPE(SimBodyLocalXform, "local_xform", nullptr)
DA_DESCRIBE_TYPE(SimPivot, "pivot", nullptr)
DA_DESCRIBE_TYPE(SimAxis, "axis", nullptr)
DA_DESCRIBE_TYPE(SimBodyDesc, "body", nullptr)
DA_DESCRIBE_TYPE(SimHingeDesc, "hinge_constraint", nullptr)
DA_DESCRIBE_TYPE(SimPointDesc, "point_constraint", nullptr)
DA_DESCRIBE_TYPE(SimTwistDesc, "twist_constraint", nullptr)
DA_DESCRIBE_TYPE(SimulatedMotionPartDesc, "part_SimulatedMotion", "game.EntityPart.SimulatedMotion.Desc")

phys::RigidBody* SimulatedBody::body() const { return static_cast<phys::RigidBody*>(phys.object); }

namespace {

// A target that is gone took its mixer along: asked without the pool's assertion on a stale handle.
bool sim_target_alive(Handle target) { return target != InvalidHandle && Entity::_part_owner.find(target); }

// Compares name hashes and returns the first match. With duplicate ids the body on the lowest bone
// wins once the list is sorted. A body that make_bodies skipped is not in the list, so the
// constraints naming it are skipped too.
phys::RigidBody* find_sim_body(const SimulatedMotionPart& p, const FixedName& id)
{
  for (const SimulatedBody& b : p.bodies)
    if (b.id.hash() == id.hash()) return b.body();
  return nullptr;
}

// The rotation of a node's world transform, its columns scaled to unit length.
Matrix4 world_rotation(const Matrix4& w)
{
  Matrix4 r;
  for (int c = 0; c < 3; ++c) {
    Vector3 v = w.column(c);
    const float l = v.length();
    // A column (0, 2, 0) becomes (0, 1, 0). One of nearly no length stays as it is, which avoids
    // dividing by zero.
    r.set_column(c, l > 1e-6f ? v * (1.0f / l) : v);
  }
  return r;
}

// A singular matrix is reported but a matrix is still returned, so callers carry on without a
// check of their own.
Matrix4 inverse_of(const Matrix4& m)
{
  Matrix4 inv;
  if (!m.invert(&inv)) Log::error(EntityPart::SimulatedMotion::Channel, "singular transform, not inverted\n");
  return inv;
}

// Pivot and axis in each body's frame; false (reported) when a body is unknown.
struct ConstraintFrame {
  // Meaningful only after constraint_frame returned true; the axes are filled only when an axis
  // was passed in.
  phys::RigidBody* a = nullptr;
  phys::RigidBody* b = nullptr;
  Vector3 pivot_a, pivot_b, axis_a, axis_b;
};
// Takes the pivot from mesh space to world space and from there into each body's frame, so both
// local pivots name the same world point. With the mesh at (10, 0, 0), a pivot of (0, 1, 0) is
// (10, 1, 0) in the world: (0, 1, 0) for an unrotated body at (10, 0, 0) and (0, -1, 0) for one at
// (10, 2, 0).
bool constraint_frame(const SimulatedMotionPart& p, const FixedName& id1, const FixedName& id2, const SimPivot& pivot,
                      const SimAxis* axis, const char* what, ConstraintFrame& out)
{
  out.a = find_sim_body(p, id1);
  out.b = find_sim_body(p, id2);
  if (!out.a || !out.b) {
    Log::error(EntityPart::SimulatedMotion::Channel, "%s constraint names no body \"%s\", skipped\n", what,
               (!out.a ? id1 : id2).c_str());
    return false;
  }
  const Matrix4 w = p.mesh->get_world_xform();
  const Vector3 pw = w.transform_point(Vector3(pivot.x, pivot.y, pivot.z));
  Matrix4 ma, mb;
  // The bodies must still stand where make_bodies put them, since their present placement fixes
  // the joint's rest relation.
  out.a->get_xform(ma);
  out.b->get_xform(mb);
  const Matrix4 ia = inverse_of(ma), ib = inverse_of(mb);
  out.pivot_a = ia.transform_point(pw);
  out.pivot_b = ib.transform_point(pw);
  if (axis) {
    // Only the mesh's rotation is applied, so a scaled mesh does not stretch the axis.
    const Vector3 aw = world_rotation(w).transform_vector(Vector3(axis->x, axis->y, axis->z));
    out.axis_a = ia.transform_vector(aw);
    out.axis_b = ib.transform_vector(aw);
  }
  return true;
}

} // namespace

namespace EntityPart {

SimulatedMotion* SimulatedMotion::get_class()
{
  static SimulatedMotion the_class;
  return &the_class;
}

void SimulatedMotion::init_desc(SimulatedMotionPartDesc& d)
{
  // The enum types are registered before the description is asked for, because da_describe names
  // them and their default values.
  phys::RigidBody::register_types();
  ani2::register_motion_enums();
  SimulatedMotionPartDesc::da_desc().reset(&d);
}

void SimulatedMotion::construct(SimulatedMotionPart& p, const SimulatedMotionPartDesc& d, const PartContext& ctx)
{
  // Cleared first, so that an early return below leaves a part that update skips and teardown can
  // still take apart.
  p.live = false;
  p.mesh = nullptr;
  p.hierarchy = nullptr;
  p.mixer = nullptr;
  p.pose_node = nullptr;
  p.source_index = -1;
  Handle entity = InvalidHandle;
  Entity::from_part(&entity, ctx.part);
  Entity::find_part(&p.target, entity, d.target);
  if (p.target == InvalidHandle) return; // the entity said which id it lacks
  p.hierarchy = query_part<MultiPartObject3D>(p.target, Request::GetHierarchy);
  p.mixer = query_part<ani2::MotionMixer>(p.target, Request::GetSkeletalMotionArray);
  p.mesh = query_part<viz3::SkeletalMesh>(p.target, Request::GetSkeletalMesh);
  MeshSkeletonInst* skeleton = p.mesh ? p.mesh->get_skeleton() : nullptr;
  if (!p.hierarchy || !p.mixer || !skeleton) {
    Log::error(Channel, "part \"%s\" gives no %s, no simulated motion\n", d.target.c_str(),
               !p.hierarchy ? "hierarchy" : !p.mixer ? "motion mixer" : "skeletal mesh");
    // With no mixer and a source index of -1, teardown has no source to remove; live stays false.
    p.mixer = nullptr;
    return;
  }
  // The mixer receives the address of the part's own motion. The index is kept for setting the
  // weight and for removing the source; both places check that it is not negative.
  p.source_index = p.mixer->add_source(ani2::blendPartial, &p.motion);
  p.motion.start(p.hierarchy);
  // The bind pose first, so the pose node starts from it (bones without data: identity).
  const uint32_t n = p.hierarchy->part_count();
  // Sized by the hierarchy, not by the skeleton. Only bones with a body are rewritten later, so
  // the others keep the bind pose set here and follow their parents.
  p.pose.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    const Matrix4 m = i < skeleton->part_count() ? skeleton->part_rest_xform(i) : Matrix4();
    Quaternion q;
    Quaternion::from_matrix44(m, &q);
    p.pose.set_part(i, q, m.translation());
  }
  p.pose_node = p.motion.add_pose(p.pose);
  // Bodies come before constraints, which look them up by id.
  make_bodies(p, d, ctx.part);
  make_constraints(p, d);
  p.live = true;
}

// A desc entry without a bone or a shape is logged and skipped, and the rest are still made. The
// list can therefore be shorter than the desc, and after the sort its order differs as well.
void SimulatedMotion::make_bodies(SimulatedMotionPart& p, const SimulatedMotionPartDesc& d, Handle self)
{
  MeshSkeletonInst* skeleton = p.mesh->get_skeleton();
  const Matrix4 w = p.mesh->get_world_xform();
  p.bodies.clear();
  for (uint32_t i = 0; i < d.body.count(); ++i) {
    const SimBodyDesc& bd = d.body[i];
    // An empty joint_uid counts as no bone, without asking the skeleton.
    const int32_t bone = bd.joint_uid.c_str()[0] ? skeleton->find_part(bd.joint_uid.c_str()) : -1;
    if (bone < 0) {
      Log::error(Channel, "body \"%s\": no bone \"%s\", skipped\n", bd.id.c_str(), bd.joint_uid.c_str());
      continue;
    }
    const int32_t kind = bd.type.value() == phys::RigidBody::bodyDynamic ? phys::RigidBody::bodyDynamic
                                                                           : phys::RigidBody::bodyKinematic;
    SimulatedBody r;
    // From here the object has to be released explicitly: below if the list cannot take it,
    // otherwise in teardown.
    r.phys = make_part_object(bd.collision, OwnerRigidBody, self, kind);
    if (!r.phys.object) {
      Log::error(Channel, "body \"%s\": no shape, skipped\n", bd.id.c_str());
      continue;
    }
    phys::RigidBody* b = r.body();
    b->set_mass(bd.mass);
    // The desc gives gravity as a positive downward value: 9.86 becomes (0, -9.86, 0).
    b->set_gravity(0.0f, -bd.gravity, 0.0f);
    b->set_linear_damping(bd.linear_damping, 1.0f);
    b->set_angular_damping(bd.angular_damping, 1.0f);
    b->set_friction(bd.friction);
    b->set_restitution(bd.restitution);
    // Word 1: the body's place in the Desc, before the sort.
    b->set_userdata(1, i);
    const Matrix4 offset = Matrix4::translation_matrix(Vector3(bd.local_xform.offset.x, bd.local_xform.offset.y,
                                                               bd.local_xform.offset.z));
    // Kept so that pose_from_bodies can get from the body back to its bone.
    r.inv_offset = inverse_of(offset);
    // Mesh, then bone, then offset. With an unrotated mesh at (10, 0, 0), a bone at (0, 1, 0) and
    // an offset of (0, 0.5, 0), the body stands at (10, 1.5, 0).
    b->set_xform(w * skeleton->get_part_xform(bone) * offset);
    r.id = bd.id;
    r.bone = bone;
    r.parent_bone = skeleton->part_parent(uint32_t(bone));
    if (p.bodies.add(1, &r) == ArrayFailed) {
      release_part_object(r.phys);
      Log::error(Channel, "out of memory, body \"%s\" not made\n", bd.id.c_str());
    }
  }
  // Bone order puts parents first as long as a parent's index is lower than its child's. The sort
  // is stable, so two bodies on one bone keep their desc order, and the later one has the last
  // word in the pose.
  std::stable_sort(p.bodies.begin(), p.bodies.end(),
                   [](const SimulatedBody& a, const SimulatedBody& b) { return a.bone < b.bone; });
  // Parents first, so the update meets a parent bone's body before its children's.
  for (uint32_t b = 0; b < p.bodies.count(); ++b) {
    // Finds the first body on the parent bone; reaching the end means the parent has none, which
    // is fine. If bone 2 had bone 5 as its parent, bone 2's body would be at 0 and its parent's at
    // 1, and that is reported, not reordered.
    uint32_t k = 0;
    while (k < p.bodies.count() && p.bodies[k].bone != p.bodies[b].parent_bone) ++k;
    if (k < p.bodies.count() && k >= b)
      Log::error(Channel, "body \"%s\" comes before its parent's body\n", p.bodies[b].id.c_str());
  }
}

// Needs the finished body list. A constraint that names an unknown body or cannot be created is
// left out, and the others are still made.
void SimulatedMotion::make_constraints(SimulatedMotionPart& p, const SimulatedMotionPartDesc& d)
{
  p.hinges.clear();
  p.points.clear();
  p.twists.clear();
  for (const SimHingeDesc& h : d.hinge) {
    ConstraintFrame f;
    if (!constraint_frame(p, h.body1_id, h.body2_id, h.pivot, &h.axis, "hinge", f)) continue;
    phys::Constraint* c = phys::create_hinge_constraint(f.a, f.b, f.pivot_a, f.pivot_b, f.axis_a, f.axis_b);
    if (!c) continue;
    // The desc's degrees become radians: the default 0 to 180 is 0 to about 3.1416.
    c->set_hinge_limit(h.low_angle * PartDegToRad, h.high_angle * PartDegToRad, 0.9f, 0.3f, 1.0f);
    p.hinges.add(1, &c);
  }
  for (const SimPointDesc& pt : d.point) {
    ConstraintFrame f;
    if (!constraint_frame(p, pt.body1_id, pt.body2_id, pt.pivot, nullptr, "point", f)) continue;
    phys::Constraint* c = phys::create_point_constraint(f.a, f.b, f.pivot_a, f.pivot_b);
    if (c) p.points.add(1, &c);
  }
  for (const SimTwistDesc& t : d.twist) {
    ConstraintFrame f;
    if (!constraint_frame(p, t.body1_id, t.body2_id, t.pivot, nullptr, "twist", f)) continue;
    phys::Constraint* c = phys::create_cone_twist_constraint(f.a, f.b, f.pivot_a, f.pivot_b);
    if (!c) continue;
    c->set_cone_twist_limit(t.twist_span * PartDegToRad, t.swing1_span * PartDegToRad, t.swing2_span * PartDegToRad,
                            0.9f, 0.3f, 1.0f);
    p.twists.add(1, &c);
  }
}

// Also handles a part whose construct returned early: the lists are empty and the mixer is null.
void SimulatedMotion::teardown(SimulatedMotionPart& p, Handle, viz3::Scene*)
{
  // A body's constraints go with it (the handles in the three lists among them), then body, then shape.
  for (SimulatedBody& b : p.bodies) {
    phys::destroy_body_constraints(b.body());
    release_part_object(b.phys);
  }
  p.bodies.clear();
  p.hinges.clear();
  p.points.clear();
  p.twists.clear();
  // The pose node came from this motion, so the pointer is dropped along with the motion's
  // contents.
  p.motion.reset();
  p.pose_node = nullptr;
  // Out of the mixer's rounds, which would otherwise wait for this source's weight.
  if (p.mixer && p.source_index >= 0 && sim_target_alive(p.target)) p.mixer->remove_source(uint32_t(p.source_index));
  p.mixer = nullptr;
  p.source_index = -1;
  p.mesh = nullptr;
  p.hierarchy = nullptr;
  p.target = InvalidHandle;
  p.live = false;
}

// Writes each body's placement into the pose relative to the parent bone. Mesh at (10, 0, 0), body
// at (10, 1.5, 0) and offset (0, 0.5, 0) give the bone (0, 1, 0) in model space; under an
// unrotated parent at (0, 0.75, 0) the pose gets (0, 0.25, 0).
void SimulatedMotion::pose_from_bodies(SimulatedMotionPart& p)
{
  const Matrix4 winv = inverse_of(p.mesh->get_world_xform());
  const uint32_t n = p.pose.part_count();
  // Reads the pose by reference, so it sees what earlier bodies wrote in this same pass; this is
  // why parents must come first.
  auto part_xform = [&p](int32_t i) {
    Matrix4 x;
    Quaternion::to_matrix44(p.pose.rotation(uint32_t(i)), &x);
    x.set_translation(p.pose.translation(uint32_t(i)));
    return x;
  };
  for (const SimulatedBody& r : p.bodies) {
    // Bone indices come from the skeleton while the pose has the hierarchy's size, so an index
    // past its end is skipped.
    if (r.bone < 0 || uint32_t(r.bone) >= n) continue;
    Matrix4 m;
    r.body()->get_xform(m);
    const Matrix4 u = winv * m * r.inv_offset;
    // A bone without a parent keeps its model-space transform as its local one.
    Matrix4 l = u;
    if (r.parent_bone >= 0 && uint32_t(r.parent_bone) < n) {
      // The parent's model-space transform as the pose holds it now.
      Matrix4 parent = part_xform(r.parent_bone);
      // Climbs to the root, putting each ancestor in front: for bones 0, 1, 2 the product grows
      // from L2 to L1 * L2 to L0 * L1 * L2. Ancestors without a body contribute their stored pose.
      for (int32_t e = p.hierarchy->part_parent(uint32_t(r.parent_bone)); e >= 0 && uint32_t(e) < n;
           e = p.hierarchy->part_parent(uint32_t(e)))
        Matrix4::premultiply(parent, part_xform(e));
      l = inverse_of(parent) * u;
    }
    // The pose holds rotation and translation only, so scale is not carried over.
    Quaternion q;
    Quaternion::from_matrix44(l, &q);
    p.pose.set_part(uint32_t(r.bone), q, l.translation());
  }
}

void SimulatedMotion::update(float)
{
  for_each_live([](Handle, SimulatedMotionPart* p) {
    if (!p->live || !p->pose_node) return;
    // The mesh and its mixer went with a target destroyed before this part.
    if (!sim_target_alive(p->target)) {
      // Not set again here, so the part stays idle until it is torn down.
      p->live = false;
      return;
    }
    pose_from_bodies(*p);
    p->motion.set_pose(p->pose_node, p->pose);
    // Repeated every frame although the value is constant, because the mixer's round waits for
    // this source's weight.
    if (p->source_index >= 0) p->mixer->set_weight(uint32_t(p->source_index), 1.0f);
  });
}

} // namespace EntityPart
} // namespace game
