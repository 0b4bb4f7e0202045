#include "Engine/Game/g_EntityPart_KeyframedMotion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <unistd.h>
#include <vector>

#include "Core/core_Quaternion.h"
#include "Core/io_FileSystem.h"
#include "Engine/Game/g_Event.h"
#include "Engine/Game/g_EntityPart_Mesh.h"
#include "Engine/Game/g_World.h"
#include "animation/ani_Clip.h"
#include "tests/Engine/Game/g_VisualPartsFixture.h"
#include "tests/animation/ani_TestRig.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_TempDir.h"
#include "tools/pack/pack_Animation2.h"
#include "tools/pack/pack_ArchiveWriter.h"

namespace kfm_test {

using game::Handle;
using game::InvalidHandle;
using game::Request;
namespace EP = game::EntityPart;
using KFM = EP::KeyframedMotion;

constexpr float KfmPi = 3.14159265f;


// The upper bone turned about z from angle a0 at 0 to a1 at the end (seconds).
pack::Animation2 kfm_bend_clip(float a0, float a1, float length)
{
  pack::Animation2 c;
  c.channel_layout = 2;
  c.names = {"Bar Upper"};
  c.nodes = {ani_rig::rig_node(0, {{0.0f, {0, 1, 0}, ani_rig::turn_z(a0)}, {length, {0, 1, 0}, ani_rig::turn_z(a1)}})};
  return c;
}

// The bar stands still while its motive node walks 1 unit/s along +z for 2 s.
pack::Animation2 kfm_walk_clip()
{
  pack::Animation2 c;
  c.channel_layout = 2;
  c.names = {"Bar Upper", "Walk"};
  pack::Animation2::Node walk;
  walk.name_index = 1;
  walk.set.names = {"pos"};
  pack::AnimationChannel p;
  p.data_type = 3;
  p.keys = {{3, 0.0f, {0, 0, 0, 0}, 0}, {3, 2.0f, {0, 0, 2, 0}, 0}};
  walk.set.channels = {{p, 0}};
  c.nodes = {ani_rig::rig_node(0, {{0.0f, {0, 1, 0}, Quaternion()}, {2.0f, {0, 1, 0}, Quaternion()}}), walk};
  c.motive_node = 1;
  return c;
}

// The world's listeners get every time point: the name, and the "motion" handle it carries.
struct KfmListener : game::EventListener {
  KfmListener() { set_listening(true); }
  ~KfmListener() override { set_listening(false); }
  void on_event(const game::Event& e) override
  {
    events.push_back({e.name, e.params.has(calc_hash("motion")) ? e.params.get_handle(calc_hash("motion")) : InvalidHandle});
  }
  struct Got {
    std::string name;
    Handle motion;
  };
  std::vector<Got> events;
};

class KeyframedMotionParts : public vparts::VisualParts {
protected:
  void SetUp() override
  {
    VisualParts::SetUp();
    if (HasFatalFailure()) return;
    ani2::Clip::register_class();
    package.add(ani2::Clip::ClassName, "kfm.bend", pack::write_Animation2(kfm_bend_clip(0, KfmPi / 2, 2.0f)),
                pack::Animation2Version);
    package.add(ani2::Clip::ClassName, "kfm.tilt", pack::write_Animation2(kfm_bend_clip(KfmPi / 3, KfmPi / 3, 2.0f)),
                pack::Animation2Version);
    package.add(ani2::Clip::ClassName, "kfm.short", pack::write_Animation2(kfm_bend_clip(0, 0.2f, 0.2f)),
                pack::Animation2Version);
    package.add(ani2::Clip::ClassName, "kfm.walk", pack::write_Animation2(kfm_walk_clip()), pack::Animation2Version);
    ASSERT_TRUE(package.load());
    KFM::reset_descs();
    write_descs("base.tc", R"(
      rc_KeyframedMotionDesc { uid = "bend" ; is_continuous = true
        node { type = "Animation" ; index = 0 ; name = "clip" ; rc_name = "kfm.bend" } }
      rc_KeyframedMotionDesc { uid = "bend_once"
        node { type = "Animation" ; index = 0 ; name = "clip" ; rc_name = "kfm.bend" } }
      rc_KeyframedMotionDesc { uid = "tilt" ; is_continuous = true
        node { type = "Animation" ; index = 0 ; name = "clip" ; rc_name = "kfm.tilt" } }
      rc_KeyframedMotionDesc { uid = "walk" ; motion_type = "Animation" ; is_continuous = true
        node { type = "Animation" ; index = 0 ; rc_name = "kfm.walk" } }
      rc_KeyframedMotionDesc { uid = "drive" ; motion_type = "Physics" ; is_continuous = true
        node { type = "AnimationByVelocity" ; index = 0 ; name = "speed" }
        node { type = "Animation" ; index = 1 ; parent_i = 0 ; rc_name = "kfm.walk" } }
    )");
    KFM::load_descs((dir / "base.tc").c_str());
  }
  void TearDown() override
  {
    VisualParts::TearDown();
    KFM::reset_descs();
    ani2::Clip::unregister_class();
  }

