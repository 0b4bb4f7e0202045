// The particle-system part on real entities with the real particle manager: the life it gives, the
// pre-update steps, the fade, start and stop, the systems it holds, and the glow on the back buffer.
#include "Engine/Game/g_EntityPart_ParticleSystem.h"

#include <cmath>
#include <string>
#include <vector>

#include "Core/core_Core.h"
#include "Core/core_Hash.h"
#include "Effect/ps_Manager.h"
#include "Effect/ps_System.h"
#include "tests/Effect/ps_SystemFixture.h"
#include "tests/Engine/Game/g_VisualPartsFixture.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_TempDir.h"

namespace vparts_particles {

using game::Handle;
using game::InvalidHandle;
namespace EP = game::EntityPart;

// A Glow of known emission: 12.7 per second, off the 100 ms grid, and particles that outlive every case.
const char* const CountPreset = R"(particle_system { max_particle_count = 1000; texture { image = "ptpart-white"; blending = Additive }
  point_emitter { rate = 12.7; particle_life_time { min = 100; max = 100 } } })";
// One orange particle of half size 0.5 where the node is, living 100 s.
const char* const DotPreset = R"(particle_system { max_particle_count = 4; texture { image = "ptpart-white"; blending = Additive }
  point_emitter { single_shot = true; initial_particle_color = #FF8000FF; particle_life_time { min = 100; max = 100 }
    particle_size { x = 0.5; y = 0.5 } } })";
constexpr uint32_t Orange = 0xFFFF8000;
// The same dot drawn where its system's node is at each frame, so it follows the node.
const char* const HostDotPreset = R"(particle_system { host_space = true; max_particle_count = 4; texture { image = "ptpart-white"; blending = Additive }
  point_emitter { single_shot = true; particle_life_time { min = 100; max = 100 } particle_size { x = 0.5; y = 0.5 } } })";

viz3::ParticleSystem* make_part_glow() { return new pstest::GlowSystem; }

class ParticleParts : public vparts::VisualParts {
protected:
  void SetUp() override
  {
    VisualParts::SetUp();
    support::install_content_shaders({"vp-particle.sl", "fp-particle.sl"});
    static bool once = false;
    if (!once) {
      ASSERT_NO_FATAL_FAILURE(pstest::register_particle_material());
      // The particle image outlives every case, as the manager's parsed presets do.
      pack::PackageWriter w;
      w.add("Texture3", "ptpart-white", pack::write_Texture3(pack::texture_from_argb(4, 4, std::vector<uint32_t>(16, 0xFFFFFFFFu))),
            pack::Texture3Version);
      std::vector<uint8_t> bytes = w.bytes();
      InMemStream in(bytes.data(), uint32_t(bytes.size()));
      ASSERT_TRUE(ResourceCache::instance().load_package_once(in, "PartParticles"));
      // The manager lives for the run: the class and its presets are registered once.
      static support::TempDir dir;
      ps::Manager* m = ps::Manager::instance();
      m->register_class(&make_part_glow, "PartGlow");
      m->register_subclass("PartGlow", "count", dir.write("PartGlow--count.tc", CountPreset).c_str());
      m->register_subclass("PartGlow", "dot", dir.write("PartGlow--dot.tc", DotPreset).c_str());
      m->register_subclass("PartGlow", "hostdot", dir.write("PartGlow--hostdot.tc", HostDotPreset).c_str());
      once = true;
    }
    Core::instance().set_autoreload(false);
    if (!ps::particle_mem()) ps::set_mem_size(4u << 20);
    ps::init_statics();
  }
  void TearDown() override
  {
    game::Entity::destroy_all();
    game::Entity::update(0.0f);
    // The systems the parts left behind die out now, so no later case draws them.
    for (viz3::ParticleSystem* s : _seen) {
      s->kill_particles();
      s->update_ms(1.0f);
    }
    ps::Manager::instance()->update(0.0f);
    VisualParts::TearDown();
  }

  Handle glow(const std::string& members, const Matrix4& at = Matrix4())
  {
    last_entity = spawn("part { type = \"ParticleSystem\" ; id = \"ps\" ; ps_class = \"PartGlow\" ; " + members + " }", at);
    const Handle p = part(last_entity, "ps");
    if (viz3::ParticleSystem* s = EP::ParticleSystem::system(p)) _seen.push_back(s);
    return p;
  }
  static viz3::ParticleSystem* sys(Handle p) { return EP::ParticleSystem::system(p); }
  static bool in_scene(const viz3::Scene* scene, const Node3D* node)
  {
    for (const Node3D* n : scene->nodes())
      if (n == node) return true;
    return false;
  }

