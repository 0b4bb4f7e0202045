/*
 * Varies an entity's transform once, when it is spawned: it can drop it onto the ground, then adds
 * a random heading, bank and scale within the deviations of the part's description, and writes the
 * result back as one matrix. The part keeps only a pointer to that description, which must outlive
 * it. All parts share one random generator, so each result depends on the draws made before it.
 */
#include "App/Entities/vexil_EntityPart_Placement.h"

#include <cmath>

#include "App/Entities/vexil_Game.h"
#include "Core/core_Bounds.h"
#include "Core/core_Matrix.h"
#include "Core/dbg_Log.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPart_Collider.h"
#include "Engine/Game/g_EntityPart_RigidBody.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void vexil_PlacementOrientation::da_describe(da::TypeDesc& d)
{
  d.add_float("heading_deviation", DA_OFFSET(vexil_PlacementOrientation, heading_deviation), da::float_default(0.0f));
  d.add_float("heading_snap", DA_OFFSET(vexil_PlacementOrientation, heading_snap), da::float_default(0.0f));
  d.add_float("bank_deviation", DA_OFFSET(vexil_PlacementOrientation, bank_deviation), da::float_default(0.0f));
}

void vexil_PlacementScale::da_describe(da::TypeDesc& d)
{
  d.add_bool("uniform", DA_OFFSET(vexil_PlacementScale, uniform), 1);
  d.add_float("horz_deviation", DA_OFFSET(vexil_PlacementScale, horz_deviation), da::float_default(0.0f));
  d.add_float("vert_deviation", DA_OFFSET(vexil_PlacementScale, vert_deviation), da::float_default(0.0f));
}

void vexil_EntityPart_Placement::da_describe(da::TypeDesc& d)
{
  d.set_base(&game::PartBaseDesc::da_desc);
  d.add_bool("snap_to_ground", DA_OFFSET(vexil_EntityPart_Placement, snap_to_ground), 0);
  d.add_struct<vexil_PlacementOrientation>(nullptr, DA_OFFSET(vexil_EntityPart_Placement, orientation));
  d.add_struct<vexil_PlacementScale>(nullptr, DA_OFFSET(vexil_EntityPart_Placement, scale));
}
#pragma GCC diagnostic pop

DA_DESCRIBE_TYPE(vexil_PlacementOrientation, "orientation", nullptr)
DA_DESCRIBE_TYPE(vexil_PlacementScale, "scale", nullptr)
DA_DESCRIBE_TYPE(vexil_EntityPart_Placement, "vexil_EntityPart_Placement", "vexil.EntityPart.Placement.Desc")

