// The particle-system manager: classes and presets, spawning from the pools, the housekeeping that
// frees died-out systems, and the reload of changed preset files.
#include "Effect/ps_Manager.h"

#include <sys/stat.h>
#include <utime.h>

#include <string>

#include "Core/core_Core.h"
#include "Core/core_Hash.h"
#include "tests/Effect/ps_SystemFixture.h"
#include "tests/support/support_AssertProbe.h"

namespace psmgr {

using pstest::GlowSystem;

int mgr_glow_made = 0;
int mgr_other_made = 0;
viz3::ParticleSystem* mgr_make_glow()
{
  ++mgr_glow_made;
  return new GlowSystem;
}
viz3::ParticleSystem* mgr_make_other()
{
  ++mgr_other_made;
  return new GlowSystem;
}
viz3::ParticleSystem* mgr_make_nothing() { return nullptr; }

const char* const MgrPreset = R"(particle_system { max_particle_count = 32; texture { image = "pt-white"; blending = Additive }
  point_emitter { rate = 50; particle_life_time { min = 0.2; max = 0.2 } } })";

// The file's modification time moved by seconds from now.
void mgr_touch(const std::string& path, long seconds)
{
  struct utimbuf t;
  t.actime = t.modtime = time(nullptr) + seconds;
  ASSERT_EQ(utime(path.c_str(), &t), 0) << path;
}

class ManagerCase : public pstest::ParticleCase {
protected:
  void SetUp() override
  {
    pstest::ParticleCase::SetUp();
    _m = ps::Manager::instance();
    Core::instance().set_autoreload(false);
  }
  void TearDown() override
  {
    Core::instance().set_autoreload(false);
    pstest::ParticleCase::TearDown();
  }
  // A class of a name of its own (the manager lives for the whole run) with one preset file.
  uint32_t make_class(const std::string& name, ps::Factory f = &mgr_make_glow, const char* preset = MgrPreset)
  {
    _m->register_class(f, name.c_str());
    tmp.write(name + "--p.tc", preset);
    _m->register_subclass(name.c_str(), "p", (tmp / (name + "--p.tc")).c_str());
    return calc_hash(name.c_str());
  }
  // Runs the system until it died out, then one manager update.
  void die_out(ps::System* s)
  {
    s->set_active(false, 0);
    for (int i = 0; i < 100 && s->state(); ++i) s->update_ms(50);
    ASSERT_EQ(s->state(), 0u);
    _m->update(0.05f);
  }

  ps::Manager* _m = nullptr;
  Matrix4 _at = Matrix4::translation_matrix(Vector3{1, 2, 3});
};

} // namespace psmgr

using namespace psmgr;

// A second registration of a name keeps the first factory and logs nothing; presets need a known class
// and a free name, and a file that cannot be read registers nothing.
TEST_F(ManagerCase, RegistrationRules)
{
  support::CaptureLog log(5);
  _m->register_class(&mgr_make_glow, "MgrRegister");
  _m->register_class(&mgr_make_other, "MgrRegister");
  EXPECT_EQ(log.count("\"MgrRegister\" class registered"), 1u);
  const uint32_t key = calc_hash("MgrRegister");
  ASSERT_NE(_m->find_class(key), nullptr);
  EXPECT_EQ(_m->find_class(key)->factory, &mgr_make_glow);

  tmp.write("a.tc", MgrPreset);
  _m->register_subclass("MgrNoSuchClass", "a", (tmp / "a.tc").c_str());
  EXPECT_TRUE(log.contains(LogLevel::Error, "ParticleSystem",
                           "can't add subclass to unknown class \"MgrNoSuchClass\", ignoring \"a\""));
  _m->register_subclass("MgrRegister", "a", (tmp / "a.tc").c_str());
  EXPECT_TRUE(log.contains("\"MgrRegister\".\"a\" subclass registered"));
  _m->register_subclass("MgrRegister", "a", (tmp / "a.tc").c_str());
  EXPECT_TRUE(log.contains(LogLevel::Error, "ParticleSystem",
                           "subclass \"a\" of class \"MgrRegister\" already registered, ignoring"));
  _m->register_subclass("MgrRegister", "missing", (tmp / "missing.tc").c_str());
  EXPECT_EQ(_m->find_subclass(key, calc_hash("missing")), nullptr);
  tmp.write("broken.tc", "particle_system { max_particle_count = 3 } }");
  _m->register_subclass("MgrRegister", "broken", (tmp / "broken.tc").c_str());
  EXPECT_EQ(_m->find_subclass(key, calc_hash("broken")), nullptr);
  ASSERT_NE(_m->find_subclass(key, calc_hash("a")), nullptr);
  EXPECT_EQ(_m->find_subclass(key, calc_hash("a"))->tree->get_node("/particle_system")->child_count(), 2u);
}

