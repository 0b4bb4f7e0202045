// Descriptions read into, and written from, the live state of every effect kind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "Core/da_Attribute.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/io_MemStream.h"
#include "Effect/ps_KindState.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_TempDir.h"
#include "visual3d/v3_NullNode3D.h"

namespace {

// Every node any kind reads, none of its values a default; each kind takes the nodes it has.
const char* const DescAllNodes = R"(
particle_system {
  host_space = true; max_particle_count = 300; autokill_old_particles = false; overbright = x2;
  particle_orientation = Velocity; particle_offset = 0.25; sorted_particles = true; keep_particle_order = true;
  disable_depth_test = true; particle_lighting = true;
  material { material_uid = "fx_mat"; preset_uid = "glow"; prop { uid = "tint"; value = "1 0.5 0" } }
  texture { image = "fx.spark"; blending = Additive }
  animation { enabled = true; frame_rate = 12; image_layout { col_count = 8; row_count = 2 } }
  particle_illumination { enabled = true; base = 0.5; scale = 2 }
  point_emitter { rate = 40; burst_count = 3; random_rotation = true; initial_particle_color = #4080FF80;
    particle_life_time { min = 1; max = 3 } particle_size { x = 0.5; y = 2 }
    initial_particle_acceleration { y = -9.5 } initial_particle_offset { x = 1; z = -2 } }
  omni_emitter { rate = 60; particle_size_deviation = 0.5; particle_min_velocity = 2; particle_max_velocity = 4;
    particle_offset = 1.5 }
  cone_emitter { rate = 25; single_shot = true; burst_count = 6; particle_min_velocity = 1; particle_max_velocity = 3;
    particle_offset = 0.5; cone { angle = 12; direction { x = 1; z = 0 } } }
  area_emitter { rate = 80; random_image_frame = true; area { width = 6; height = 3 }
    initial_velocity { min_value = 1; max_value = 2; angle = 10 } }
  alpha_envelope_3pt { duration = 4; fadeout_duration = 1; initial_value = 0.25; peak_value = 0.75; final_value = 0.1 }
  alpha_envelope_4pt { duration = 3; fadein_duration = 0.25; fadeout_duration = 1; initial_value = 0.1; peak_value = 0.9; final_value = 0.2 }
  color_envelope_3pt { duration = 3; fadeout_duration = 1; initial_color = #FF0000FF; peak_color = #00FF00FF; final_color = #0000FFFF }
  color_envelope_4pt { duration = 3; fadein_duration = 0.5; fadeout_duration = 0.75; initial_color = #302010FF;
    peak1_color = #605040FF; peak2_color = #908070FF; final_color = #C0B0A0FF }
  rotation_envelope_2pt { duration = 5; initial_value = 10; final_value = 270 }
  rotation_envelope_3pt { duration = 3; fadeout_duration = 1; initial_value = 0; peak_value = 90; final_value = 180 }
  scale_envelope_2pt { duration = 2.5; initial_value = 0.5; final_value = 3 }
  scale_x_envelope_2pt { duration = 1.5; initial_value = 2; final_value = 0.25 }
}
)";

// Returns void because ASSERT needs it, so the tree comes back by reference. A parse failure ends
// only this helper: the calling test goes on with whatever the tree holds.
void desc_parse(const std::string& text, DataTree& tree)
{
  DataParser parser;
  ASSERT_TRUE(parser.parse_memory(text.data(), uint32_t(text.size()), tree, DataParser::FormatText, "desc"))
      << parser.last_error();
}

// The tree's binary form as a string, so two trees can be compared with one EXPECT_EQ. The size is
// passed explicitly because the bytes may contain zeros.
std::string desc_bytes(const DataTree& tree)
{
  OutMemStream out;
  EXPECT_TRUE(tree.write_binary(out));
  return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

// The material choice, recorded.
template <class S>
class DescRecorded : public S {
public:
  explicit DescRecorded(Node3D* node) : S(node) {}
  // Counts the reads that got as far as choosing a material: a read without the root node must
  // leave it alone, a read of an empty root must raise it.
  int _material_calls = 0;
  int32_t _blending = 0;
  std::string _material_uid;

protected:
  // Replaces the state's own material step without calling it, so the tests need no real materials
  // or textures and can see exactly what the description asked for.
  void apply_material(const ps__SystemParam& p) override
  {
    ++_material_calls;
    _blending = p.texture.blending.value();
    _material_uid = p.material.material_uid.c_str();
  }
};

// The dump of everything a state holds, derived values included (effectors through their values at
// several ages).
template <class S>
std::string desc_live(S& s)
{
  // A capture of its own, so the returned text holds only what is printed below. Check a test's
  // own capture before calling this.
  support::CaptureLog log;
  ps__SystemParam::da_desc().dump(&s._params, 0);
  s._emitter.dump();
  ps__Emitter::da_desc().dump(&s._emitter._params, 0);
  // %a prints floats exactly in hexadecimal, so two states that differ in the last bit give
  // different text, where the six decimals of a dump could hide it.
  Log::printf("life %a rate %a color %a %a %a %a flags %u capacity %u fps %a anim %d\n", s._emitter._life_ratio,
              s._emitter._inv_rate, s._emitter._color.r, s._emitter._color.g, s._emitter._color.b, s._emitter._color.a,
              s._emitter._flags, s._memory.capacity(), s._anim_fps, int(s._anim_enabled));
  // Effectors are a tuple of different types, so a fold over the pack visits each in turn.
  // Sampling evaluate() covers their derived values without naming them.
  std::apply(
      [](const auto&... e) {
        (
            [&] {
              // The ages run from birth to 4.5, which is past the end of most envelopes in
              // DescAllNodes, so the rise, the fade and the held final value are all sampled.
              for (float age : {0.0f, 0.3f, 1.0f, 1.7f, 2.6f, 4.5f}) {
                const auto v = e.evaluate(age);
                // Colour envelopes return a value with channels, the others a plain number. Alpha
                // is not printed for colours.
                if constexpr (requires { v.r; }) Log::printf("%a %a %a\n", v.r, v.g, v.b);
                else Log::printf("%a\n", v);
              }
            }(),
            ...);
      },
      s._effectors);
  return log.text();
}

} // namespace

// Runs the tests below once for each effect kind in DescKinds. The node outlives the states, which
// are locals of the test bodies.
template <class S>
class KindDescriptions : public ::testing::Test {
protected:
  void SetUp() override
  {
    // The particle pool is shared by the whole process, so it is set up here just when nothing has
    // done so yet. A state needs it to allocate its block.
    if (!ps::particle_mem()) ps::set_mem_size(1u << 20);
  }
  NullNode3D node;
};

using DescKinds = ::testing::Types<ps::AirState, ps::DustRingState, ps::EnergyState, ps::GlowState, ps::HitState,
                                   ps::JetState, ps::ProximityState, ps::SmokeState>;
TYPED_TEST_SUITE(KindDescriptions, DescKinds);

// Reads a full description into one state, writes it out, reads that into a second state and
// compares both the live values and the bytes of a second writing. A member missing from either
// the reader or the writer shows up as a difference, since the source uses values that are not
// defaults.
TYPED_TEST(KindDescriptions, AWrittenTreeReadsBackToTheSameLiveState)
{
  DescRecorded<TypeParam> a(&this->node), b(&this->node);
  DataTree source;
  desc_parse(DescAllNodes, source);
  // Placed after the parse and before the read, so that it counts asserts raised while the
  // description is read.
  support::AssertProbe asserts;
  a.read_description(source);
  EXPECT_EQ(asserts.count(), 0u); // every value of the right type
  // Among the emitter nodes in DescAllNodes, only point_emitter sets a colour, and its name is the
  // one that starts with 'p'. The other kinds must therefore still have the default white,
  // 0xFFFFFFFF.
  EXPECT_EQ(a._emitter._params.initial_particle_color == 0xFFFFFFFFu, TypeParam::EmitterType::NodeName[0] != 'p');
  EXPECT_EQ(a._material_calls, 1);
  EXPECT_EQ(a._material_uid, "fx_mat");
  EXPECT_TRUE(a._emitter.host_space());
  EXPECT_EQ(a._memory.capacity(), 300u);
  // Reading fills the description and the working copy the emitter runs on. 100 is the default
  // rate, so the next check proves that the kind's own node was found: cone_emitter, for example,
  // gives 25.
  EXPECT_EQ(a._emitter._params.rate, a._emitter._desc.rate);
  EXPECT_NE(a._emitter._params.rate, 100.0f);

  DataTree written;
  written.create_root();
  written.add_node(uint32_t(written.root()), "stale"); // writing empties the tree first
  a.write_description(&written);
  EXPECT_EQ(written.get_node("/stale"), nullptr);
  b.read_description(written);
  EXPECT_EQ(desc_live(b), desc_live(a));
  DataTree again;
  // Writing must be stable: a tree written from a state that was itself read from a written tree
  // comes out byte for byte the same.
  b.write_description(&again);
  EXPECT_EQ(desc_bytes(again), desc_bytes(written));

  // The emitter node holds the common members twice; the first of a name is read into both copies.
  DataNode* emitter = written.get_node((std::string("/particle_system/") + TypeParam::EmitterType::NodeName).c_str());
  ASSERT_NE(emitter, nullptr);
  Array<da::Attribute*> rates(&mem::tmp_mem());
  ASSERT_EQ(emitter->find_attributes("rate", &rates), 2u);
  // Makes the two copies of the rate disagree. If either _desc or _params were read from the
  // second attribute, it would come out as 999.
  rates[1]->set_number(999.0f);
  DescRecorded<TypeParam> c(&this->node);
  c.read_description(written);
  EXPECT_EQ(c._emitter._desc.rate, a._emitter._desc.rate);
  EXPECT_EQ(c._emitter._params.rate, a._emitter._desc.rate);
}

// A tree without particle_system must be refused before anything is touched: values, material and
// particle block all stay as they were.
TYPED_TEST(KindDescriptions, WithoutTheRootNodeNothingChanges)
{
  DescRecorded<TypeParam> s(&this->node);
  DataTree source;
  desc_parse(DescAllNodes, source);
  s.read_description(source);
  // Gives the state a block, so that the last check can tell whether the refused read released it.
  ASSERT_TRUE(s._memory.allocate());
  const std::string before = desc_live(s);
  DataTree other;
  desc_parse("something_else { rate = 1 }", other);
  // Started after the parse, so the error found below comes from the read.
  support::CaptureLog log;
  s.read_description(other);
  EXPECT_TRUE(log.contains(LogLevel::Error, "DataTree", "has no childs named \"particle_system\""));
  EXPECT_EQ(desc_live(s), before);
  EXPECT_EQ(s._material_calls, 1);
  EXPECT_TRUE(s._memory.has_block());
}

// With the root there but nothing in it, the read goes through and falls back to defaults. The
// exception is the emitter's working copy, which is not refreshed when the emitter node is
// missing.
TYPED_TEST(KindDescriptions, AnEmptyRootGivesTheDefaultsAndKeepsTheWorkingCopy)
{
  DescRecorded<TypeParam> s(&this->node), fresh(&this->node);
  DataTree source;
  desc_parse(DescAllNodes, source);
  s.read_description(source);
  // The rate from DescAllNodes, kept to show that it survives in _params while _desc goes back to
  // 100.
  const float rate = s._emitter._params.rate;
  DataTree empty;
  desc_parse("particle_system { }", empty);
  support::CaptureLog log;
  s.read_description(empty);
  // The missing emitter node is logged as an error, yet the rest of the read carries on.
  EXPECT_TRUE(log.contains(LogLevel::Error, "DataTree", std::string("\"") + TypeParam::EmitterType::NodeName + "\""));
  // The material is chosen again even without a material node, this time with an empty uid.
  EXPECT_EQ(s._material_calls, 2);
  EXPECT_EQ(s._material_uid, "");
  EXPECT_EQ(s._blending, 2); // the built-in material's "alpha" preset
  EXPECT_FALSE(s._emitter.host_space());
  EXPECT_EQ(s._memory.capacity(), 1024u);
  // The working copy keeps what it had; the description and every effector are back at their defaults.
  EXPECT_EQ(s._emitter._params.rate, rate);
  EXPECT_EQ(s._emitter._desc.rate, 100.0f);
  // Everything but the working copy now matches a state that never read anything.
  s._emitter._params = fresh._emitter._params;
  // Copying _params leaves the values computed from it, such as the life ratio, as they were. Both
  // states derive them again, so the comparison does not depend on which of them has read a
  // description.
  s._emitter.derive_common();
  fresh._emitter.derive_common();
  // The animation rate is lined up by hand too, as a read that gives no frame rate is not held to
  // resetting it.
  s._anim_fps = fresh._anim_fps;
  EXPECT_EQ(desc_live(s), desc_live(fresh));
}

// The conversion to radians applies to the values in use, while _desc keeps degrees, because that
// is what gets written. One degree is 0.017453289 radians.
TEST(KindDescription, RotationsAreDegreesInTheDescriptionAndRadiansInUse)
{
  NullNode3D node;
  DescRecorded<ps::DustRingState> s(&node);
  DataTree empty;
  desc_parse("particle_system { }", empty);
  s.read_description(empty);
  const auto& rot = s.effector<1>();
  // The defaults 1, 1 and 0 taken as degrees.
  EXPECT_FLOAT_EQ(rot.evaluate(0.0f), 0.017453289f);
  EXPECT_FLOAT_EQ(rot.evaluate(1.5f), 0.017453289f);
  EXPECT_EQ(rot.evaluate(2.0f), 0.0f);

  DataTree peak;
  desc_parse("particle_system { rotation_envelope_3pt { peak_value = 90 } }", peak);
  s.read_description(peak);
  // At age 1.5 the envelope is at its peak: 90 degrees, or 1.5708 radians. _desc must still say
  // 90.
  EXPECT_NEAR(s.effector<1>().evaluate(1.5f), 1.5708f, 1e-4f);
  EXPECT_EQ(s.effector<1>()._desc.peak_value, 90.0f);
  DataTree written;
  s.write_description(&written);
  const da::Attribute* a = written.get_attribute("/particle_system/rotation_envelope_3pt/peak_value");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->get_number(), 90.0f);
  // Read again, written again: the angle does not shrink by another factor.
  s.read_description(written);
  // If the written value were the radians, reading it as degrees would give 1.5708 * 0.017453,
  // about 0.0274.
  EXPECT_NEAR(s.effector<1>().evaluate(1.5f), 1.5708f, 1e-4f);
}

// A negative frame rate means "leave the rate alone", but enabled is still applied. One state
// serves all the cases, so their order matters: each starts from the rate the one before it left.
TEST(KindDescription, ANegativeFrameRateLeavesTheAnimationRate)
{
  NullNode3D node;
  ps::SmokeState s(&node);
  struct Case {
    const char* animation;
    bool enabled;
    float fps;
  };
  // The first case sets 24, and -1 and -0.5 keep it. 0 is a real rate and replaces it. The last
  // value is so close to zero that it is not taken as negative and is stored as given.
  const Case cases[] = {{"enabled = true; frame_rate = 24", true, 24}, {"enabled = false; frame_rate = -1", false, 24},
                        {"enabled = true; frame_rate = -0.5", true, 24}, {"frame_rate = 0", false, 0},
                        {"enabled = true; frame_rate = -0.0000005", true, -0.0000005f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.animation);
    DataTree tree;
    desc_parse(std::string("particle_system { animation { ") + c.animation + " } }", tree);
    s.read_description(tree);
    // The fourth case leaves enabled out after a case that set it, so it must fall back to false
    // and not linger.
    EXPECT_EQ(s._anim_enabled, c.enabled);
    EXPECT_EQ(s._anim_fps, c.fps);
  }
}

// Reading the same state twice: a value the second description omits keeps its earlier setting in
// alpha and scale envelopes, but returns to the default in rotation envelopes.
TEST(KindDescription, EffectorsKeepWhatAReloadLeavesOutExceptRotations)
{
  NullNode3D node;
  ps::SmokeState smoke(&node);
  // In a SmokeState these nodes are effectors 0, 1 and 2, in this order.
  const std::string full = "particle_system { alpha_envelope_4pt { duration = 3; final_value = 0.3 }"
                           " scale_envelope_2pt { final_value = 4 } rotation_envelope_2pt { final_value = 90 } }";
  DataTree tree;
  desc_parse(full, tree);
  smoke.read_description(tree);
  EXPECT_EQ(smoke.effector<0>()._desc.final_value, 0.3f);
  // Age 10 is past the end of the envelope, where it holds its final value: 90 degrees in radians.
  EXPECT_NEAR(smoke.effector<2>().evaluate(10.0f), 1.5708f, 1e-4f);

  DataTree reload;
  desc_parse("particle_system { alpha_envelope_4pt { duration = 3 } scale_envelope_2pt { }"
             " rotation_envelope_2pt { duration = 2 } }",
             reload);
  // Each node is present but lacks final_value. The alpha and scale envelopes keep 0.3 and 4,
  // while the rotation drops from 90 to its default of 0.
  smoke.read_description(reload);
  EXPECT_EQ(smoke.effector<0>()._desc.final_value, 0.3f);
  EXPECT_EQ(smoke.effector<0>().evaluate(5.0f), 0.3f);
  EXPECT_EQ(smoke.effector<1>()._desc.final_value, 4.0f);
  EXPECT_EQ(smoke.effector<2>()._desc.final_value, 0.0f);
  EXPECT_EQ(smoke.effector<2>().evaluate(10.0f), 0.0f);

  // A pooled DustRing keeps the duration of its last preset while the node is there without it, and
  // takes the default when the node is missing.
  ps::DustRingState ring(&node);
  DataTree three, without, none;
  desc_parse("particle_system { alpha_envelope_4pt { duration = 3 } }", three);
  desc_parse("particle_system { alpha_envelope_4pt { peak_value = 0.5 } }", without);
  desc_parse("particle_system { }", none);
  // Three reads into one state, in this order: set the duration to 3, read a node that omits it,
  // then read a root with no such node.
  ring.read_description(three);
  ring.read_description(without);
  EXPECT_EQ(ring.effector<0>()._desc.duration, 3.0f);
  EXPECT_EQ(ring.effector<0>()._desc.peak_value, 0.5f);
  // A missing node resets the whole effector, so the peak of 0.5 goes back to 1 along with the
  // duration.
  ring.read_description(none);
  EXPECT_EQ(ring.effector<0>()._desc.duration, 2.0f);
  EXPECT_EQ(ring.effector<0>()._desc.peak_value, 1.0f);
}

TEST(KindDescription, TheParticleBudgetAndHostSpaceFollowTheDescription)
{
  // No fixture prepares the particle pool for a plain TEST, and allocate() below needs it
  // whichever tests ran before.
  ps::set_mem_size(1u << 20);
  NullNode3D node;
  ps::AirState air(&node);
  struct Case {
    const char* text;
    uint32_t capacity;
    bool host;
  };
  // A negative count becomes 0 instead of wrapping to a huge unsigned number, and a missing one
  // gives the default of 1024. The second case also shows that host_space goes back to false when
  // it is left out.
  const Case cases[] = {{"max_particle_count = 64; host_space = true", 64, true},
                        {"max_particle_count = -5", 0, false},
                        {"", 1024, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DataTree tree;
    desc_parse(std::string("particle_system { ") + c.text + " }", tree);
    air.read_description(tree);
    EXPECT_EQ(air._memory.capacity(), c.capacity);
    EXPECT_EQ(air._emitter.host_space(), c.host);
    EXPECT_TRUE(air._emitter._flags & ps::EmitterBase::FlagFirstEmission); // the other bits stay
  }
  // While particles live, a new budget waits for the next block.
  DataTree tree;
  // Nothing is allocated yet, so this capacity takes effect at once.
  desc_parse("particle_system { max_particle_count = 8 }", tree);
  air.read_description(tree);
  ASSERT_TRUE(air._memory.allocate());
  // One particle marked alive is enough to make the next read hold back its new capacity.
  air._memory.add()._alive = 1;
  desc_parse("particle_system { max_particle_count = 16 }", tree);
  air.read_description(tree);
  EXPECT_EQ(air._memory.capacity(), 8u);
  EXPECT_EQ(air._memory.pending_capacity(), 16u);
  // The live particle came through the reload.
  EXPECT_EQ(air.particle_count(), 1u);
}

// Compares the whole text, so it pins the order of members, the nesting and the defaults together.
// Changing a cone emitter default or adding a member means changing this list as well.
TEST(KindDescription, TheEmitterDumpListsTheCommonMembersFirst)
{
  NullNode3D node;
  ps::ConeEmitter e(&node);
  support::CaptureLog log;
  e.dump();
  EXPECT_EQ(log.text(), "rate = 100.000000\n"
                        "burst_count = 1.000000\n"
                        "single_shot = false\n"
                        "random_image_frame = false\n"
                        "random_rotation = false\n"
                        "particle_size_deviation = 0.000000\n"
                        "initial_particle_color = FFFFFFFF\n"
                        "particle_life_time :\n"
                        "  min = 2.000000\n"
                        "  max = 2.000000\n"
                        "particle_size :\n"
                        "  x = 1.000000\n"
                        "  y = 1.000000\n"
                        "initial_particle_acceleration :\n"
                        "  x = 0.000000\n"
                        "  y = 0.000000\n"
                        "  z = 0.000000\n"
                        "particle_min_velocity = 0.000000\n"
                        "particle_max_velocity = 10.000000\n"
                        "particle_offset = 0.000000\n"
                        "cone :\n"
                        "  angle = 30.000000\n"
                        "  direction :\n"
                        "    x = 0.000000\n"
                        "    y = 0.000000\n"
                        "    z = 1.000000\n");
}

// Goes through parse_file with two presets laid out as files on disk, with a comment line, nodes
// spread over lines and members left out, then checks values the states computed from them.
TEST(KindDescription, PresetFilesAreReadThroughTheDataParser)
{
  support::TempDir tmp;
  // The level preset omits peak_value, so the alpha check below relies on its default of 1.
  const std::string air = tmp.write("config/fx/Air--default.tc",
                                    "// level start\n"
                                    "particle_system\n{\n  max_particle_count = 200;\n"
                                    "  texture { image = \"fx.dust\"; blending = additive }\n"
                                    "  area_emitter { rate = 30; area { width = 40; height = 20 }\n"
                                    "    particle_life_time { min = 3; max = 5 } }\n"
                                    "  alpha_envelope_3pt { duration = 5; fadeout_duration = 2; initial_value = 0 }\n}\n");
  // The jet preset gives neither envelope a duration, so both run on their defaults.
  const std::string jet = tmp.write("config/fx/Jet--booster.tc",
                                    "particle_system {\n  cone_emitter { rate = 200; cone { angle = 5 }\n"
                                    "    particle_min_velocity = 8; particle_max_velocity = 12 }\n"
                                    "  color_envelope_4pt { initial_color = #FFFF00FF; final_color = #00000000 }\n"
                                    "  scale_x_envelope_2pt { initial_value = 1; final_value = 3 }\n}\n");
  NullNode3D node;
  DescRecorded<ps::AirState> a(&node);
  DescRecorded<ps::JetState> j(&node);
  DataTree ta, tj;
  DataParser parser;
  ASSERT_TRUE(parser.parse_file(air.c_str(), ta)) << parser.last_error();
  ASSERT_TRUE(parser.parse_file(jet.c_str(), tj)) << parser.last_error();
  a.read_description(ta);
  j.read_description(tj);
  EXPECT_EQ(a._memory.capacity(), 200u);
  EXPECT_EQ(a._blending, 4);
  EXPECT_STREQ(a._params.texture.image.c_str(), "fx.dust");
  EXPECT_EQ(a._emitter._width, 40.0f);
  // The life ratio is how far the longest life exceeds the shortest, as a share of the shortest: 5
  // / 3 - 1, about 0.667.
  EXPECT_FLOAT_EQ(a._emitter._life_ratio, 5.0f / 3.0f - 1.0f);
  // The fade-out takes the last 2 of 5 seconds, so alpha climbs from 0 to its peak of 1 over the
  // first 3. At age 2 it is two thirds of the way.
  EXPECT_NEAR(a.effector<0>().evaluate(2.0f), 2.0f / 3.0f, 1e-5f);
  // The emitter keeps the tangent of the cone angle, after turning its 5 degrees into radians.
  EXPECT_FLOAT_EQ(j._emitter._frame.tan, std::tan(5.0f * 0.017453289f));
  // The speed range is the maximum less the minimum velocity, 12 - 8.
  EXPECT_FLOAT_EQ(j._emitter._frame.speed_range, 4.0f);
  // At age 0 the colour is the initial one, #FFFF00FF, whose second byte is green at full
  // strength.
  EXPECT_NEAR(j.effector<0>().evaluate(0.0f).g, 1.0f, 1e-6f);
  // Halfway from 1 to 3 at age 1, which rests on a default duration of 2.
  EXPECT_NEAR(j.effector<1>().evaluate(1.0f), 2.0f, 1e-6f);
}