namespace vexil {
namespace EntityPart {

namespace {
constexpr float PlacementDegToRad = 0.017453289f;

// The height of the entity's first collider box, else of its first rigid body's, else 0.
float placement_box_height(game::Handle entity)
{
  game::Handle part = game::InvalidHandle;
  AABB box;
  game::Entity::find_part_by_class(&part, entity, FixedName("Collider"));
  // A collider decides the height even if its box is flat; the rigid body is asked only when there
  // is no collider.
  if (part != game::InvalidHandle) {
    game::EntityPart::Collider::get_aabb(part, &box);
    return box.max_pt.y - box.min_pt.y;
  }
  game::Entity::find_part_by_class(&part, entity, FixedName("RigidBody"));
  if (part != game::InvalidHandle && game::EntityPart::RigidBody::get_aabb(part, &box)) return box.max_pt.y - box.min_pt.y;
  return 0.0f;
}
} // namespace

Placement* Placement::get_part_class()
{
  static Placement c;
  return &c;
}

Random& Placement::random()
{
  static Random r;
  return r;
}

void Placement::construct(PlacementPart& p, const vexil_EntityPart_Placement& d, const game::PartContext&) { p._cfg = &d; }

void Placement::on_spawned(game::Handle entity, game::Handle part)
{
  const PlacementPart* p = get(part);
  if (!p) return;
  const vexil_EntityPart_Placement& d = *p->_cfg;
  Matrix4 w;
  game::Entity::get_world_xform(&w, entity);

  if (d.snap_to_ground) {
    const float h = placement_box_height(entity);
    const Vector3 at = w.translation();
    // Starts as the entity's own position, so the height used below is defined even if find_ground
    // leaves it untouched.
    Vector3 ground = at;
    vexil::Game::instance().find_ground(at.x, at.y, at.z, h, &ground);
    // Lifts the entity by half its box, which takes its origin to be the middle of the box: ground
    // at 2 and a height of 4 put it at 6 - 2 = 4.
    w.set_translation(Vector3{at.x, ground.y + 0.5f * h, at.z});
  }

  Random& r = random();
  const vexil_PlacementOrientation& o = d.orientation;
  float a = 0.0f, b = 0.0f, sh = 1.0f, sv = 1.0f;
  // A deviation of 0 leaves the value neutral and takes no number from the generator, so the count
  // of draws varies with the description.
  if (o.heading_deviation > 0.0f) {
    const float hd = o.heading_deviation * PlacementDegToRad;
    // Shifts a draw from 0 to twice the deviation into a symmetric range: 30 degrees gives -30 to
    // 30.
    a = r.rand_float(2.0f * hd) - hd;
    if (o.heading_snap > 0.0f) {
      const float s = o.heading_snap * PlacementDegToRad;
      // Floor snaps to the lower step, not the nearest: with steps of 45 degrees, 50 becomes 45
      // and -10 becomes -45.
      a = std::floor(a / s) * s;
    }
  }
  if (o.bank_deviation > 0.0f) {
    const float bd = o.bank_deviation * PlacementDegToRad;
    b = r.rand_float(2.0f * bd) - bd;
  }
  const vexil_PlacementScale& sc = d.scale;
  // Centred on 1: a deviation of 0.2 gives 0.8 to 1.2. Only deviations below 1 keep the scale
  // above zero.
  if (sc.horz_deviation > 0.0f) sh = r.rand_float(2.0f * sc.horz_deviation) + 1.0f - sc.horz_deviation;
  if (sc.vert_deviation > 0.0f) sv = 1.0f + r.rand_float(2.0f * sc.vert_deviation) - sc.vert_deviation;
  // Replaces the vertical scale after its draw, so vert_deviation has no effect on a uniform part
  // but still advances the generator.
  if (sc.uniform) sv = sh;

  // L = W x Ry x Rz x Sc: the scale, then the bank, then the heading, in the entity's own axes.
  Matrix4 l = Matrix4::scale_matrix(Vector3{sh, sv, sh});
  // Each call puts its matrix on the left, so the calls run from the innermost step outwards. The
  // order matters: scaling after the bank would shear the entity whenever sh and sv differ.
  Matrix4::premultiply(l, Matrix4::rotation_z(b));
  Matrix4::premultiply(l, Matrix4::rotation_y(a));
  Matrix4::premultiply(l, w);
  game::Entity::set_xform(entity, l);
}

void Placement::dump(game::Handle part, uint32_t indent)
{
  const PlacementPart* p = get(part);
  if (!p) return;
  const char* ind = "";
  char spaces[64] = {};
  // Stops at 63 spaces, so the zeroed last byte always ends the string.
  for (uint32_t i = 0; i < indent && i + 1 < sizeof spaces; ++i) spaces[i] = ' ';
  ind = spaces;
  Log::printf("%s%s = %s\n", ind, "snap_to_ground", p->_cfg->snap_to_ground ? "true" : "false");
  Log::printf("%s%s :\n", ind, "orientation");
  // The nested dump gets a different unit from the spaces used here: an indent of 4 is passed on
  // as 3.
  vexil_PlacementOrientation::da_desc().dump(&p->_cfg->orientation, indent / 2 + 1);
  Log::printf("%s%s :\n", ind, "scale");
  vexil_PlacementScale::da_desc().dump(&p->_cfg->scale, indent / 2 + 1);
}

} // namespace EntityPart
} // namespace vexil