// The failures of spawn: an unknown class creates nothing; an unknown preset takes a system from the
// pool (or makes one) and leaves it dying and empty, so the next update frees it; a factory that gives
// nothing asserts and spawn returns null.
TEST_F(ManagerCase, SpawnFailures)
{
  const uint32_t cls = make_class("MgrSpawnFail");
  support::CaptureLog log;
  support::AssertProbe probe;
  EXPECT_EQ(_m->spawn(calc_hash("MgrNoClass"), calc_hash("p"), _at), nullptr);
  char line[96];
  std::snprintf(line, sizeof line, "can't spawn particle-system of unknown class [%08X]", calc_hash("MgrNoClass"));
  EXPECT_TRUE(log.contains(LogLevel::Error, "viz3.ParticleSystem", line));

  const int made = mgr_glow_made;
  EXPECT_EQ(_m->spawn(cls, calc_hash("nope"), _at), nullptr);
  std::snprintf(line, sizeof line, "unknown subclass [%08X].[%08X] requested", cls, calc_hash("nope"));
  EXPECT_TRUE(log.contains(LogLevel::Error, "viz3.ParticleSystem", line));
  std::snprintf(line, sizeof line, "can't spawn particle-system of unknown sub-class [%08X].[%08X]", cls, calc_hash("nope"));
  EXPECT_TRUE(log.contains(LogLevel::Error, "viz3.ParticleSystem", line));
  EXPECT_EQ(mgr_glow_made, made + 1);
  const ps::Manager::ClassRecord* rec = _m->find_class(cls);
  ASSERT_EQ(rec->instances->count(), 1u);
  ps::System* left = (*rec->instances)[0];
  EXPECT_TRUE(left->is_dying());
  EXPECT_EQ(left->particle_count(), 0u);
  _m->update(0.016f);
  EXPECT_EQ((*rec->in_use)[0], 0u);
  // The freed system is the one the next spawn gets.
  EXPECT_EQ(_m->spawn(cls, calc_hash("p"), _at), left);
  EXPECT_FALSE(left->is_dying());
  EXPECT_EQ(mgr_glow_made, made + 1);

  const uint32_t empty = make_class("MgrSpawnNothing", &mgr_make_nothing);
  EXPECT_EQ(_m->spawn(empty, calc_hash("p"), _at), nullptr);
  EXPECT_TRUE(probe.reported("ps"));
  EXPECT_EQ(_m->find_class(empty)->instances->count(), 0u);
}