  void write_descs(const std::string& name, const std::string& text) { dir.write(name, text); }

  // An entity with the bar mesh "body" and a motion part "move" of the given members.
  Handle spawn_with(const std::string& motion_members, const Matrix4& at = Matrix4())
  {
    entity = spawn(R"(part { type = "SkeletalMesh" ; id = "body" ; rc_name = "vp.bar-mesh" }
                      part { type = "KeyframedMotion" ; id = "move" ; target = "body" ; )" +
                       motion_members + " }",
                   at);
    motion = part(entity, "move");
    body = part(entity, "body");
    return motion;
  }
  game::KeyframedMotionPart* inst(Handle h) { return KFM::get_class()->get(h); }
  ani2::MotionMixer* mixer() { return game::query_part<ani2::MotionMixer>(body, Request::GetSkeletalMotionArray); }
  MeshSkeletonInst* skeleton() { return game::query_part<MeshSkeletonInst>(body, Request::GetHierarchy); }
  float weight() { return mixer()->source(uint32_t(inst(motion)->_source_i)).weight; }
  // The upper bone's turn about z, from its x axis in the skeleton's frame.
  float upper_angle()
  {
    const Matrix4& m = skeleton()->part_xform(1);
    return std::atan2(m(1, 0), m(0, 0));
  }
  static void update(float dt)
  {
    KFM::get_class()->update(dt);
  }

  support::TempDir dir;
  Handle entity = InvalidHandle, motion = InvalidHandle, body = InvalidHandle;
};

} // namespace kfm_test

using namespace kfm_test;

TEST_F(KeyframedMotionParts, LoadingKeepsTheLaterUidAndRefusesWhatDoesNotFit)
{
  write_descs("more/a.tc", R"(rc_KeyframedMotionDesc { uid = "twice" ; is_continuous = true })");
  write_descs("more/b.tc", R"(rc_KeyframedMotionDesc { uid = "twice" ; is_single_pose = true }
                              rc_KeyframedMotionDesc { uid = "other" })");
  // Blanks before a pattern are skipped; a pattern that lists nothing is passed over.
  KFM::load_descs(("  " + (dir / "nothing/*.tc") + " ; " + (dir / "more/a.tc") + ", " + (dir / "more/b.tc")).c_str());
  const rc_KeyframedMotionDesc* twice = KFM::find_desc("twice");
  ASSERT_NE(twice, nullptr);
  EXPECT_EQ(twice->is_continuous, 0);
  EXPECT_EQ(twice->is_single_pose, 1);
  EXPECT_NE(KFM::find_desc("other"), nullptr);
  EXPECT_NE(KFM::find_desc("bend"), nullptr);

  // A pattern text beyond the work buffer is refused whole, not cut into a pattern nobody asked for.
  support::CaptureLog log;
  std::string lengthy = dir / "more/c.tc";
  write_descs("more/c.tc", R"(rc_KeyframedMotionDesc { uid = "lengthy" })");
  lengthy += ";" + std::string(KFM::PatternBufferSize, ' ');
  KFM::load_descs(lengthy.c_str());
  EXPECT_TRUE(log.contains(LogLevel::Error, KFM::Channel, "is too long"));
  EXPECT_EQ(KFM::find_desc("lengthy"), nullptr);

  // 128 entries: the table holds the seven above, so 121 more fill it and the next one is refused.
  std::string many;
  for (int i = 0; i < 122; ++i) many += "rc_KeyframedMotionDesc { uid = \"m" + std::to_string(i) + "\" }\n";
  write_descs("many.tc", many);
  log.clear();
  KFM::load_descs((dir / "many.tc").c_str());
  EXPECT_NE(KFM::find_desc("m120"), nullptr);
  EXPECT_EQ(KFM::find_desc("m121"), nullptr);
  EXPECT_EQ(log.count("all 128 entries are taken"), 1u);
  // A known uid still replaces its entry in a full table.
  write_descs("again.tc", R"(rc_KeyframedMotionDesc { uid = "other" ; is_continuous = true })");
  KFM::load_descs((dir / "again.tc").c_str());
  EXPECT_EQ(KFM::find_desc("other")->is_continuous, 1);
}

