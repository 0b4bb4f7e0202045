// The game's own entity types as the content ships them: each spawns from its prototype with the
// packages the content build makes (meshes, effects, images), lives through a second of play over the
// course kit and goes again, with nothing missing on the way. Part types of the game that are not
// built yet are taken out of a prototype (and listed) so the rest of it is still checked.
#include <gtest/gtest.h>

#include <memory>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Effect/ps_Kinds.h"
#include "Effect/ps_Manager.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPart_KeyframedMotion.h"
#include "Engine/Game/g_EntityPart_Mesh.h"
#include "Engine/Game/g_EntityPart_ParticleSystem.h"
#include "Engine/Game/g_EntityPart_Sound3D.h"
#include "Engine/Game/g_EntityPrototype.h"
#include "Engine/Game/g_PartRegistry.h"
#include "render-dx11/rhi_TextureAtlas.h"
#include "resources/rc_ResourceCache.h"
#include "tests/Effect/ps_SystemFixture.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_PlayHarness.h"
#include "tools/qwpack/qwpack_ContentBuild.h"
#include "audio/audio_AudioSystem.h"
#include "audio/a_Sound3D.h"
#include "visual3d/v3_MeshSkeleton.h"
#include "visual3d/v3_SkeletalMesh3.h"

namespace {

// The game's own part types; until their classes are registered a prototype naming them is refused. The
// behaviours are taken out too: their own tests drive them, here every type spawns with the rest of its
// parts.
const std::set<std::string> kGamePartTypes = {"qw.PlayerCtrl", "qw.Decal", "qw.OmniLight", "qw.Trail", "vexil.Health",
                                              "vexil.Weapon", "vexil.HUD", "vexil.Placement"};

struct ProtoLoad {
  std::set<std::string> types;
  std::set<std::string> left_out; // part types taken out because no class is registered
};

// Every "entity" of the text entered as a prototype, without the parts of unregistered game types.
void enter_prototypes(const std::string& rel, ProtoLoad* out)
{
  const std::string text = support::content_file(rel);
  ASSERT_FALSE(text.empty()) << rel;
  DataTree tree;
  DataParser parser;
  ASSERT_TRUE(parser.parse_memory(text.data(), uint32_t(text.size()), tree, DataParser::FormatText, rel.c_str()))
      << parser.last_error();
  for (uint32_t i = 0; i < tree.root_node()->child_count(); ++i) {
    const DataNode* e = tree.root_node()->child(i);
    if (std::string(e->name()) != "entity") continue;
    DataTree kept;
    kept.create_root();
    ASSERT_TRUE(kept.copy_node(e, uint32_t(kept.root()), false));
    const uint32_t node = kept.node_count() - 1;
    for (uint32_t c = 0; c < e->child_count(); ++c) {
      const DataNode* part = e->child(c);
      const da::Attribute* type = part->find_attribute("type");
      if (std::string(part->name()) == "part" && type && std::string(type->get_string()) == "Behaviour") continue;
      if (std::string(part->name()) == "part" && type && !game::find_part_class(calc_hash(type->get_string()))) {
        EXPECT_TRUE(kGamePartTypes.count(type->get_string())) << rel << ": unknown part type " << type->get_string();
        out->left_out.insert(type->get_string());
        continue;
      }
      ASSERT_TRUE(kept.copy_node(part, node, true));
    }
    ASSERT_TRUE(game::Entity::add_prototype(kept.node_at(node))) << rel << " entity " << i;
    out->types.insert(e->find_attribute("type")->get_string());
  }
}

class ContentPrototypes : public support::PlayCaseTest {
protected:
  void SetUp() override
  {
    support::PlayCaseTest::SetUp();
    if (HasFatalFailure()) return;
    rhi::register_texture_atlas_class();
    MeshSkeleton::register_resource_class();
    SkeletalMesh3::register_resource_class();
    support::install_content_shaders();
    _shadow_map = std::make_unique<support::ShadowMapStandIn>();
    // Presets outlive their package: the materials are registered once for the binary.
    static bool materials = false;
    if (!materials) {
      ASSERT_NE(support::register_material_text(support::content_file("materials/skinned.tc"), "skinned"), nullptr);
      ASSERT_NE(support::register_material_text(support::content_file("materials/billboard.tc"), "billboard"), nullptr);
      ASSERT_NO_FATAL_FAILURE(pstest::register_particle_material());
      materials = true;
    }
    ASSERT_TRUE(kit.load());
    // The sounds the entities name need the audio device up before their package loads.
    ASSERT_TRUE(AudioSystem::instance().initialize(nullptr));
    qwpack::BuildOptions o;
    o.content_dir = QW_CONTENT_DIR;
    o.out_dir = tmp / "out";
    for (const char* p : {"QW-Common", "QW-Char01", "QW-Char02", "QW-Effects", "QW-Images", "QW-Audio"}) {
      qwpack::BuildReport r;
      ASSERT_TRUE(qwpack::build_package(o, o.content_dir + "/packages/" + p + ".tc", &r))
          << p << ": " << (r.errors.empty() ? "" : r.errors[0]);
    }
    ResourceCache::instance().add_search_dir(o.out_dir.c_str());
    for (const char* p : {"QW-Common", "QW-Char01", "QW-Char02", "QW-Effects", "QW-Images", "QW-Audio"})
      ASSERT_TRUE(ResourceCache::instance().load_package(p)) << p;
    // The effect presets where the file system finds them without an archive.
    uint32_t n = 0;
    const ps::KindPresets* kinds = ps::kind_presets(&n);
    for (uint32_t k = 0; k < n; ++k)
      for (uint32_t i = 0; i < kinds[k].preset_count; ++i) {
        const std::string rel = std::string("config/fx/") + kinds[k].kind + "--" + kinds[k].presets[i] + ".tc";
        tmp.write(rel, support::content_file("data/" + rel));
      }
    if (!ps::particle_mem()) ps::set_mem_size(4u << 20);
    ps::init_statics();
    support::CaptureLog quiet(5);
    qw::register_effects();
  }
  void TearDown() override
  {
    game::Entity::destroy_all();
    game::Entity::update(0.0f);
    game::EntityPart::KeyframedMotion::reset_descs();
    ResourceCache::instance().unload_all();
    _shadow_map.reset();
    if (AudioSystem::instance().initialized()) AudioSystem::instance().uninitialize();
    support::PlayCaseTest::TearDown();
  }

