// The key, portal and tech spawners on real entities: what each puts out, where, and how it looks.
#include "tests/App/Entities/qw_BehaviourFixture.h"

#include <map>
#include <set>
#include <string>

#include "Effect/ps_Manager.h"
#include "Effect/ps_System.h"
#include "Engine/Game/g_EntityPart_Collider.h"
#include "Engine/Game/g_EntityPart_ParticleSystem.h"
#include "tests/Effect/ps_SystemFixture.h"
#include "tests/support/support_TempDir.h"

namespace qwbehave {

namespace {

constexpr uint32_t White = 0xFFFFFFFFu;
// Colours packed as the billboard holds them (red in the lowest byte).
const uint32_t ArcadeDecoy = Color(1.0f, 0.5f, 0.6f, 1.0f).packed();
const uint32_t ZoneReal = Color(252.0f / 255.0f, 188.0f / 255.0f, 154.0f / 255.0f, 1.0f).packed();
const uint32_t ZoneDecoy = Color(207.0f / 255.0f, 165.0f / 255.0f, 189.0f / 255.0f, 1.0f).packed();

// The billboard packs with its own rounding: each channel within one step.
uint32_t as_billboard_packs(uint32_t c, uint32_t want)
{
  for (int shift = 0; shift < 32; shift += 8) {
    const int a = int(c >> shift & 0xFF), b = int(want >> shift & 0xFF);
    if (a - b > 1 || b - a > 1) return c;
  }
  return want;
}

viz3::ParticleSystem* make_portal_glow() { return new pstest::GlowSystem; }

const char* const PortalGlowPreset = R"(particle_system { max_particle_count = 16; texture { image = "celestial-page"; blending = Additive }
  point_emitter { rate = 10; particle_life_time { min = 100; max = 100 } } })";

// The seed of generator A whose next chance of one half comes up as asked.
uint32_t seed_for_chance(bool wanted)
{
  for (uint32_t s = 1;; ++s) {
    Random r(s);
    if (r.chance(0.5f) == wanted) return s;
  }
}

} // namespace