// The same relative pattern names files in the game's archive and in the working folder: the archive's
// are read, and the disk's only for a pattern the archive lists nothing for.
TEST_F(KeyframedMotionParts, TheArchiveIsListedBeforeTheDisk)
{
  pack::ArchiveWriter arc;
  arc.add("config/motion/a.tc", R"(rc_KeyframedMotionDesc { uid = "shared" ; is_continuous = true })");
  // Compressed in the archive: read through the archive's own stream.
  arc.add("config/motion/b.tc", R"(rc_KeyframedMotionDesc { uid = "packed" })", 1);
  ASSERT_TRUE(arc.save(dir / "game.tarc"));
  // On the disk under the same names, with other contents.
  write_descs("config/motion/a.tc", R"(rc_KeyframedMotionDesc { uid = "shared" ; is_single_pose = true }
                                       rc_KeyframedMotionDesc { uid = "loose" })");
  write_descs("config/loose/c.tc", R"(rc_KeyframedMotionDesc { uid = "loose_only" })");

  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  io::ArchiveSettings settings;
  const std::string archive = dir / "game.tarc";
  settings.archive_file = archive.c_str();
  io::init_file_systems_with(&settings);
  struct Restore {
    const char* cwd;
    ~Restore()
    {
      io::init_file_systems_with(nullptr);
      EXPECT_EQ(chdir(cwd), 0);
    }
  } restore{saved};

  support::CaptureLog log;
  KFM::load_descs("config/motion/*.tc;config/loose/*.tc");
  EXPECT_EQ(log.count(LogLevel::Error), 0u) << log.text();
  for (const char* uid : {"shared", "packed", "loose_only"}) EXPECT_NE(KFM::find_desc(uid), nullptr) << uid;
  EXPECT_EQ(KFM::find_desc("loose"), nullptr) << "the disk's file under an archived pattern is not read";
  ASSERT_NE(KFM::find_desc("shared"), nullptr);
  EXPECT_EQ(KFM::find_desc("shared")->is_continuous, 1);
  EXPECT_EQ(KFM::find_desc("shared")->is_single_pose, 0);

  // An archived description plays like one from the disk.
  spawn_with("default_motion = \"packed\"");
  EXPECT_EQ(inst(motion)->_motion_desc, KFM::find_desc("packed"));
}