  std::unique_ptr<support::ShadowMapStandIn> _shadow_map;

  // What the log holds but the notes of part classes not built yet.
  static std::string complaints(const support::CaptureLog& log)
  {
    std::string out;
    for (const auto& l : log.lines()) {
      if (l.level != LogLevel::Warning && l.level != LogLevel::Error) continue;
      if (l.text.find("is not built yet") != std::string::npos) continue;
      out += l.channel + ": " + l.text;
    }
    return out;
  }
};

TEST_F(ContentPrototypes, EveryEntityTypeSpawnsLivesAndGoesCleanly)
{
  ProtoLoad load;
  for (const char* f : {"data/config/entity/course.tc", "data/config/entity/hazards.tc", "game/char-01.tc", "game/char-02.tc"})
    ASSERT_NO_FATAL_FAILURE(enter_prototypes(f, &load));
  // The character files carry the ship's motions, as the catalog loader hands them over; the hazards' file
  // carries the monsters'.
  for (const char* f : {"game/char-01.tc", "game/char-02.tc", "data/config/entity/hazards.tc"}) {
    const std::string name = std::filesystem::path(f).filename().string();
    tmp.write(name, support::content_file(f));
    game::EntityPart::KeyframedMotion::load_descs((tmp / name).c_str());
  }
  for (const char* m : {"run", "idle", "damage", "dodge-left", "dodge-right", "dodge-up", "dodge-down", "dressup-idle",
                        "golem'walk", "golem'idle", "golem'punch", "demon19'descend", "demon19'idle", "bot'hover"})
    EXPECT_NE(game::EntityPart::KeyframedMotion::find_desc(m), nullptr) << m;
  // The names the mission, the behaviours and the levels spawn by.
  for (const char* t : {"Ship01", "Ship02", "Voice01", "Voice02", "Rock01", "Rock02", "ThrownRock01", "ThrownRock02",
                        "RockLauncher", "RollingStone", "FuelSmall", "Fuel", "FuelLarge", "PickupPowerSmall",
                        "PickupPower", "PickupPowerLarge", "PickupPowerDark", "fx.FuelLoss", "fx.Dodge", "fx.WallHit",
                        "fx.RockHit", "fx.AsteroidHit", "fx.SpireHit", "Proximity", "Key", "KeySpawner", "Portal",
                        "PortalSpawner", "Shard01", "Shard02", "fx.ShardHit", "TechBase01", "rb.TechCube01", "TechBase02",
                        "rb-debris-01", "rb-debris-03", "rb-debris-05", "rb-debris-11", "rb-debris-13", "rb-debris-15",
                        "rb-debris-21", "rb-debris-23", "rb-debris-25", "TechSpawner", "f1.BogSpire", "d5.spire",
                        "f1.SpireShot", "c1.GolemStep", "Missile0", "Golem", "Dolem", "Demon19", "Bot", "Drift", "Bog",
                        "f1.Bog", "BogBase", "BogTurret", "Turret", "PlayerLight", "fx.HitDecal"})
    EXPECT_TRUE(load.types.count(t)) << t;
  std::string left_out;
  for (const std::string& t : load.left_out) left_out += t + " ";
  std::cout << "[          ] game part types not built yet, left out: " << left_out << "\n";

  // The monsters' bodies and a bone their motion moves.
  const std::map<std::string, const char*> monster_bones = {{"Golem", "chest"}, {"Dolem", "chest"}, {"Demon19", "wing-l"},
                                                            {"Bot", "pod-l"},   {"Drift", "pod-r"},  {"Bog", ""},
                                                            {"f1.Bog", ""},     {"BogTurret", ""},   {"Turret", ""}};
  float z = 40.0f;
  for (const std::string& type : load.types) {
    SCOPED_TRACE(type);
    support::CaptureLog log(5);
    game::Handle e = game::InvalidHandle;
    game::Entity::spawn(&e, FixedName(type.c_str()), Matrix4::translation_matrix(Vector3{0, 12, z}));
    ASSERT_NE(e, game::InvalidHandle);
    for (int f = 0; f < 30; ++f) play->frame();
    // Every named sound of the ship and of the near-miss effect is in the audio package.
    const auto sound_ids = type.rfind("Ship", 0) == 0 ? std::vector<const char*>{"engine-main", "engine-down", "engine-turn"}
                           : type == "Proximity"      ? std::vector<const char*>{"sfx"}
                                                      : std::vector<const char*>{};
    for (const char* id : sound_ids) {
      game::Handle p = game::InvalidHandle;
      game::Entity::find_part(&p, e, FixedName(id));
      const a_Sound3D* s = game::EntityPart::Sound3D::sound(p);
      ASSERT_NE(s, nullptr) << id;
      EXPECT_NE(s->_buffer, 0u) << id;
    }
    if (type.rfind("Ship", 0) == 0) {
      // The hull and its three dress-up parts bound to their meshes, the jets running on their sockets.
      for (const char* id : {"mesh.body", "mesh.suite", "mesh.hair", "mesh.frame"}) {
        game::Handle p = game::InvalidHandle;
        game::Entity::find_part(&p, e, FixedName(id));
        EXPECT_NE(game::query_part<viz3::SkeletalMesh>(p, game::Request::GetSkeletalMesh), nullptr) << id;
      }
      game::Handle body = game::InvalidHandle, jet = game::InvalidHandle;
      game::Entity::find_part(&body, e, FixedName("mesh.body"));
      Matrix4 socket;
      EXPECT_TRUE(game::EntityPart::SkeletalMesh::get_socket_xform(body, "jet-l", &socket));
      // The flight motion plays: the wing flexes from one frame to the next.
      Matrix4 wing0, wing1;
      ASSERT_TRUE(game::EntityPart::SkeletalMesh::get_bone_xform(body, "wing-l", &wing0));
      for (int f = 0; f < 10; ++f) play->frame();
      ASSERT_TRUE(game::EntityPart::SkeletalMesh::get_bone_xform(body, "wing-l", &wing1));
      float moved = 0;
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) moved = std::max(moved, std::abs(wing0(r, c) - wing1(r, c)));
      EXPECT_GT(moved, 1e-3f) << "the wing does not move";
      for (const char* id : {"jet-l", "jet-r"}) {
        game::Entity::find_part(&jet, e, FixedName(id));
        EXPECT_NE(game::EntityPart::ParticleSystem::system(jet), nullptr) << id;
      }
    }
    if (const auto m = monster_bones.find(type); m != monster_bones.end()) {
      game::Handle mesh = game::InvalidHandle;
      game::Entity::find_part(&mesh, e, FixedName("mesh"));
      EXPECT_NE(game::query_part<viz3::SkeletalMesh>(mesh, game::Request::GetSkeletalMesh), nullptr);
      // Where the golem's steps raise their dust.
      Matrix4 foot;
      if (type == "Golem") {
        for (const char* s : {"LFootGround", "RFootGround"})
          EXPECT_TRUE(game::EntityPart::SkeletalMesh::get_socket_xform(mesh, s, &foot)) << s;
      }
      if (*m->second) {
        Matrix4 bone0, bone1;
        ASSERT_TRUE(game::EntityPart::SkeletalMesh::get_bone_xform(mesh, m->second, &bone0));
        for (int f = 0; f < 10; ++f) play->frame();
        ASSERT_TRUE(game::EntityPart::SkeletalMesh::get_bone_xform(mesh, m->second, &bone1));
        float moved = 0;
        for (int r = 0; r < 4; ++r)
          for (int c = 0; c < 4; ++c) moved = std::max(moved, std::abs(bone0(r, c) - bone1(r, c)));
        EXPECT_GT(moved, 1e-3f) << m->second << " does not move";
      }
    }
    game::Entity::destroy(e);
    for (int f = 0; f < 3; ++f) play->frame();
    EXPECT_EQ(complaints(log), "");
    z += 30.0f;
  }
}

} // namespace
