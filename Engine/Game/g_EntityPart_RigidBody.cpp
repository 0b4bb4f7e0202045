/*
 * Ties a physics body to its entity in both directions. post_step carries the simulated pose to
 * the entity, and on_entity_xform carries moves of the entity to the body; a flag on the part and
 * one file-wide handle keep the first from triggering the second. construct and reset_body share
 * set_up_body, which reads the Desc through the pointer kept in the part, so the Desc has to stay
 * alive as long as the part uses it. The body points back at the part as its listener, and that
 * link is cut before the body is destroyed.
 */
#include "Engine/Game/g_EntityPart_RigidBody.h"

#include <btBulletDynamicsCommon.h>

#include "Core/core_Hash.h"
#include "Core/dbg_Log.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Physics20/phys_CollisionShape.h"
#include "Engine/Physics20/phys_Constraint.h"

namespace game {

void RigidBodyAngularFactor::da_describe(da::TypeDesc& d)
{
  d.add_float("x", DA_OFFSET(RigidBodyAngularFactor, x), da::float_default(1.0f));
  d.add_float("y", DA_OFFSET(RigidBodyAngularFactor, y), da::float_default(1.0f));
  d.add_float("z", DA_OFFSET(RigidBodyAngularFactor, z), da::float_default(1.0f));
}

void RigidBodyValues::da_describe(da::TypeDesc& d)
{
  d.add_enum("type", DA_OFFSET(RigidBodyValues, type), "RigidBody.Type", "bodyDynamic");
  d.add_float("gravity", DA_OFFSET(RigidBodyValues, gravity), da::float_default(10.0f), "",
              "gravity force (NOT accelearation)");
  d.add_float("mass", DA_OFFSET(RigidBodyValues, mass), da::float_default(1.0f));
  d.add_float("linear_damping", DA_OFFSET(RigidBodyValues, linear_damping), da::float_default(0.1f));
  d.add_float("linear_damping_k", DA_OFFSET(RigidBodyValues, linear_damping_k), da::float_default(1.0f));
  d.add_float("angular_damping", DA_OFFSET(RigidBodyValues, angular_damping), da::float_default(0.1f));
  d.add_float("angular_damping_k", DA_OFFSET(RigidBodyValues, angular_damping_k), da::float_default(1.0f));
  d.add_float("friction", DA_OFFSET(RigidBodyValues, friction), da::float_default(0.1f));
  d.add_float("restitution", DA_OFFSET(RigidBodyValues, restitution), da::float_default(0.5f));
  d.add_struct<RigidBodyAngularFactor>(nullptr, DA_OFFSET(RigidBodyValues, angular_factor), "", "", "vector3f");
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void RigidBodyPartDesc::da_describe(da::TypeDesc& d)
{
  d.set_base(&PartBaseDesc::da_desc);
  d.add_struct<phys::CollisionDesc>("collision", DA_OFFSET(RigidBodyPartDesc, collision));
  d.add_struct<RigidBodyValues>(nullptr, DA_OFFSET(RigidBodyPartDesc, body));
}
#pragma GCC diagnostic pop
DA_DESCRIBE_TYPE(RigidBodyAngularFactor, "angular_factor", nullptr)
DA_DESCRIBE_TYPE(RigidBodyValues, "body", nullptr)
DA_DESCRIBE_TYPE(RigidBodyPartDesc, "part_RigidBody", "game.EntityPart.RigidBody.Desc")

phys::RigidBody* rigid_body_of(phys::CollisionObject* object)
{
  // A part of static type owns a plain collision object, for which Bullet's upcast gives null; the
  // caller then sees no body.
  return object && btRigidBody::upcast(object->bt_object()) ? static_cast<phys::RigidBody*>(object) : nullptr;
}

namespace {
// The entity a body is writing its transform into: none of its bodies is moved by that write.
Handle g_rigid_write_back_entity = InvalidHandle;

// The entity follows its first body; a second body of the same entity is simulated in its own place.
bool leads_its_entity(const RigidBodyPart& p)
{
  const uint32_t n = Entity::part_count(p.entity);
  for (uint32_t i = 0; i < n; ++i) {
    Handle h = InvalidHandle;
    Entity::part_at(&h, p.entity, i);
    if (handle_type(h) != otRigidBody) continue;
    const RigidBodyPart* first = EntityPart::RigidBody::get_class()->get(h);
    // Parts of static type have no body and are passed over, so the lead goes to the first part,
    // in the entity's part order, that has one.
    if (first && first->has_body()) return first == &p;
  }
  return true;
}
} // namespace

void RigidBodyPart::post_step(phys::RigidBody* b)
{
  if (!b || entity == InvalidHandle || !leads_its_entity(*this)) return;
  Matrix4 m;
  b->get_xform(m);
  // The entity system tells every part of the entity, this one too, which must not move the body back;
  // nor may it move the entity's other bodies onto this one.
  flags |= FlagWritingBack;
  // The old value is put back rather than cleared: if this write makes another entity's body write
  // in turn, the outer guard still holds afterwards.
  const Handle previous = g_rigid_write_back_entity;
  g_rigid_write_back_entity = entity;
  Entity::set_xform(entity, m);
  g_rigid_write_back_entity = previous;
  flags &= uint8_t(~FlagWritingBack);
}

namespace EntityPart {

RigidBody* RigidBody::get_class()
{
  static RigidBody the_class;
  return &the_class;
}

void RigidBody::init_desc(RigidBodyPartDesc& d)
{
  phys::RigidBody::register_types();
  RigidBodyPartDesc::da_desc().reset(&d);
  phys::CollisionDesc::set_defaults(d.collision);
}

void RigidBody::set_up_body(RigidBodyPart& p, phys::RigidBody* b)
{
  const RigidBodyValues& v = p.desc->body;
  b->set_mass(v.mass);
  // The Desc gives a downward magnitude, so 10 becomes (0, -10, 0).
  b->set_gravity(0.0f, -v.gravity, 0.0f);
  b->set_linear_damping(v.linear_damping, v.linear_damping_k);
  b->set_angular_damping(v.angular_damping, v.angular_damping_k);
  b->set_angular_factor(v.angular_factor.x, v.angular_factor.y, v.angular_factor.z);
  b->set_friction(v.friction);
  b->set_restitution(v.restitution);
  b->listener = &p;
  p.flags |= RigidBodyPart::FlagHasBody;
}

void RigidBody::construct(RigidBodyPart& p, const RigidBodyPartDesc& d, const PartContext& ctx)
{
  // The Desc is stored before set_up_body needs it, and flags are cleared before that call raises
  // FlagHasBody.
  p.desc = &d;
  p.self = ctx.part;
  p.flags = 0;
  Entity::from_part(&p.entity, ctx.part);
  const int32_t type = d.body.type.value();
  p.phys = make_part_object(d.collision, OwnerRigidBody, ctx.part, type);
  if (phys::RigidBody* b = rigid_body_of(p.phys.object)) set_up_body(p, b);
  // Where the entity is now: a part added to a live entity hears of no transform until the entity moves.
  if (p.phys.object && ctx.entity_node) p.phys.object->set_xform(ctx.entity_node->get_world_xform());
}

void RigidBody::teardown(RigidBodyPart& p, Handle, viz3::Scene*)
{
  // Order matters: no callback may reach a part that is going away, and constraints refer to the
  // body, so both links go before release_part_object deletes it.
  if (phys::RigidBody* b = p.body()) {
    b->listener = nullptr;
    phys::destroy_body_constraints(b);
  }
  release_part_object(p.phys);
  p.flags = 0;
  p.entity = InvalidHandle;
  p.desc = nullptr;
}

void RigidBody::on_entity_xform(Handle part, const Matrix4& xform)
{
  RigidBodyPart* p = get(part);
  if (!p || !p->phys.object || (p->flags & RigidBodyPart::FlagWritingBack)) return;
  // Stops the sibling bodies of the entity being written, which the part's own flag does not
  // cover. The check for InvalidHandle is needed because the guard holds that value whenever no
  // write is under way.
  if (p->entity != InvalidHandle && p->entity == g_rigid_write_back_entity) return;
  p->phys.object->set_xform(xform);
}

void RigidBody::dump(Handle part, uint32_t indent)
{
  const RigidBodyPart* p = get(part);
  if (!p || !p->phys.object) return;
  if (const phys::RigidBody* b = p->body()) {
    da::EnumValue type(calc_hash("RigidBody.Type"));
    type.set_value(b->get_type());
    Log::printf("%*srigid-body           : %s\n", int(indent), "", type.name());
  } else {
    Log::printf("%*scollision-object (static)\n", int(indent), "");
  }
  dump_collision_filter(indent, p->phys.object);
}

void* RigidBody::query(Handle part, PartQuery* q)
{
  RigidBodyPart* p = get(part);
  if (!p) return nullptr;
  return is_request(q, Request::GetCollisionObject) || is_request(q, Request::GetRigidBody) ? p->phys.object : nullptr;
}

bool RigidBody::get_aabb(Handle part, AABB* out)
{
  // True says that the part was found, not that a box was written: without a collision object,
  // *out keeps its old contents.
  return get_class()->with_part(part, false, [out](RigidBodyPart& p) {
    if (out && p.phys.object) *out = p.phys.object->get_aabb();
    return true;
  });
}

void RigidBody::reset_body(Handle part)
{
  // Replaces the body by a new one over the same shape, dynamic whatever type the Desc names. Only
  // the pose is carried over; motion is not copied, and the destroyed constraints are not rebuilt.
  // A part with no body is left as it is.
  get_class()->with_part(part, 0, [](RigidBodyPart& p) {
    phys::RigidBody* old = p.body();
    if (!old || !p.phys.shape) return 0;
    Matrix4 at;
    old->get_xform(at);
    old->listener = nullptr;
    phys::destroy_body_constraints(old);
    phys::destroy_object(old);
    // Cleared before the new body is made, so a failed create leaves a part with a shape and no
    // object, a state that on_entity_xform, dump and get_aabb test for.
    p.phys.object = nullptr;
    p.flags &= uint8_t(~RigidBodyPart::FlagHasBody);
    phys::RigidBody* b = phys::RigidBody::create(*p.phys.shape, phys::RigidBody::bodyDynamic,
                                                 int32_t(p.desc->collision.group.mask()),
                                                 int32_t(p.desc->collision.mask.mask()));
    if (!b) return 0;
    p.phys.object = b;
    set_up_body(p, b);
    // The new body needs the owner kind and handle again, or part_of_object would not lead back to
    // this part.
    claim_part_object(b, OwnerRigidBody, p.self);
    b->set_xform(at);
    b->activate();
    return 0;
  });
}

void RigidBody::apply_impulse(Handle part, float x, float y, float z, float rx, float ry, float rz)
{
  get_class()->with_part(part, 0, [&](RigidBodyPart& p) {
    // Without a body, as with static type, the call does nothing.
    if (phys::RigidBody* b = p.body()) b->apply_impulse(Vector3(x, y, z), Vector3(rx, ry, rz));
    return 0;
  });
}

} // namespace EntityPart
} // namespace game
