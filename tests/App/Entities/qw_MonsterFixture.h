#pragma once
// The behaviour world with the content library's monsters loaded: the rigs, clips and motions in a
// package of their own and the registry, and their entity types. The package stays loaded until the
// case's entities are gone (a shown skinned mesh holds on to it).
#include "tests/App/Entities/qw_BehaviourFixture.h"

#include "App/Data/vexil_Level.h"
#include "App/Entities/vexil_EntityPart_Weapon.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Engine/Game/g_EntityPart_KeyframedMotion.h"
#include "animation/ani_Clip.h"
#include "tests/support/support_TempDir.h"
#include "tests/support/support_VisualScene.h"
#include "tools/pack/pack_AudioBuffer.h"
#include "tools/pack/pack_Monsters.h"
#include "visual3d/v3_MeshSkeleton.h"
#include "visual3d/v3_SkeletalMesh3.h"

namespace qwbehave {

// The name of the motion the entity's motion part plays ("" without the part).
inline std::string playing(Handle e)
{
  const game::KeyframedMotionPart* m =
      game::EntityPart::KeyframedMotion::get_class()->get(part_of_class(e, "KeyframedMotion"));
  return m ? m->_motion_name.c_str() : "";
}

class MonsterWorld : public BehaviourWorld {
protected:
  void SetUp() override
  {
    BehaviourWorld::SetUp();
    if (HasFatalFailure()) return;
    game::Entity::register_part_class(vexil::EntityPart::Weapon::get_part_class());
    MeshSkeleton::register_resource_class();
    SkeletalMesh3::register_resource_class();
    ani2::Clip::register_class();
    // Whichever "skinned" material the binary registered first (the content's samples the shadow map),
    // the map it may sample is there, as the game's pipeline publishes it.
    _shadow_map = std::make_unique<support::ShadowMapStandIn>();
    static bool material = false;
    if (!material) {
      ASSERT_TRUE(support::register_material(support::skinned_material("skinned")));
      material = true;
    }
    std::string what;
    const pack::MonsterContent c = pack::generate_monster_content(&what, with_sounds);
    ASSERT_FALSE(c.rigs.empty()) << what;
    for (const pack::BoxRigRecords& r : c.rigs) {
      _package.add("MeshSkeleton", r.skeleton_name, pack::write_MeshSkeleton(r.skeleton), MeshSkeleton::Version);
      for (const auto& [name, mesh] : r.meshes)
        _package.add("SkeletalMesh3", name, pack::write_SkeletalMesh3(mesh), SkeletalMesh3::Version);
    }
    for (const auto& [name, clip] : c.clips)
      _package.add(ani2::Clip::ClassName, name, pack::write_Animation2(clip), pack::Animation2Version);
    for (const auto& [name, sound] : c.sounds) _package.add("AudioBuffer", name, sound, pack::AudioBufferVersion);
    _loaded = true;
    ASSERT_TRUE(_package.load());
    game::EntityPart::KeyframedMotion::reset_descs();
    _motions.write("monsters.tc", c.motions);
    game::EntityPart::KeyframedMotion::load_descs((_motions / "monsters.tc").c_str());
    ASSERT_NE(game::EntityPart::KeyframedMotion::find_desc("golem'walk"), nullptr);
    DataTree tree;
    DataParser parser;
    ASSERT_TRUE(parser.parse_memory(c.prototypes.data(), uint32_t(c.prototypes.size()), tree, DataParser::FormatText,
                                    "monsters"))
        << parser.last_error();
    for (uint32_t i = 0; i < tree.root_node()->child_count(); ++i)
      ASSERT_TRUE(game::Entity::add_prototype(tree.root_node()->child(i)));
  }

  void TearDown() override
  {
    // The entities go before the package that their meshes and motions use.
    if (play) game::Entity::destroy_all();
    if (play) still_frame(0.0f);
    BehaviourWorld::TearDown();
    if (!_loaded) return;
    game::EntityPart::KeyframedMotion::reset_descs();
    _package.unload();
    ani2::Clip::unregister_class();
    SkeletalMesh3::unregister_resource_class();
    MeshSkeleton::unregister_resource_class();
    _shadow_map.reset();
  }

  Handle spawn(const char* type, const Vector3& at, const Matrix4& turn = Matrix4())
  {
    Matrix4 m = turn;
    m.set_translation(at);
    Handle h = InvalidHandle;
    game::Entity::spawn(&h, FixedName(type), m);
    return h;
  }

  struct Var {
    const char* name;
    float number;
    const char* text = nullptr; // a text variable when set
  };
  // An entity of a content type with variables of the case over the type's own.
  Handle spawn_with(const char* type, std::initializer_list<Var> vars, const Vector3& at,
                    const Matrix4& turn = Matrix4())
  {
    game::PropSet set;
    for (const Var& v : vars) {
      if (v.text) set.set_string_by_name(v.name, v.text);
      else set.set_float(calc_hash(v.name), v.name, v.number);
    }
    game::SpawnParams p;
    p.type = FixedName(type);
    p.xform = turn;
    p.xform.set_translation(at);
    p.vars = &set;
    Handle h = InvalidHandle;
    game::Entity::spawn_with_params(&h, p);
    return h;
  }

  template <class T>
  static T* behaviour_of(Handle e)
  {
    return static_cast<T*>(object_of(e));
  }

  // Set before SetUp by a case that runs the audio system: the golem's sounds then name real buffers.
  bool with_sounds = false;

private:
  std::unique_ptr<support::ShadowMapStandIn> _shadow_map;
  support::TestPackage _package{"monsters"};
  support::TempDir _motions;
  bool _loaded = false;
};

// The monster world over a flat kit floor at 0, the player standing far behind.
class MonsterCourse : public MonsterWorld {
protected:
  void SetUp() override
  {
    MonsterWorld::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(lay_floor(0.0f));
    place_player(0, 10, -500);
    still_frame(0.0f);
  }
  // One frame with the player flying along z at the speed; it stands again afterwards.
  void fly_frame(float speed, float dt = 1.0f / 60.0f)
  {
    play->dt = dt;
    play->speed = speed;
    play->frame();
    play->speed = 0.0f;
  }
};

} // namespace qwbehave
