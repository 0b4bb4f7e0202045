/*
 * Gives an entity a collision object and turns its touches into events and behaviour actions. A
 * Desc that names any event or action makes a phantom, whose listener is the part itself;
 * otherwise the object only collides. Enter and leave reports send an event to the world and then
 * an action to behaviours, while contact reports send an event alone. The object follows a
 * skeletal mesh through update, or the entity through on_entity_xform.
 */
#include "Engine/Game/g_EntityPart_Collider.h"

#include <btBulletCollisionCommon.h>

#include "Core/core_Hash.h"
#include "Core/dbg_Log.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPart_Behaviour.h"
#include "Engine/Game/g_Event.h"
#include "Engine/Game/g_World.h"
#include "Engine/Physics20/phys_CollisionShape.h"

namespace game {

namespace {

// Both callers pass a base of 0, so the action's members must lie at the very start of their
// types.
void describe_collider_action(da::TypeDesc& d, uintptr_t base)
{
  d.add_bool("target_host_entity", base + DA_OFFSET(ColliderAction, target_host_entity), 0);
  d.add_bool("target_other_entity", base + DA_OFFSET(ColliderAction, target_other_entity), 0);
  d.add_string32("action", base + DA_OFFSET(ColliderAction, action), "");
}

} // namespace

void ColliderEnterBehaviour::da_describe(da::TypeDesc& d) { describe_collider_action(d, 0); }
void ColliderLeaveBehaviour::da_describe(da::TypeDesc& d) { describe_collider_action(d, 0); }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void ColliderPartDesc::da_describe(da::TypeDesc& d)
{
  d.set_base(&PartBaseDesc::da_desc);
  d.add_bool("inherit_entity_scale", DA_OFFSET(ColliderPartDesc, inherit_entity_scale), 0);
  d.add_struct<phys::CollisionDesc>("collision", DA_OFFSET(ColliderPartDesc, collision));
  d.add_string32("enter_event", DA_OFFSET(ColliderPartDesc, enter_event), "");
  d.add_string32("leave_event", DA_OFFSET(ColliderPartDesc, leave_event), "");
  d.add_string32("contact_event", DA_OFFSET(ColliderPartDesc, contact_event), "");
  d.add_struct<ColliderEnterBehaviour>(nullptr, DA_OFFSET(ColliderPartDesc, enter_behaviour));
  d.add_struct<ColliderLeaveBehaviour>(nullptr, DA_OFFSET(ColliderPartDesc, leave_behaviour));
}
#pragma GCC diagnostic pop
DA_DESCRIBE_TYPE(ColliderEnterBehaviour, "enter_behaviour", nullptr)
DA_DESCRIBE_TYPE(ColliderLeaveBehaviour, "leave_behaviour", nullptr)
DA_DESCRIBE_TYPE(ColliderPartDesc, "part_Collider", "game.EntityPart.Collider.Desc")

bool ColliderPartDesc::is_trigger() const
{
  // One name is enough to make the collider a trigger. The two target flags do not count, since
  // without an action name they have nothing to send.
  return enter_event.c_str()[0] || leave_event.c_str()[0] || contact_event.c_str()[0] ||
         enter_behaviour.action.c_str()[0] || leave_behaviour.action.c_str()[0];
}

namespace {

// Each key must be the hash of the text passed beside it when the property is set.
const uint32_t kObjectPart = calc_hash("object_part");
const uint32_t kColliderPart = calc_hash("collider_part");
const uint32_t kObjectGroup = calc_hash("object_group");

// Goes from any part to its entity and on to a behaviour there. It ends quietly when a step finds
// nothing, as when the touched object belongs to no part.
void send_to_first_behaviour(Handle part_of_entity, const FixedName& action)
{
  static const FixedName behaviour_class("Behaviour");
  Handle entity = InvalidHandle, behaviour = InvalidHandle;
  if (part_of_entity == InvalidHandle) return;
  Entity::from_part(&entity, part_of_entity);
  if (entity == InvalidHandle) return;
  Entity::find_part_by_class(&behaviour, entity, behaviour_class);
  if (behaviour != InvalidHandle) EntityPart::Behaviour::send_action(behaviour, &action);
}

// With both flags set the host's behaviour hears first, then the other entity's; with neither, the
// action goes nowhere.
void send_collider_action(const ColliderAction& a, Handle self, Handle other_part)
{
  if (!a.action.c_str()[0]) return;
  if (a.target_host_entity) send_to_first_behaviour(self, a.action);
  if (a.target_other_entity) send_to_first_behaviour(other_part, a.action);
}

Event collider_event(const FixedName& id)
{
  Event e(id.c_str());
  // The event takes the hash the name already carries as its id.
  e.id = id.hash();
  return e;
}

// The enter and leave reports: the event (its first two properties in the report's order), then the action.
void report_touch(const ColliderPart& p, const FixedName& id, const ColliderAction& action, bool collider_first,
                  phys::CollisionObject* other)
{
  const Handle other_part = part_of_object(other);
  if (id.c_str()[0]) {
    Event e = collider_event(id);
    // Enter puts object_part first and leave puts collider_part first, so the flag must match the
    // kind of report.
    if (collider_first) e.params.set_handle(kColliderPart, "collider_part", p.self);
    e.params.set_handle(kObjectPart, "object_part", other_part);
    if (!collider_first) e.params.set_handle(kColliderPart, "collider_part", p.self);
    e.params.set_int(kObjectGroup, "object_group", other ? other->group() : 0);
    World::instance()->send_event(e);
  }
  // Sent even when no event is named, as event and action are configured separately.
  send_collider_action(action, p.self, other_part);
}

} // namespace

void ColliderPart::on_enter(phys::CollisionObject* other)
{
  if (live() && desc) report_touch(*this, desc->enter_event, desc->enter_behaviour, false, other);
}

// Contacts have no action, so without a contact_event there is nothing to do.
void ColliderPart::on_contact(phys::CollisionObject* other, Vector3 point, Vector3 normal, float distance)
{
  if (!live() || !desc || !desc->contact_event.c_str()[0]) return;
  Event e = collider_event(desc->contact_event);
  e.params.set_handle(kObjectPart, "object_part", part_of_object(other));
  e.params.set_handle(kColliderPart, "collider_part", self);
  e.params.set_int(kObjectGroup, "object_group", other ? other->group() : 0);
  e.params.set_vector3f(calc_hash("point"), "point", point.x, point.y, point.z);
  e.params.set_vector3f(calc_hash("normal"), "normal", normal.x, normal.y, normal.z);
  e.params.set_float(calc_hash("distance"), "distance", distance);
  World::instance()->send_event(e);
}

void ColliderPart::on_leave(phys::CollisionObject* other)
{
  if (live() && desc) report_touch(*this, desc->leave_event, desc->leave_behaviour, true, other);
}

namespace EntityPart {

Collider* Collider::get_class()
{
  static Collider the_class;
  return &the_class;
}

void Collider::init_desc(ColliderPartDesc& d)
{
  ColliderPartDesc::da_desc().reset(&d);
  // Must follow the reset, which would otherwise overwrite these collision defaults.
  phys::CollisionDesc::set_defaults(d.collision);
}

void Collider::construct(ColliderPart& p, const ColliderPartDesc& d, const PartContext& ctx)
{
  p.desc = &d;
  p.self = ctx.part;
  p.flags = 0;
  const bool trigger = d.is_trigger();
  p.phys = make_part_object(d.collision, trigger ? OwnerTrigger : OwnerCollider, ctx.part);
  // The cast checks nothing, so make_part_object must return a phantom for OwnerTrigger. A null
  // object stays null.
  p.phantom = trigger ? static_cast<phys::Phantom*>(p.phys.object) : nullptr;
  if (p.phantom) {
    // The listener is set before the phantom resumes, so that its first reports already reach the
    // part.
    p.phantom->listener = &p;
    p.phantom->resume();
  }
  p.offset = build_local_xform(d.local_xform);
  // An entry used before starts from a parentless identity node.
  if (p.node._parent) p.node.detach();
  p.node.set_local_xform(Matrix4());
  if (d.attach.locator.c_str()[0]) {
    Entity::attach_to_skeletal_mesh(ctx.part, &p.node, d.attach.target, d.attach.locator.c_str());
    // Chooses what places the object from now on: the part's own node, read in every update,
    // instead of the entity's node.
    p.flags |= ColliderPart::FlagAttached;
  }
  p.entity_node = ctx.entity_node;
  apply_shape_scale(p);
  // On its bone at once: until the first update it would otherwise sit at the world's origin.
  if (p.attached() && p.phys.object) p.phys.object->set_xform(p.node.get_world_xform() * p.offset);
  else if (p.phys.object && p.entity_node) p.phys.object->set_xform(p.entity_node->get_world_xform() * p.offset);
  // Set last, so the part counts as live only once it is fully built; teardown clears it first for
  // the same reason.
  p.flags |= ColliderPart::FlagLive;
}

void Collider::teardown(ColliderPart& p, Handle, viz3::Scene*)
{
  p.flags &= uint8_t(~ColliderPart::FlagLive);
  // Unhooked before the release, so the phantom cannot call back into an entry that is being
  // emptied.
  if (p.phantom) p.phantom->listener = nullptr;
  release_part_object(p.phys);
  p.phantom = nullptr;
  // Off its bone, so the entry's node never hangs on two meshes once the entry is used again.
  if (p.node._parent) p.node.detach();
  p.entity_node = nullptr;
  p.desc = nullptr;
}

// Takes the scale from the column lengths of one matrix: columns (2,0,0), (0,2,0) and (0,0,3) give
// 2, 2, 3. It is either the entity's world matrix or the part's offset, never their product, so an
// inherited scale replaces the offset's own. Lengths have no sign, so mirroring is not carried
// over.
void Collider::apply_shape_scale(ColliderPart& p)
{
  if (!p.phys.shape || !p.phys.shape->bt_shape() || !p.desc) return;
  const Matrix4 m = p.desc->inherit_entity_scale && p.entity_node ? p.entity_node->get_world_xform() : p.offset;
  p.phys.shape->bt_shape()->setLocalScaling(btVector3(m.column(0).length(), m.column(1).length(), m.column(2).length()));
}

// Only attached colliders are polled, since a bone can move while the entity stands still.
void Collider::update(float)
{
  for_each_live([](Handle, ColliderPart* p) {
    if (!p->attached() || !p->phys.object) return;
    p->phys.object->set_xform(p->node.get_world_xform() * p->offset);
  });
}

void Collider::on_entity_xform(Handle part, const Matrix4&)
{
  ColliderPart* p = get(part);
  if (!p) return;
  // Rescales attached colliders too, as they may inherit the entity's scale; their position is
  // left to update.
  apply_shape_scale(*p);
  if (!p->attached() && p->phys.object && p->entity_node)
    p->phys.object->set_xform(p->entity_node->get_world_xform() * p->offset);
}

void Collider::dump(Handle part, uint32_t indent)
{
  const ColliderPart* p = get(part);
  if (!p) return;
  Log::printf("%*s%s\n", int(indent), "", p->phantom ? "phantom" : "object");
  dump_collision_filter(indent, p->phys.object);
}

void* Collider::query(Handle part, PartQuery* q)
{
  ColliderPart* p = get(part);
  return p && is_request(q, Request::GetCollisionObject) ? p->phys.object : nullptr;
}

void Collider::set_enabled(Handle part, bool enabled)
{
  get_class()->with_part(part, 0, [enabled](ColliderPart& p) {
    // The phantom is the same object as the one below, so it is switched first and the enabled
    // test sees its new state.
    if (p.phantom) p.phantom->ensure_enabled(enabled);
    if (p.phys.object && p.phys.object->enabled()) p.phys.object->set_colliding(enabled);
    return 0;
  });
}

// Leaves the output untouched when there is no object, so the caller should set it beforehand.
void Collider::get_aabb(Handle part, AABB* out)
{
  get_class()->with_part(part, 0, [out](ColliderPart& p) {
    if (out && p.phys.object) *out = p.phys.object->get_aabb();
    return 0;
  });
}

} // namespace EntityPart
} // namespace game