TEST_F(KeyframedMotionParts, TheWeightFollowsTheBlendKindOverTheMotion)
{
  write_descs("w.tc", R"(
    rc_KeyframedMotionDesc { uid = "ramp" ; blend_in { is_enabled = true ; duration = 0.5 }
      node { type = "Animation" ; index = 0 ; rc_name = "kfm.bend" } }
    rc_KeyframedMotionDesc { uid = "ramp_loop" ; is_continuous = true ; blend_in { is_enabled = true ; duration = 0.5 }
      node { type = "Animation" ; index = 0 ; rc_name = "kfm.bend" } }
    rc_KeyframedMotionDesc { uid = "short" ; blend_in { is_enabled = true ; duration = 0.5 }
      node { type = "Animation" ; index = 0 ; rc_name = "kfm.short" } }
    rc_KeyframedMotionDesc { uid = "sudden" ; blend_in { is_enabled = true ; duration = 0 }
      node { type = "Animation" ; index = 0 ; rc_name = "kfm.bend" } })");
  KFM::load_descs((dir / "w.tc").c_str());
  auto smooth = [](float s) { return (3 - 2 * s) * s * s; };
  struct Case {
    const char* blend;
    const char* motion;
    std::vector<std::pair<float, float>> at; // (time after the start, weight); -2: check only finite
  };
  const std::vector<Case> cases = {
      {"Partial", "ramp", {{0.1f, 0.2f}, {0.5f, 1.0f}, {1.5f, 1.0f}, {1.75f, 0.5f}, {2.1f, -1.0f}}},
      {"ObjspaceAdditive", "ramp", {{0.1f, smooth(0.2f)}, {1.0f, 1.0f}, {1.75f, smooth(0.5f)}, {2.1f, -1.0f}}},
      {"ObjspaceAdditive", "ramp_loop", {{0.1f, smooth(0.2f)}, {1.75f, 1.0f}, {1.99f, 1.0f}, {2.5f, 1.0f}}},
      {"Additive", "ramp", {{0.1f, 1.0f}, {1.9f, 1.0f}, {2.1f, 0.0f}}},
      {"Override", "ramp", {{0.1f, 1.0f}, {2.1f, 1.0f}}},
      // The blend is no longer than the motion: it ramps over the motion's own 0.2 s.
      {"Partial", "short", {{0.05f, 0.25f}, {0.15f, 0.75f}}},
      // No blend length at all: full weight, never a division by zero.
      {"Partial", "sudden", {{0.05f, 1.0f}, {1.0f, 1.0f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.blend) + " " + c.motion);
    spawn_with(std::string("blend_type = \"") + c.blend + "\" ; default_motion = \"" + c.motion + "\"");
    ASSERT_NE(inst(motion)->_hierarchy, nullptr);
    float t = 0.0f;
    for (const auto& [when, w] : c.at) {
      // Steps of 0.05 s up to the time (within a step of float error).
      while (t + 0.025f < when) {
        const float dt = std::fmin(0.05f, when - t);
        update(dt);
        t += dt;
      }
      EXPECT_NEAR(weight(), w, 1e-3f) << "at " << when;
    }
    game::Entity::destroy(entity);
    game::Entity::update(0.0f);
  }
}

TEST_F(KeyframedMotionParts, SelectionByNameRestartsSwitchesOrRefuses)
{
  spawn_with("default_motion = \"bend\"");
  ASSERT_FALSE(KFM::is_finished(motion));
  EXPECT_NEAR(KFM::get_duration(motion), 2.0f, 1e-5f);
  KFM::set_rate(motion, 2.0f);
  EXPECT_NEAR(KFM::get_duration(motion), 1.0f, 1e-5f);
  KFM::advance(motion, 0.5f);
  // At rate 2, half a second is a second into the clip.
  EXPECT_NEAR(inst(motion)->_motion.get_progress(), 0.5f, 1e-4f);

  KFM::switch_motion(motion, FixedName("bend"), 0.0f);
  EXPECT_NEAR(inst(motion)->_motion.get_progress(), 0.5f, 1e-4f) << "the same name switches nothing";
  EXPECT_NEAR(KFM::get_duration(motion), 1.0f, 1e-5f) << "nor resets the rate";

  support::CaptureLog log;
  KFM::set_motion(motion, FixedName("nowhere"), 0.0f);
  KFM::switch_motion(motion, FixedName("nowhere"), 0.0f);
  EXPECT_EQ(log.count("unknown motion-desc \"nowhere\" requested"), 2u);
  EXPECT_EQ(log.count("can't set unknown motion \"nowhere\""), 2u);
  EXPECT_TRUE(log.contains(LogLevel::Error, "Action", "unknown motion-desc"));
  EXPECT_STREQ(inst(motion)->_motion_name.c_str(), "bend");
  EXPECT_NEAR(inst(motion)->_motion.get_progress(), 0.5f, 1e-4f);

  KFM::set_motion(motion, FixedName("bend"), 0.0f);
  EXPECT_NEAR(inst(motion)->_motion.get_progress(), 0.0f, 1e-5f) << "set_motion restarts";
  EXPECT_NEAR(KFM::get_duration(motion), 2.0f, 1e-5f);

  EXPECT_EQ(KFM::find_node(motion, FixedName("clip")), 0);
  EXPECT_EQ(KFM::find_node(motion, FixedName("none")), -1);
  KFM::stop(motion);
  EXPECT_TRUE(KFM::is_finished(motion));
  update(0.1f);
  EXPECT_EQ(weight(), -1.0f);
  // Dead handles do nothing and give the neutral values.
  EXPECT_TRUE(KFM::is_finished(InvalidHandle));
  EXPECT_EQ(KFM::get_duration(InvalidHandle), 0.0f);
  EXPECT_EQ(KFM::find_node(InvalidHandle, FixedName("clip")), -1);
}

TEST_F(KeyframedMotionParts, NodesOfNoKindOrOutOfRangeAreLeftOutAndTheRestPlays)
{
  write_descs("odd.tc", R"(rc_KeyframedMotionDesc { uid = "odd" ; is_continuous = true
      node { type = "VelocityBlendXZ" ; index = 2 ; name = "vb" }
      node { type = "Animation" ; index = 16 ; name = "far" ; rc_name = "kfm.bend" }
      node { type = "Animation" ; index = 1 ; name = "lost" ; rc_name = "kfm.nothing" }
      node { type = "Animation" ; index = 0 ; name = "clip" ; rc_name = "kfm.bend" } })");
  KFM::load_descs((dir / "odd.tc").c_str());
  support::CaptureLog log;
  spawn_with("default_motion = \"odd\"");
  EXPECT_TRUE(log.contains(LogLevel::Warning, "Action", "ignoring unknown node-type \"VelocityBlendXZ\""));
  EXPECT_TRUE(log.contains(LogLevel::Error, KFM::Channel, "has the index 16"));
  EXPECT_EQ(inst(motion)->_motion.node_count(), 1u);
  EXPECT_EQ(inst(motion)->_motion_node_id.count(), 16u);
  EXPECT_EQ(KFM::find_node(motion, FixedName("clip")), 0);
  EXPECT_EQ(KFM::find_node(motion, FixedName("far")), -1);
  // Parameters of empty entries and out of range change nothing.
  KFM::set_node_param(motion, 2, 0.5f);
  update(1.0f);
  EXPECT_NEAR(upper_angle(), KfmPi / 4, 1e-3f);
}