  // The live count the emission rule gives after whole steps of 100 ms: one emission at once, then one
  // each 1/rate seconds.
  static uint32_t emitted_after_steps(uint32_t steps, double rate = 12.7)
  {
    uint32_t n = 0;
    while (steps && double(n) / rate < steps * 0.1 - 1e-5) ++n;
    return n;
  }

  std::vector<viz3::ParticleSystem*> _seen;
  Handle last_entity = InvalidHandle;
};

} // namespace vparts_particles

using namespace vparts_particles;

TEST(ParticleLife, SecondsBecomeWholeMillisecondsClampedToADay)
{
  const struct {
    float seconds;
    uint32_t ms;
  } rows[] = {{0.0f, 86400000u}, {1.5f, 1500u}, {-2.0f, 86400000u}, {1e12f, 86400000u}, {86400.0f, 86400000u},
              {86399.5f, 86399500u}, {NAN, 86400000u}};
  for (const auto& r : rows) EXPECT_EQ(game::particle_life_ms(r.seconds), r.ms) << r.seconds;
}

// The Desc's life reaches the system; without initially_active the system stays as handed out.
TEST_F(ParticleParts, ConstructionStartsTheSystemWithTheDescsLife)
{
  const struct {
    const char* members;
    uint32_t life;
  } rows[] = {{"ps_subclass = \"count\"", 86400000u},
              {"ps_subclass = \"count\" ; initial_life_time = 1.5", 1500u},
              {"ps_subclass = \"count\" ; initial_life_time = -2", 86400000u},
              {"ps_subclass = \"count\" ; initial_life_time = 1e12", 86400000u}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.members);
    const Handle p = glow(r.members);
    ASSERT_NE(sys(p), nullptr);
    EXPECT_TRUE(sys(p)->is_active());
    EXPECT_FALSE(sys(p)->is_dying());
    EXPECT_EQ(sys(p)->life_ms(), r.life);
    EXPECT_FLOAT_EQ(sys(p)->bound_radius(), 10.0f);
    EXPECT_EQ(sys(p)->link(), p);
  }
  const Handle idle = glow("ps_subclass = \"count\" ; initially_active = false ; bound_radius = 3");
  ASSERT_NE(sys(idle), nullptr);
  EXPECT_FALSE(sys(idle)->is_active());
  EXPECT_FLOAT_EQ(sys(idle)->bound_radius(), 3.0f);
}

// The pre-update runs whole 100 ms steps while any time is left: the live count is what the emission
// rule gives after that many steps, and each step counts the life down.
TEST_F(ParticleParts, PreUpdateRunsWholeHundredMillisecondSteps)
{
  const struct {
    const char* duration;
    uint32_t steps;
  } rows[] = {{"0", 0}, {"0.05", 1}, {"0.2", 2}, {"0.25", 3}, {"0.0000005", 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.duration);
    const Handle p = glow(std::string("ps_subclass = \"count\" ; initial_life_time = 10 ; pre_update_duration = ") + r.duration);
    ASSERT_NE(sys(p), nullptr);
    EXPECT_EQ(sys(p)->particle_count(), emitted_after_steps(r.steps));
    EXPECT_EQ(sys(p)->life_ms(), 10000u - 100u * r.steps);
  }
  EXPECT_GT(emitted_after_steps(3), emitted_after_steps(2)); // the table tells the steps apart
}

