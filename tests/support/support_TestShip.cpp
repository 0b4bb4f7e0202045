/*
 * Turns a generated ship into loaded game content and spawns entities from it. load() registers
 * the resource classes, builds the mesh, skeleton and clips as records in memory, loads them as
 * one package, then fills the motion registry and registers the part classes. spawn() relies on
 * all of that and adds a new prototype per call. unload() takes back the motions, the package and
 * the resource classes.
 */
#include "tests/support/support_TestShip.h"

#include "App/Entities/qw_EntityPart_PlayerCtrl.h"
#include "App/Entities/qw_EntityPart_Trail.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPart_KeyframedMotion.h"
#include "animation/ani_Clip.h"
#include "tools/pack/pack_TestShip.h"
#include "visual3d/v3_MeshSkeleton.h"
#include "visual3d/v3_SkeletalMesh3.h"

namespace support {

bool ShipContent::load()
{
  MeshSkeleton::register_resource_class();
  SkeletalMesh3::register_resource_class();
  ani2::Clip::register_class();
  // Static to the function, so the material is registered once per process however many objects
  // load. It turns true only after success, so a refused registration is tried again by the next
  // load().
  static bool material = false;
  if (!material) {
    // As the game's ship materials: the "silhouette" pass draws the ship's mask for its shadow.
    pack::MaterialRecord m = skinned_material("ship.skinned");
    m.passes.push_back({"silhouette", "shaders/vp-skinned.sl", "shaders/fp-mesh_silhouette.sl", 0});
    if (!register_material(m)) return false;
    material = true;
  }
  const pack::TestShip s = pack::generate_test_ship(0.5f, 0.25f, 1.0f);
  pack::SkeletalMeshRecord r;
  pack::SkeletalMeshPartRecord part;
  part.name = "hull";
  part.skins = {{"plain", {mesh_preset("ship.white", "ship.skinned")}}};
  part.mesh = s.mesh;
  r.parts.push_back(part);
  // Records find each other by name: this must match the name the skeleton is added under below,
  // as "ship.rock" and "ship.flick" must match in the motions text.
  r.skeleton = "ship.skeleton";
  for (int i = 0; i < 4; ++i) r.sphere[i] = s.sphere[i];
  for (int i = 0; i < 3; ++i) r.box_min[i] = s.box_min[i], r.box_max[i] = s.box_max[i];
  _package.add("MeshSkeleton", "ship.skeleton", pack::write_MeshSkeleton(s.skeleton), MeshSkeleton::Version);
  _package.add("SkeletalMesh3", "ship.mesh", pack::write_SkeletalMesh3(r), SkeletalMesh3::Version);
  _package.add(ani2::Clip::ClassName, "ship.rock", pack::write_Animation2(pack::test_ship_clip(2.0f, 0.3f)),
               pack::Animation2Version);
  _package.add(ani2::Clip::ClassName, "ship.flick", pack::write_Animation2(pack::test_ship_clip(0.5f, 0.6f)),
               pack::Animation2Version);
  // Set before the package load, so that unload() also takes back the class registrations when
  // that load fails.
  _loaded = true;
  if (!_package.load()) return false;
  game::EntityPart::KeyframedMotion::reset_descs();
  _motions.write("ship.tc", pack::test_ship_motions_text("ship.rock", "ship.flick"));
  game::EntityPart::KeyframedMotion::load_descs((_motions / "ship.tc").c_str());
  game::Entity::register_part_class(qw::EntityPart::PlayerCtrl::get_class());
  game::Entity::register_part_class(qw::EntityPart::Trail::get_class());
  return true;
}

void ShipContent::unload()
{
  if (!_loaded) return;
  _loaded = false;
  // Undone in the reverse order of load(): first the motions that name the clips, then the
  // package, then the classes its resources belong to.
  game::EntityPart::KeyframedMotion::reset_descs();
  _package.unload();
  ani2::Clip::unregister_class();
  SkeletalMesh3::unregister_resource_class();
  MeshSkeleton::unregister_resource_class();
}

game::Handle ShipContent::spawn(const std::string& ctrl_members, const Vector3& at, game::Handle* ctrl)
{
  // Counting up keeps type names distinct within this object: "ship1", then "ship2".
  const std::string type = "ship" + std::to_string(++_types);
  const std::string text = pack::test_ship_prototype_text(type, "ship.mesh", 1.0f, ctrl_members);
  DataTree tree;
  DataParser parser;
  game::Handle ship = game::InvalidHandle;
  if (ctrl) *ctrl = game::InvalidHandle;
  // The prototype is read from the tree only after a successful parse. If either step fails, the
  // ship and *ctrl are both still the invalid handles set above.
  if (!parser.parse_memory(text.data(), uint32_t(text.size()), tree, DataParser::FormatText, "ship") ||
      !game::Entity::add_prototype(tree.root_node()->child(0)))
    return ship;
  game::Entity::spawn(&ship, FixedName(type.c_str()), Matrix4::translation_matrix(at));
  if (ctrl) game::Entity::find_part(ctrl, ship, FixedName("ctrl"));
  return ship;
}

} // namespace support