class Spawners : public BehaviourWorld {
protected:
  void SetUp() override
  {
    BehaviourWorld::SetUp();
    if (!ps::particle_mem()) ps::set_mem_size(4u << 20);
    ps::init_statics();
    support::install_content_shaders({"vp-particle.sl", "fp-particle.sl"});
    static bool once = false;
    if (!once) {
      ASSERT_NO_FATAL_FAILURE(pstest::register_particle_material());
      static support::TempDir dir;
      ps::Manager::instance()->register_class(&make_portal_glow, "PortalGlow");
      ps::Manager::instance()->register_subclass("PortalGlow", "glow", dir.write("PortalGlow--glow.tc", PortalGlowPreset).c_str());
      once = true;
    }
    ASSERT_NO_FATAL_FAILURE(lay_floor());
    ASSERT_TRUE(prototype("Key", R"(part { type = "Billboard" ; id = "bb" ; image = "celestial.z" })"));
    ASSERT_TRUE(prototype("Portal", R"(part { type = "ParticleSystem" ; id = "glow1" ; ps_class = "PortalGlow" ; ps_subclass = "glow" }
        part { type = "ParticleSystem" ; id = "glow2" ; ps_class = "PortalGlow" ; ps_subclass = "glow" }
        part { type = "Collider" ; id = "portal"
          collision { group = "world" ; mask = "*" ; shape { type = "Box" ; extent { x = 5 ; y = 5 ; z = 1 } } }
          enter_event = "portal_in" })"));
    ASSERT_TRUE(prototype("T", ""));
    ASSERT_TRUE(prototype("B", ""));
    ASSERT_TRUE(prototype("B0", ""));
    ASSERT_TRUE(prototype("B2", ""));
  }
  void TearDown() override
  {
    game::Entity::destroy_all();
    game::Entity::update(0.0f);
    ps::Manager::instance()->update(0.0f);
    BehaviourWorld::TearDown();
  }

  struct KeySeen {
    char letter;    // from the billboard's atlas region
    std::string var; // the entity's `key`
    uint32_t color;
    Vector3 at;
  };
  // Key spawners placed one by one, each updated once; what each put out.
  std::vector<KeySeen> spawn_keys(uint32_t count, const std::string& vars = "")
  {
    std::vector<KeySeen> out;
    for (uint32_t i = 0; i < count; ++i) {
      const Handle m = marker("qw.KeySpawner", vars, Matrix4::translation_matrix(Vector3(float(i), 3, 400)));
      still_frame();
      // Acts once: its part is gone and the marker stays.
      EXPECT_TRUE(game::Entity::is_valid(m));
      EXPECT_EQ(brain(m), InvalidHandle);
      const std::vector<Handle> keys = live_of_type("Key");
      for (Handle k : keys) {
        if (_seen_keys.count(k)) continue;
        _seen_keys.insert(k);
        const Handle bb = part_of_class(k, "Billboard");
        uint32_t color = billboard_color(bb);
        for (uint32_t known : {White, ArcadeDecoy, ZoneReal, ZoneDecoy}) color = as_billboard_packs(color, known);
        out.push_back({billboard_letter(bb), string_var(k, "key"), color, position_of(k)});
      }
      game::Entity::destroy(m);
    }
    EXPECT_EQ(out.size(), count);
    return out;
  }
  std::set<Handle> _seen_keys;
};

TEST_F(Spawners, ARealKeyShowsALetterOfTheKeywordInThePrototypesColours)
{
  qw::KeyWord::set("ab");
  qw::key_generator_a().seed(seed_for_chance(true));
  const std::vector<KeySeen> keys = spawn_keys(1, "key_pos = 30");
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_TRUE(keys[0].letter == 'a' || keys[0].letter == 'b') << keys[0].letter;
  EXPECT_EQ(keys[0].var, std::string(1, keys[0].letter));
  EXPECT_EQ(keys[0].color, White);
  // Upright, 30 above its marker.
  EXPECT_FLOAT_EQ(keys[0].at.y, 33.0f);
  EXPECT_FLOAT_EQ(keys[0].at.z, 400.0f);
}

TEST_F(Spawners, OnceEveryLetterIsCollectedKeysAreRandomLettersAToY)
{
  qw::KeyWord::set("ab");
  qw::KeyWord::collect_letter('a');
  qw::KeyWord::collect_letter('b');
  std::map<char, uint32_t> seen;
  for (const KeySeen& k : spawn_keys(300)) {
    SCOPED_TRACE(k.letter);
    ASSERT_GE(k.letter, 'a');
    ASSERT_LE(k.letter, 'y');
    EXPECT_EQ(k.var, std::string(1, k.letter));
    EXPECT_FLOAT_EQ(k.at.y, 53.0f); // key_pos 50 by default
    // Letters of the keyword keep the prototype's colours; the others show as decoys.
    EXPECT_EQ(k.color, (k.letter == 'a' || k.letter == 'b') ? White : ArcadeDecoy);
    ++seen[k.letter];
  }
  EXPECT_EQ(seen.size(), 25u);
}

TEST_F(Spawners, DecoysAvoidTheLettersStillToSpawn)
{
  // Fourteen of the 25 letters are to spawn: a decoy drawn once would show one of them 56 % of the
  // time, redrawn up to eleven times 0.2 %. Half the keys are real, so about half show a letter of
  // the keyword, not three quarters.
  qw::KeyWord::set("abcdefghijklmn");
  uint32_t outside = 0;
  const std::vector<KeySeen> keys = spawn_keys(400);
  for (const KeySeen& k : keys) {
    const bool in_word = k.letter >= 'a' && k.letter <= 'n';
    outside += !in_word;
    EXPECT_EQ(k.color, in_word ? White : ArcadeDecoy) << k.letter;
  }
  EXPECT_GT(outside, 160u);
  EXPECT_LT(outside, 240u);
}

TEST_F(Spawners, TheThirdZoneKeyIsRealWhenTheOneBeforeWasADecoy)
{
  qw::set_game_mode(3);
  qw::KeyWord::set("abc");
  const std::vector<KeySeen> keys = spawn_keys(120);
  uint32_t forced = 0;
  for (size_t i = 0; i + 2 < keys.size(); i += 3) {
    for (size_t j = i; j < i + 3; ++j) {
      EXPECT_TRUE(keys[j].color == ZoneReal || keys[j].color == ZoneDecoy) << j;
      if (keys[j].color == ZoneReal) { EXPECT_TRUE(keys[j].letter >= 'a' && keys[j].letter <= 'c') << j; }
    }
    if (keys[i + 1].color == ZoneDecoy) {
      EXPECT_EQ(keys[i + 2].color, ZoneReal) << i;
      ++forced;
    }
  }
  EXPECT_GT(forced, 5u);
}

TEST_F(Spawners, ThePortalComesWithTheKeywordOrInactiveInZone)
{
  struct Case {
    const char* word;
    const char* collect;
    int32_t mode;
    bool portal;
    bool inactive;
  };
  const Case cases[] = {
      {"ab", "a", 0, false, false}, // a letter missing in Arcade: nothing
      {"ab", "ab", 0, true, false},
      {"", "", 0, true, false},
      {"ab", "a", 3, true, true},   // Zone: there, but faded and closed
      {"ab", "ab", 3, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.word) + "/" + c.collect + "/" + std::to_string(c.mode));
    qw::set_game_mode(c.mode);
    qw::KeyWord::set(c.word);
    for (const char* l = c.collect; *l; ++l) qw::KeyWord::collect_letter(*l);
    const Handle m = marker("qw.PortalSpawner", "portal_type = \"Portal\"", Matrix4::translation_matrix(Vector3(2, 4, 300)));
    still_frame();
    EXPECT_FALSE(game::Entity::is_valid(m));
    const std::vector<Handle> portals = live_of_type("Portal");
    ASSERT_EQ(portals.size(), c.portal ? 1u : 0u);
    if (!c.portal) continue;
    EXPECT_FLOAT_EQ(position_of(portals[0]).z, 300.0f);
    for (const char* id : {"glow1", "glow2"}) {
      Handle ps = InvalidHandle;
      game::Entity::find_part(&ps, portals[0], FixedName(id));
      viz3::ParticleSystem* s = game::EntityPart::ParticleSystem::system(ps);
      ASSERT_NE(s, nullptr) << id;
      EXPECT_FLOAT_EQ(static_cast<ps::System*>(s)->intensity(), c.inactive ? 0.0f : 1.0f) << id;
    }
    Handle gate = InvalidHandle;
    game::Entity::find_part(&gate, portals[0], FixedName("portal"));
    const game::ColliderPart* cp = game::EntityPart::Collider::get_class()->get(gate);
    ASSERT_NE(cp, nullptr);
    ASSERT_NE(cp->phys.object, nullptr);
    EXPECT_EQ(cp->phys.object->enabled(), !c.inactive);
    game::Entity::destroy(portals[0]);
    still_frame();
  }
}