// A fade of 0.1 s at frames of 0.05 s: half way the smooth step gives 0.5; the next frame ends it,
// the system dies and the intensity stays. start cancels a fade; a fade step overwrites set_intensity.
TEST_F(ParticleParts, FadeStartAndIntensity)
{
  const Handle p = glow("ps_subclass = \"count\"");
  viz3::ParticleSystem* s = sys(p);
  ASSERT_NE(s, nullptr);
  EP::ParticleSystem::stop(p, 0.1f);
  EXPECT_FALSE(s->is_dying());
  game::Entity::update(0.05f);
  EXPECT_NEAR(s->intensity(), 0.5f, 1e-5f);
  EXPECT_FALSE(s->is_dying());
  game::Entity::update(0.05f);
  EXPECT_TRUE(s->is_dying());
  EXPECT_NEAR(s->intensity(), 0.5f, 1e-5f);
  game::Entity::update(0.05f);
  EXPECT_NEAR(s->intensity(), 0.5f, 1e-5f);

  EP::ParticleSystem::start(p);
  EXPECT_FALSE(s->is_dying());
  EXPECT_TRUE(s->is_active());
  EXPECT_EQ(s->life_ms(), 86400000u);
  EXPECT_FLOAT_EQ(s->intensity(), 1.0f);

  EP::ParticleSystem::stop(p, 0.4f);
  game::Entity::update(0.1f);
  EP::ParticleSystem::set_intensity(p, 0.3f);
  EXPECT_FLOAT_EQ(s->intensity(), 0.3f);
  game::Entity::update(0.1f); // t = 0.5
  EXPECT_NEAR(s->intensity(), 0.5f, 1e-5f);
  EP::ParticleSystem::start(p); // cancels the running fade
  game::Entity::update(0.1f);
  EXPECT_FLOAT_EQ(s->intensity(), 1.0f);
  EXPECT_FALSE(s->is_dying());

  for (float fade : {0.0f, -1.0f}) {
    EP::ParticleSystem::start(p);
    EP::ParticleSystem::stop(p, fade);
    EXPECT_TRUE(s->is_dying()) << fade;
    EXPECT_FLOAT_EQ(s->intensity(), 1.0f);
  }
  // The invalid handle does nothing.
  EP::ParticleSystem::start(InvalidHandle);
  EP::ParticleSystem::stop(InvalidHandle, 1.0f);
  EP::ParticleSystem::set_intensity(InvalidHandle, 0.0f);
  EXPECT_EQ(EP::ParticleSystem::system(InvalidHandle), nullptr);
}

// An unknown class or preset: the manager's reason, then the part's own line; the part exists without
// a system and its functions do nothing.
TEST_F(ParticleParts, UnknownClassGivesBothMessagesAndAPartWithoutSystem)
{
  for (const char* members : {"ps_class = \"NoSuchKind\" ; ps_subclass = \"count\"", "ps_class = \"PartGlow\" ; ps_subclass = \"nosuch\""}) {
    SCOPED_TRACE(members);
    support::CaptureLog log;
    const Handle p = part(spawn(std::string("part { type = \"ParticleSystem\" ; id = \"ps\" ; ") + members + " }"), "ps");
    ASSERT_NE(p, InvalidHandle);
    EXPECT_EQ(sys(p), nullptr);
    EXPECT_GE(log.count(LogLevel::Error), 2u) << log.text();
    EXPECT_TRUE(log.contains(LogLevel::Error, "game", "can't spawn particle-system \"")) << log.text();
    EP::ParticleSystem::start(p);
    EP::ParticleSystem::stop(p, 0.1f);
    game::Entity::update(0.05f);
  }
}

// A part holds its system: a second part never gets it, not even once its life ran out; the destroyed
// part's system is reclaimed by the manager once died out and leaves the entity scene.
TEST_F(ParticleParts, PartsNeverShareASystemAndReclaimedSystemsLeaveTheScene)
{
  const Handle a = glow("ps_subclass = \"count\" ; initial_life_time = 0.1");
  viz3::ParticleSystem* sa = sys(a);
  ASSERT_NE(sa, nullptr);
  // Its life runs out and its particles die: the system goes back to state 0 while the part holds it.
  sa->update_ms(200.0f);
  sa->kill_particles();
  sa->update_ms(1.0f);
  ASSERT_EQ(sa->state(), 0u);
  ps::Manager::instance()->update(0.05f);
  const Handle b = glow("ps_subclass = \"count\"");
  ASSERT_NE(sys(b), nullptr);
  EXPECT_NE(sys(b), sa);
  EXPECT_EQ(sys(a), sa);

  const Handle entity_b = last_entity;
  viz3::Scene* scene = game::Entity::part_scene();
  viz3::ParticleSystem* sb = sys(b);
  ASSERT_TRUE(in_scene(scene, sb));
  game::Entity::destroy(entity_b);
  game::Entity::update(0.0f);
  EXPECT_EQ(sb->link(), 0u);
  EXPECT_TRUE(sb->is_dying());
  sb->kill_particles();
  sb->update_ms(1.0f);
  ps::Manager::instance()->update(0.05f);
  EXPECT_FALSE(in_scene(scene, sb));
}