// A spawned system is configured and placed but inactive; it goes back to the pool only once it has
// died out: never while active (even without particles), while dying with particles left, or while a
// link holds it.
TEST_F(ManagerCase, PoolHandsOutOnlyDiedOutSystems)
{
  const uint32_t cls = make_class("MgrPool");
  const uint32_t p = calc_hash("p");
  ps::System* a = _m->spawn(cls, p, _at);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->state(), 0u);
  EXPECT_EQ(a->_class_key, cls);
  EXPECT_EQ(a->_preset_key, p);
  EXPECT_EQ(a->get_world_pos().y, 2.0f);
  EXPECT_TRUE(a->additive()); // the preset was loaded

  a->set_active(true, 10000);
  _m->update(0.016f);
  ps::System* b = _m->spawn(cls, p, _at);
  EXPECT_NE(b, a); // active without particles still counts as in use
  b->set_active(true, 10000);
  b->update_ms(100);
  ASSERT_GT(b->particle_count(), 0u);
  b->set_active(false, 0); // dying, particles left
  _m->update(0.016f);
  ps::System* c = _m->spawn(cls, p, _at);
  EXPECT_NE(c, a);
  EXPECT_NE(c, b);
  c->set_link(7); // held by its user, though idle
  _m->update(0.016f);
  ps::System* d = _m->spawn(cls, p, _at);
  EXPECT_NE(d, c);
  d->set_active(true, 10000);

  die_out(b);
  EXPECT_EQ(_m->spawn(cls, p, _at), b);
  b->set_active(true, 10000);
  c->set_link(0);
  _m->update(0.016f);
  EXPECT_EQ(_m->spawn(cls, p, _at), c);
  // The manager lives for the whole run: its systems give their particle blocks back before the case ends.
  for (ps::System* s : {a, b, d}) die_out(s);
}

// A freed system leaves its scenes: 1000 spawn and die-out cycles leave the scene as it was and make
// one system.
TEST_F(ManagerCase, SceneDoesNotGrowOverSpawnCycles)
{
  const uint32_t cls = make_class("MgrCycles");
  const int made = mgr_glow_made;
  for (int i = 0; i < 1000; ++i) {
    ps::System* s = _m->spawn(cls, calc_hash("p"), _at);
    ASSERT_NE(s, nullptr);
    _scene->add(s);
    s->set_active(true, 30);
    s->update_ms(16);
    die_out(s);
    ASSERT_EQ(_scene->nodes().count(), 0u) << i;
    ASSERT_EQ(s->scenes().count(), 0u);
  }
  EXPECT_EQ(mgr_glow_made, made + 1);
}

// With autoreload on, a preset file whose time moved on is read again within 2.5 s of frame time and
// loaded into the live systems of its preset; with it off nothing is checked; a file without the
// description node keeps the old description.
TEST_F(ManagerCase, ReloadOfChangedPresets)
{
  const uint32_t cls = make_class("MgrReload");
  const std::string file = (tmp / "MgrReload--p.tc");
  ps::System* s = _m->spawn(cls, calc_hash("p"), _at);
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->additive());
  support::CaptureLog log;

  tmp.write("MgrReload--p.tc", R"(particle_system { texture { image = "pt-white"; blending = Opaque } })");
  mgr_touch(file, 10);
  for (int i = 0; i < 200; ++i) _m->update(0.016f); // off: nothing happens
  EXPECT_TRUE(s->additive());
  EXPECT_FALSE(log.contains("re-loaded config"));

  Core::instance().set_autoreload(true);
  float t = 0;
  while (!log.contains("re-loaded config for \"MgrReload\".\"p\"") && t < 5) {
    _m->update(0.1f);
    t += 0.1f;
  }
  EXPECT_LE(t, 2.6f);
  EXPECT_TRUE(log.contains(LogLevel::Note, "ParticleSystem", "re-loaded config for \"MgrReload\".\"p\""));
  EXPECT_FALSE(s->additive());
  ASSERT_NE(s->material(), nullptr);
  EXPECT_EQ(s->material()->uid().hash(), calc_hash("opaque"));
  // New spawns get the new description too.
  ps::System* n = _m->spawn(cls, calc_hash("p"), _at);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->material()->uid().hash(), calc_hash("opaque"));

  log.clear();
  tmp.write("MgrReload--p.tc", R"(something_else { a = 1 })");
  mgr_touch(file, 20);
  for (int i = 0; i < 30; ++i) _m->update(0.1f);
  EXPECT_TRUE(log.contains(LogLevel::Warning, "ParticleSystem", "has no \"/particle_system\""));
  EXPECT_EQ(log.count("has no \"/particle_system\""), 1u); // the file as it is was seen
  EXPECT_FALSE(log.contains("re-loaded config"));
  EXPECT_NE(_m->find_subclass(cls, calc_hash("p"))->tree->get_node("/particle_system"), nullptr);
}