TEST_F(KeyframedMotionParts, AnOverrideCrossFadeCarriesTheBoneFromTheFrozenPose)
{
  spawn_with("default_motion = \"bend\"");
  update(1.0f); // the bar at 45 degrees
  EXPECT_NEAR(upper_angle(), KfmPi / 4, 1e-3f);
  KFM::set_motion(motion, FixedName("tilt"), 0.3f);
  const struct {
    float dt, low, high;
  } steps[] = {{0.15f, KfmPi / 4 + 0.01f, KfmPi / 3 - 0.01f}, {0.15f, KfmPi / 3 - 1e-3f, KfmPi / 3 + 1e-3f},
               {0.1f, KfmPi / 3 - 1e-3f, KfmPi / 3 + 1e-3f}};
  for (const auto& s : steps) {
    update(s.dt);
    EXPECT_GT(upper_angle(), s.low);
    EXPECT_LT(upper_angle(), s.high);
  }
  // Halfway by the fade's own weight: the slerp of 45 and 60 degrees.
  KFM::set_motion(motion, FixedName("bend"), 0.0f);
  update(1.0f);
  KFM::set_motion(motion, FixedName("tilt"), 0.3f);
  update(0.15f);
  EXPECT_NEAR(upper_angle(), (KfmPi / 4 + KfmPi / 3) / 2, 2e-3f);

  // Without a blend time and without a blend-in the switch is at once.
  KFM::set_motion(motion, FixedName("bend"), 0.0f);
  update(0.05f);
  EXPECT_NEAR(upper_angle(), KfmPi / 2 * 0.05f / 2.0f, 1e-3f);

  // A partial part never cross-fades: its new tree stands alone.
  spawn_with("blend_type = \"Partial\" ; default_motion = \"bend\"");
  update(1.0f);
  KFM::set_motion(motion, FixedName("tilt"), 0.3f);
  EXPECT_EQ(inst(motion)->_motion.node_count(), 1u);
}