// On the back buffer: the glow lights the pixel of the entity and not one beside it; intensity 0 shows
// the background there; after the entity went, the particle still lights the same pixel.
TEST_F(ParticleParts, GlowShowsAtTheEntityAndStaysWhenItGoes)
{
  const Vector3 where{1.0f, -0.5f, 8.0f}, beside{-1.0f, 0.5f, 8.0f};
  const Handle p = glow("ps_subclass = \"dot\" ; pre_update_duration = 0.05", vparts::translation(where.x, where.y, where.z));
  const Handle entity = last_entity;
  ASSERT_NE(sys(p), nullptr);
  ASSERT_EQ(sys(p)->particle_count(), 1u);
  game::Entity::update(0.0f);
  const gpu::test::Probe lit = at(where, 0), off = at(beside, 0);
  auto rgb = [](const gpu::test::Image& img, const gpu::test::Probe& q) { return img.at(q.x, q.y) & 0xFFFFFFu; };

  const gpu::test::Image first = draw();
  const uint32_t glow_rgb = rgb(first, lit);
  EXPECT_GE(glow_rgb & 0xFFu, 0x08u) << std::hex << glow_rgb << " " << gpu::test::save_png(first, "ps-part-glow");
  EXPECT_EQ(rgb(first, off), 0u) << gpu::test::save_png(first, "ps-part-glow");

  EP::ParticleSystem::set_intensity(p, 0.0f);
  const gpu::test::Image dark = draw();
  EXPECT_EQ(rgb(dark, lit), 0u) << gpu::test::save_png(dark, "ps-part-dark");
  EP::ParticleSystem::set_intensity(p, 1.0f);

  viz3::ParticleSystem* s = sys(p);
  game::Entity::destroy(entity);
  game::Entity::update(0.0f);
  EXPECT_EQ(s->_parent, nullptr);
  EXPECT_TRUE(s->is_dying());
  EXPECT_EQ(s->particle_count(), 1u);
  const gpu::test::Image left = draw();
  EXPECT_EQ(rgb(left, lit), glow_rgb) << gpu::test::save_png(left, "ps-part-left");
}

// On the bar's "tip" socket the glow lights the tip and not the entity's origin, and it goes along when
// the bar bends. Probes sit 0.4 right of and above the dot's centre: inside its quad, off the bar.
TEST_F(ParticleParts, AGlowOnASocketShowsAtTheSocketAndFollowsTheBend)
{
  const Vector3 entity{0.0f, -1.0f, 8.0f}, corner{0.4f, 0.4f, 0.0f};
  last_entity = spawn(R"(part { type = "SkeletalMesh" ; id = "body" ; rc_name = "vp.bar-mesh" }
                         part { type = "ParticleSystem" ; id = "ps" ; ps_class = "PartGlow" ; ps_subclass = "hostdot" ;
                                pre_update_duration = 0.05 ; attach { locator = "tip" } })",
                      vparts::translation(entity.x, entity.y, entity.z));
  const Handle p = part(last_entity, "ps");
  ASSERT_NE(sys(p), nullptr);
  _seen.push_back(sys(p));
  ASSERT_EQ(sys(p)->particle_count(), 1u);
  game::Entity::update(0.0f);
  auto rgb = [](const gpu::test::Image& img, const gpu::test::Probe& q) { return img.at(q.x, q.y) & 0xFFFFFFu; };
  const Vector3 tip = entity + Vector3{0, 2, 0}, bent_tip = entity + Vector3{-1, 1, 0};

  const gpu::test::Image rest = draw();
  EXPECT_GE(rgb(rest, at(tip + corner, 0)) & 0xFFu, 0x08u) << gpu::test::save_png(rest, "ps-part-socket");
  EXPECT_EQ(rgb(rest, at(entity + corner, 0)), 0u) << "not at the entity's origin " << gpu::test::save_png(rest, "ps-part-socket");

  bend(part(last_entity, "body"), 3.14159265f / 2);
  game::Entity::update(0.0f);
  const gpu::test::Image bent = draw();
  EXPECT_GE(rgb(bent, at(bent_tip + corner, 0)) & 0xFFu, 0x08u) << gpu::test::save_png(bent, "ps-part-bent");
  EXPECT_EQ(rgb(bent, at(tip + corner, 0)), 0u) << "gone from the old tip " << gpu::test::save_png(bent, "ps-part-bent");
}