TEST_F(Spawners, TechSpawnersAlternateIntactAndBrokenFromLevelStart)
{
  std::vector<std::string> put_out;
  auto run = [&](const std::string& vars, uint32_t count) {
    put_out.clear();
    for (uint32_t i = 0; i < count; ++i) {
      const Handle m = marker("qw.TechSpawner", vars, Matrix4::translation_matrix(Vector3(0, 0, 200 + float(i))));
      std::set<Handle> before;
      game::Entity::pool().for_each_live([&](Handle h, game::Entity*) { before.insert(h); });
      still_frame();
      EXPECT_FALSE(game::Entity::is_valid(m));
      game::Entity::pool().for_each_live([&](Handle h, game::Entity* e) {
        if (!before.count(h)) {
          put_out.push_back(e->_type.c_str());
          EXPECT_FLOAT_EQ(e->_node.get_world_pos().z, 200 + float(i));
        }
      });
    }
  };
  qw::reset_behaviour_state();
  run("tech_type = \"T\" ; broken_tech_type = \"B\"", 4);
  EXPECT_EQ(put_out, (std::vector<std::string>{"T", "B", "T", "B"}));
  // A new level starts intact again, whatever the last one ended with.
  run("tech_type = \"T\" ; broken_tech_type = \"B\"", 1);
  qw::reset_behaviour_state();
  run("tech_type = \"T\" ; broken_tech_type = \"B\"", 2);
  EXPECT_EQ(put_out, (std::vector<std::string>{"T", "B"}));

  // The alternatives end at the first gap: only index 0 is ever put out in place of the broken type.
  qw::reset_behaviour_state();
  run("tech_type = \"T\" ; broken_tech_type = \"B\" ; broken_tech_type_0 = \"B0\" ; broken_tech_type_2 = \"B2\"", 40);
  for (size_t i = 0; i < put_out.size(); ++i) EXPECT_EQ(put_out[i], i % 2 ? "B0" : "T") << i;
}

} // namespace qwbehave