TEST_F(KeyframedMotionParts, TimePointsReachTheWorldOncePerLoopAndAtTheEnd)
{
  write_descs("tp.tc", R"(
    rc_KeyframedMotionDesc { uid = "loop" ; is_continuous = true
      node { type = "Animation" ; index = 0 ; rc_name = "kfm.bend" }
      time_point { event = "step" ; time = 0.02 } }
    rc_KeyframedMotionDesc { uid = "once"
      node { type = "Animation" ; index = 0 ; rc_name = "kfm.bend" }
      time_point { event = "done" ; time = 1.0 } })");
  KFM::load_descs((dir / "tp.tc").c_str());
  KfmListener listener;
  spawn_with("default_motion = \"loop\"");
  // Phase 0.02 is 0.04 s in. Steps of 0.35 s pass it in the first step, then in the steps that wrap:
  // 1.75 to 2.1 s (phase 0.875 to 0.05) and 3.85 to 4.2 s (0.925 to 0.1), and in no other.
  std::vector<size_t> counts;
  for (int i = 0; i < 14; ++i) {
    update(0.35f);
    counts.push_back(listener.events.size());
  }
  const std::vector<size_t> want = {1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3};
  EXPECT_EQ(counts, want);
  for (const auto& e : listener.events) {
    EXPECT_EQ(e.name, "step");
    EXPECT_EQ(e.motion, motion);
  }

  listener.events.clear();
  KFM::set_motion(motion, FixedName("once"), 0.0f);
  std::vector<size_t> ends;
  for (int i = 0; i < 6; ++i) {
    update(0.5f);
    ends.push_back(listener.events.size());
  }
  // The end is reached by the fourth step; the finished motion's steps pass no point again.
  EXPECT_EQ(ends, (std::vector<size_t>{0, 0, 0, 1, 1, 1}));
}

TEST_F(KeyframedMotionParts, RootMotionMovesTheEntityTurnedByItsRotation)
{
  // Turned 90 degrees about y: the clip's +z is the world's +x.
  spawn_with("default_motion = \"walk\"", Matrix4::translation_matrix(Vector3{0, 0, 3}) * Matrix4::rotation_y(KfmPi / 2));
  for (int i = 0; i < 10; ++i) update(0.05f);
  Vector3 at;
  game::Entity::get_position(&at, entity);
  EXPECT_NEAR(at.x, 0.5f, 1e-3f);
  EXPECT_NEAR(at.y, 0.0f, 1e-4f);
  EXPECT_NEAR(at.z, 3.0f, 1e-3f);
}

