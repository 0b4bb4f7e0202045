#pragma once
// Behaviours on real entities: the play harness (physics, kit ground, the engine's parts), the game's
// behaviour classes registered, a package with the "celestial" atlas (one region per letter, region i
// at u = i / 26), and the prototypes the behaviours spawn, written as configuration text. The player
// record follows the harness's scripted player every frame.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "App/Data/qw_Catalogs.h"
#include "App/Entities/qw_Behaviours.h"
#include "Core/core_Hash.h"
#include "Core/da_TagSet.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPart_Behaviour.h"
#include "Engine/Game/g_EntityPart_Billboard.h"
#include "render-dx11/rhi_TextureAtlas.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_PlayHarness.h"
#include "tools/pack/pack_Texture3.h"
#include "tools/pack/pack_TextureAtlas3.h"

namespace qwbehave {

using game::Handle;
using game::InvalidHandle;

// The letter a key's billboard shows, from the atlas region its image resolved to; 0 for none.
inline char billboard_letter(Handle bb)
{
  const game::BillboardPart* p = game::EntityPart::Billboard::get_class()->get(bb);
  if (!p) return 0;
  rhi::TextureImage& image = const_cast<game::BillboardPart*>(p)->visual.image();
  if (image.frame_count() != 1) return 0;
  return char('a' + int(std::floor(image.frame(0).u_min * 26.0f + 0.5f)));
}

inline uint32_t billboard_color(Handle bb)
{
  const game::BillboardPart* p = game::EntityPart::Billboard::get_class()->get(bb);
  return p ? const_cast<game::BillboardPart*>(p)->visual.packed_color() : 0u;
}

inline std::string string_var(Handle e, const char* name)
{
  const char* t = nullptr;
  return game::Entity::get_string_var(e, calc_hash(name), &t) && t ? t : "";
}

inline Handle part_of_class(Handle e, const char* cls)
{
  Handle p = InvalidHandle;
  game::Entity::find_part_by_class(&p, e, FixedName(cls));
  return p;
}

inline std::vector<Handle> live_of_type(const char* type)
{
  std::vector<Handle> out;
  game::Entity::pool().for_each_live([&](Handle h, game::Entity* e) {
    if (e->_type == FixedName(type)) out.push_back(h);
  });
  return out;
}

inline Vector3 position_of(Handle e)
{
  Vector3 p;
  game::Entity::get_position(&p, e);
  return p;
}

class BehaviourWorld : public support::PlayCaseTest {
protected:
  // The atlas is white; its regions differ only in where they lie.
  void SetUp() override
  {
    PlayCaseTest::SetUp();
    game::Behaviour::reset_classes();
    qw::register_behaviours();
    qw::reset_behaviour_state();
    qw::set_game_mode(0);
    qw::KeyWord::set("");
    qw::set_tracked_player(Matrix4::translation_matrix(Vector3(0, 10, -1000)));
    // The tags the game registers at start-up.
    if (!da::TagSet::is_registered("game.Entity.Tags")) da::TagSet::register_set("game.Entity.Tags");
    da::TagSet::register_tag("game.Entity.Tags", "DynObj");
    rhi::register_texture_atlas_class();
    _atlas.add("Texture3", "celestial-page",
               pack::write_Texture3(pack::texture_from_argb(52, 2, std::vector<uint32_t>(104, 0xFFFFFFFFu))),
               pack::Texture3Version);
    pack::TextureAtlas3Desc a;
    a.pages = {"celestial-page"};
    for (uint32_t i = 0; i < 26; ++i)
      a.images.push_back({std::string(1, char('a' + i)), 0, float(i) / 26.0f, 0.0f, float(i + 1) / 26.0f, 1.0f, 0});
    _atlas.add("TextureAtlas3", "celestial", pack::write_TextureAtlas3(a), pack::TextureAtlas3Version);
    ASSERT_TRUE(_atlas.load());
    // The harness flies its player; the behaviours see it through the record.
    play->script = [](support::PlayHarness& h) {
      Vector3 p = h.player.translation();
      p.z += h.speed * h.dt;
      h.player.set_translation(p);
      qw::track_player(h.player, h.dt);
    };
  }

  void TearDown() override
  {
    play.reset();
    game::Behaviour::reset_classes();
    qw::set_game_mode(0);
    _atlas.unload();
    PlayCaseTest::TearDown();
  }

  // A flat kit floor at the height, laid ahead of the player.
  void lay_floor(float floor_y = 0.0f)
  {
    support::KitPrefab p;
    p.name = "floor";
    p.depth = 60.0f;
    p.half_width = 60.0f;
    p.floor_y = floor_y;
    kit.add(p);
    ASSERT_TRUE(start_level("section { environment { prefab = floor } }", 1));
  }

  // An entity prototype from its body (parts, variables); false with the parser's complaint.
  static bool prototype(const std::string& type, const std::string& body)
  {
    return support::CourseKit::add_prototype(type, body);
  }

  // A marker entity whose Behaviour part runs the class, with its variables.
  Handle marker(const char* cls, const std::string& vars = "", const Matrix4& at = Matrix4())
  {
    const std::string type = std::string("marker") + std::to_string(++_markers);
    EXPECT_TRUE(prototype(type, (vars.empty() ? "" : "var { " + vars + " } ") +
                                    "part { type = \"Behaviour\" ; id = \"brain\" ; class_id = \"" + cls + "\" }"));
    Handle h = InvalidHandle;
    game::Entity::spawn(&h, FixedName(type.c_str()), at);
    return h;
  }

  static Handle brain(Handle e)
  {
    Handle p = InvalidHandle;
    game::Entity::find_part(&p, e, FixedName("brain"));
    return p;
  }

  static game::Behaviour* object_of(Handle e)
  {
    const game::BehaviourPart* p = game::EntityPart::Behaviour::get_class()->get(brain(e));
    return p ? p->object : nullptr;
  }

  // A frame with the player standing where it is (the record still follows it).
  void still_frame(float dt = 1.0f / 60.0f)
  {
    play->dt = dt;
    const float speed = play->speed;
    play->speed = 0.0f;
    play->frame();
    play->speed = speed;
  }

  void place_player(float x, float y, float z)
  {
    play->place_player(x, y, z);
    qw::set_tracked_player(play->player);
  }

private:
  support::TestPackage _atlas{"behaviour-celestial"};
  uint32_t _markers = 0;
};

} // namespace qwbehave