TEST_F(KeyframedMotionParts, APhysicsMotionIsDrivenByTheEntitysMoveWithinTheVelocityLimit)
{
  const struct {
    const char* limit;
    float speed;
  } cases[] = {{"velocity_limit { enabled = true ; value = 10 }", 10.0f},
               {"velocity_limit { enabled = false ; value = 10 }", 20.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    spawn_with(std::string("default_motion = \"drive\" ; ") + c.limit);
    game::Entity::set_position(entity, 2, 0, 0);
    update(0.1f);
    const Vector3 v = inst(motion)->_motion.velocity();
    ASSERT_EQ(inst(motion)->_motion_type, rc_KeyframedMotionDesc::motionPhysics);
    ASSERT_EQ(inst(motion)->_motion.node_count(), 2u);
    EXPECT_NEAR(v.x, c.speed, 1e-3f);
    EXPECT_NEAR(v.y, 0.0f, 1e-5f);
  }
  // advance cuts 0.2 s into steps of at most 1/15 s: the move is taken by the first, so the last one
  // sees none. A single step of 0.05 s takes it whole.
  spawn_with("default_motion = \"drive\"");
  game::Entity::set_position(entity, 2, 0, 0);
  KFM::advance(motion, 0.2f);
  EXPECT_NEAR(inst(motion)->_motion.velocity().x, 0.0f, 1e-5f);
  game::Entity::set_position(entity, 4, 0, 0);
  KFM::advance(motion, 0.05f);
  EXPECT_NEAR(inst(motion)->_motion.velocity().x, 40.0f, 1e-2f);
}

TEST_F(KeyframedMotionParts, ALateTargetStartsTheDefaultMotionAtTheNextStepWithOneSource)
{
  support::CaptureLog log;
  // The motion part comes first, so the mesh is not there at its construction.
  entity = spawn(R"(part { type = "KeyframedMotion" ; id = "move" ; target = "body" ; default_motion = "bend" }
                    part { type = "SkeletalMesh" ; id = "body" ; rc_name = "vp.bar-mesh" })");
  motion = part(entity, "move");
  body = part(entity, "body");
  EXPECT_EQ(inst(motion)->_hierarchy, nullptr);
  EXPECT_EQ(mixer()->source_count(), 0u);
  for (int i = 0; i < 5; ++i) update(0.1f);
  EXPECT_NE(inst(motion)->_hierarchy, nullptr);
  EXPECT_EQ(mixer()->source_count(), 1u);
  EXPECT_STREQ(inst(motion)->_motion_name.c_str(), "bend");
  // The construction's one look for the id, and no message from the retries.
  EXPECT_EQ(log.count(LogLevel::Error), 1u) << log.text();
  EXPECT_EQ(log.count("has no part with id \"body\""), 1u);
  EXPECT_EQ(log.count("waiting for it"), 1u);

  // A target mesh without a skeleton: the part waits, says so once, and registers once.
  log.clear();
  spawn_with("default_motion = \"bend\"");
  Handle bare_entity = spawn(R"(part { type = "SkeletalMesh" ; id = "body" }
                                part { type = "KeyframedMotion" ; id = "move" ; target = "body" ; default_motion = "bend" })");
  Handle bare = part(bare_entity, "move");
  for (int i = 0; i < 20; ++i) update(0.1f);
  EXPECT_EQ(game::query_part<ani2::MotionMixer>(part(bare_entity, "body"), Request::GetSkeletalMotionArray)->source_count(), 1u);
  EXPECT_EQ(inst(bare)->_hierarchy, nullptr);
  EXPECT_EQ(log.count("has no skeleton yet"), 1u);
  EXPECT_EQ(log.count(LogLevel::Error), 0u);
}

TEST_F(KeyframedMotionParts, TheMeshBlendsItsOtherSourceOnceTheMotionPartIsGone)
{
  spawn_with("default_motion = \"bend\"");
  // A second source, a tilt of its own, on the same mixer.
  ani2::Motion other;
  other.start(skeleton());
  ASSERT_NE(other.add_animation("kfm.tilt", true, 1.0f), nullptr);
  const int32_t other_i = mixer()->add_source(ani2::blendOverride, &other);
  ASSERT_EQ(other_i, 1);
  ASSERT_TRUE(game::Entity::remove_part(entity, motion));
  game::Entity::update(0.0f);
  EXPECT_EQ(mixer()->source(0).motion, nullptr);
  other.update(0.1f, {}, nullptr);
  mixer()->set_weight(uint32_t(other_i), 1.0f);
  EXPECT_NEAR(upper_angle(), KfmPi / 3, 1e-3f) << "the mix no longer waits for the removed source";

  // The entry is reused clean: the new part takes the free slot, not a seventeenth.
  spawn_with("default_motion = \"tilt\"");
  EXPECT_EQ(inst(motion)->_source_i, 0);
  EXPECT_EQ(mixer()->source_count(), 1u);
  EXPECT_EQ(inst(motion)->_motion_desc, KFM::find_desc("tilt"));
  other.reset();
}

TEST_F(KeyframedMotionParts, ThePartDropsATargetThatIsGone)
{
  spawn_with("default_motion = \"bend\"");
  update(0.1f);
  ASSERT_TRUE(game::Entity::remove_part(entity, body));
  game::Entity::update(0.0f);
  support::CaptureLog log;
  update(0.1f);
  update(0.1f);
  EXPECT_EQ(inst(motion)->_mixer, nullptr);
  EXPECT_EQ(inst(motion)->_hierarchy, nullptr);
  EXPECT_TRUE(KFM::is_finished(motion));
  EXPECT_EQ(log.count(LogLevel::Error), 0u) << log.text();
}

TEST_F(KeyframedMotionParts, TheBarAtHalfPhaseShowsItsUpperHalfWhereTheClipPutsIt)
{
  camera.set_position(Vector3{0, 1, -5});
  spawn_with("default_motion = \"bend\"");
  gpu::test::Image img = draw();
  EXPECT_TRUE(pixels(img, {at({0, 1.6f, 0}, vparts::White), at({-0.7f, 1.0f, 0}, vparts::Black)}, "Kfm.rest"));
  update(1.0f);
  // 45 degrees about z at the joint (0, 1, 0): the upper half leans to -x.
  const float c = std::cos(KfmPi / 4), s = std::sin(KfmPi / 4);
  img = draw();
  EXPECT_TRUE(pixels(img, {at({-s * 0.7f, 1 + c * 0.7f, 0}, vparts::White), at({0, 1.7f, 0}, vparts::Black),
                           at({0, 0.5f, 0}, vparts::White)},
                     "Kfm.half"));
}
