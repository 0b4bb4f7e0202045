/*
 * Animation records are built in memory with the pack writers, loaded back through Clip, and
 * compared with the numbers they were built from. The fixture test takes the long way: two records
 * go into a package, the resource cache loads it, and the clips are reached by name and handle.
 * The ClipRecord tests hand a single record straight to Clip::load and register nothing. Both ways
 * start from a pack::Animation2 description, whose override fields can write counts and strides
 * that disagree with the data. Where a test depends on log text, a CaptureLog has to be alive
 * while the call runs.
 */
#include "animation/ani_Clip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/core_HandleTable.h"
#include "Core/core_Matrix.h"
#include "Core/io_MemStream.h"
#include "resources/rc_ResourceCache.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_Record.h"
#include "tools/pack/pack_Animation2.h"
#include "tools/pack/pack_PackageWriter.h"

namespace {

using ani2::Channel;
using ani2::ChannelSet;
using ani2::Clip;
using support::CaptureLog;

// Two keys of equal value give the channel a length while its value stands still. The key at t_end
// is what a clip's duration is later measured from.
pack::AnimationChannel float1_const(float v, float t_end = 1.0f)
{
  pack::AnimationChannel c;
  c.keys = {{3, 0.0f, {v, 0, 0, 0}, 0}, {3, t_end, {v, 0, 0, 0}, 0}};
  return c;
}

// A layout-1 node whose first `count` channels hold x, y, z, a, b, c as constants.
pack::Animation2::Node angles_node(uint32_t name_index, std::vector<float> values, float t_end = 1.0f)
{
  pack::Animation2::Node n;
  n.name_index = name_index;
  n.set.names = {"x", "y", "z", "a", "b", "c"};
  // The values set the number of channels, so {1, 2, 3} fills x, y and z and leaves a, b and c as
  // names without a channel. Each channel refers to its name by index, so there must be no more
  // than six values.
  for (uint32_t i = 0; i < values.size(); ++i) n.set.channels.push_back({float1_const(values[i], t_end), i});
  return n;
}

std::vector<uint8_t> record(const std::string& payload, uint8_t version = Clip::Version)
{
  return support::record_vector(nullptr, version, payload);
}

bool load(Clip& c, const std::vector<uint8_t>& bytes, uint32_t order = io::LittleEndian)
{
  InMemStream s(bytes.data(), uint32_t(bytes.size()));
  // The order has to be set before the load, since it is the state in which Clip::load finds the
  // stream.
  s.set_byte_order(order);
  return c.load(s);
}

// Samples a node at time t into position and rotation.
void sample(const Clip& clip, uint32_t node, float t, Vector3* p, Quaternion* q)
{
  // The play state is new on each call and begin prepares it before advance moves it, so t counts
  // from the start of the clip whatever was sampled before.
  ChannelSet::State st;
  clip.node(node).begin(&st);
  clip.node(node).advance(t, &st);
  *p = Clip::eval_position(clip.node(node), st, clip.channel_layout());
  *q = Clip::eval_rotation(clip.node(node), st, clip.channel_layout());
}

// Clip is registered before the package is loaded and unregistered after each test, so no pool or
// clip is carried from one test to the next.
class ClipPackage : public ::testing::Test {
protected:
  void SetUp() override { Clip::register_class(); }
  void TearDown() override { Clip::unregister_class(); }
};

TEST_F(ClipPackage, LayoutsEvaluatedFromAPackage)
{
  const float pi = 3.14159265f;
  pack::Animation2 turn;
  turn.names = {"hip", "arm", "Spine"};
  // The last three values are angles, so a = pi / 2 is the quarter turn that the matrix check
  // below expects.
  turn.nodes.push_back(angles_node(0, {1, 2, 3, pi / 2, 0, 0}));
  turn.nodes.push_back(angles_node(1, {4, 5, 6}, 2.5f));
  turn.nodes.push_back(angles_node(7, {})); // a name index past the table
  turn.motive_node = 0;
  turn.motive_offset[1] = 1.5f;

  pack::Animation2 quat;
  // Layout 2 keeps a whole position and a whole rotation in one channel each, where layout 1
  // spreads them over single floats.
  quat.channel_layout = 2;
  quat.names = {"root"};
  pack::Animation2::Node n;
  n.set.names = {"pos", "rot"};
  pack::AnimationChannel pos;
  pos.data_type = 3;
  pos.keys = {{3, 0, {0, 0, 0, 0}, 0}, {3, 2, {2, 4, 6, 0}, 0}};
  pack::AnimationChannel rot;
  rot.data_type = 4;
  rot.interp_type = 2;
  // The second key is a quarter turn about y, written with its half angle pi / 4. Halfway there
  // the turn is 45 degrees, with half angle pi / 8.
  rot.keys = {{77, 0, {0, 0, 0, 1}, 0}, {77, 2, {0, std::sin(pi / 4), 0, std::cos(pi / 4)}, 0}};
  n.set.channels = {{pos, 0}, {rot, 1}};
  quat.nodes.push_back(n);

  pack::PackageWriter w;
  w.add(Clip::ClassName, "turn", pack::write_Animation2(turn), pack::Animation2Version);
  w.add(Clip::ClassName, "quat", pack::write_Animation2(quat), pack::Animation2Version, 4);
  std::vector<uint8_t> bytes = w.bytes();
  InMemStream s(bytes.data(), uint32_t(bytes.size()));
  ASSERT_TRUE(ResourceCache::instance().load_package_stream(s, "Clips"));

  // A handle of 0 means that no clip has the name, which is also what the lookup gives after the
  // clip is destroyed below.
  uint32_t h = Clip::find_handle("turn");
  ASSERT_NE(h, 0u);
  Clip* clip = static_cast<Clip*>(HandleTable::global().get(h));
  ASSERT_NE(clip, nullptr);
  ASSERT_EQ(clip->node_count(), 3u);
  EXPECT_EQ(clip->find_node("Spine"), -1) << "node 2's name index is past the table, so it has no name";
  EXPECT_EQ(clip->find_node("hip"), 0);
  EXPECT_EQ(clip->find_node("arm"), 1);
  // Names match by exact case. An empty or null name gives -1 and does not match node 2, which has
  // no name.
  EXPECT_EQ(clip->find_node("Hip"), -1);
  EXPECT_EQ(clip->find_node(""), -1);
  EXPECT_EQ(clip->find_node(nullptr), -1);
  EXPECT_EQ(clip->node_name(2), nullptr);
  // The longest channel decides: node 0 ends at 1 and node 1 at 2.5.
  EXPECT_FLOAT_EQ(clip->get_duration(), 2.5f);

  Vector3 p;
  Quaternion q;
  sample(*clip, 0, 0.5f, &p, &q);
  EXPECT_EQ(p.x, 1.0f);
  EXPECT_EQ(p.y, 2.0f);
  EXPECT_EQ(p.z, 3.0f);
  // A quarter turn about y maps x to -z and z to x.
  Matrix3 m;
  Quaternion::to_matrix33(q, &m);
  // Read as three rows, this gives x' = z, y' = y and z' = -x.
  const float want[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(m.m[i], want[i], 1e-5f) << i;
  // q and -q are the same rotation, so only the size of the component is checked, not its sign.
  EXPECT_NEAR(std::fabs(q.y), std::sin(pi / 4), 1e-5f);

  sample(*clip, 1, 0.5f, &p, &q);
  EXPECT_EQ(p.x, 4.0f);
  EXPECT_EQ(p.z, 6.0f);
  EXPECT_NEAR(q.x, 0.0f, 1e-6f);
  EXPECT_NEAR(q.y, 0.0f, 1e-6f);
  EXPECT_NEAR(q.z, 0.0f, 1e-6f);
  EXPECT_NEAR(std::fabs(q.w), 1.0f, 1e-6f) << "three channels keep the identity rotation";

  Clip* qc = static_cast<Clip*>(HandleTable::global().get(Clip::find_handle("quat")));
  ASSERT_NE(qc, nullptr);
  // Time 1 lies midway between the keys at 0 and 2, so the position is half of {2, 4, 6}.
  sample(*qc, 0, 1.0f, &p, &q);
  EXPECT_FLOAT_EQ(p.x, 1.0f);
  EXPECT_FLOAT_EQ(p.y, 2.0f);
  EXPECT_FLOAT_EQ(p.z, 3.0f);
  EXPECT_NEAR(q.y, std::sin(pi / 8), 1e-5f);
  EXPECT_NEAR(q.w, std::cos(pi / 8), 1e-5f);

  // The clip pointer must not be used after this call; only the name and the saved handle are
  // looked up again.
  Clip::pool()->destroy_resource(clip->id());
  EXPECT_EQ(Clip::find_handle("turn"), 0u);
  EXPECT_EQ(HandleTable::global().get(h), nullptr) << "a handle kept past its clip resolves to null";
}

// Verbosity 0 prints one line per node with key counts, verbosity 1 prints each key. The duration
// comes from "hip" alone: "leg" is built with an end of 0.5 but has no values, so it has no
// channel to carry it.
TEST(ClipRecord, DumpsBothVerbosities)
{
  pack::Animation2 src;
  src.names = {"hip", "leg"};
  src.nodes.push_back(angles_node(0, {1, 2}));
  src.nodes.push_back(angles_node(1, {}, 0.5f));
  src.motive_node = 0;
  src.motive_offset[0] = 0.25f;
  src.motive_offset[2] = -1.0f;
  Clip clip("walk");
  ASSERT_TRUE(load(clip, record(pack::write_Animation2(src))));
  {
    // Each dump gets a capture in its own block, so the compared text holds that dump and nothing
    // from the other.
    CaptureLog log;
    clip.dump(0);
    EXPECT_EQ(log.text(), "walk:\n"
                          "  duration    : 1.0000s\n"
                          "  motive-node : \"hip\" offset= {0.2500 0.0000 -1.0000}\n"
                          "node [00] \"hip\"  channels:  \"x\" (2 keys)  \"y\" (2 keys)  \n"
                          "node [01] \"leg\"  channels:  \n");
  }
  {
    CaptureLog log;
    clip.dump(1);
    EXPECT_EQ(log.text(), "walk:\n"
                          "  duration    : 1.0000s\n"
                          "  motive-node : \"hip\" offset= {0.2500 0.0000 -1.0000}\n"
                          "  node [00] \"hip\":\n"
                          "  channel [00] \"x\"\n"
                          "    keys (2) :\n"
                          "      [00] Linear\n"
                          "          time       : 0.00\n"
                          "          value      : 1.00\n"
                          "      [01] Linear\n"
                          "          time       : 1.00\n"
                          "          value      : 1.00\n"
                          "  channel [01] \"y\"\n"
                          "    keys (2) :\n"
                          "      [00] Linear\n"
                          "          time       : 0.00\n"
                          "          value      : 2.00\n"
                          "      [01] Linear\n"
                          "          time       : 1.00\n"
                          "          value      : 2.00\n"
                          "  node [01] \"leg\":\n");
  }

  // A default description has no nodes and no motive node, which must load as a valid clip of
  // length 0.
  Clip empty("still");
  ASSERT_TRUE(load(empty, record(pack::write_Animation2({}))));
  CaptureLog log;
  empty.dump(0);
  EXPECT_EQ(log.text(), "still:\n  duration    : 0.0000s\n  motive-node : NONE\n");
}

TEST(ClipRecord, LittleEndianWhateverTheStreamSays)
{
  pack::Animation2 src;
  src.names = {"hip"};
  src.nodes.push_back(angles_node(0, {7}));
  src.motive_node = 0;
  Clip clip("be");
  // The bytes are the same as in the other tests and only the stream's order differs. If the
  // loader kept that order, the counts and the 7.0 would be read with their bytes swapped.
  ASSERT_TRUE(load(clip, record(pack::write_Animation2(src)), io::BigEndian));
  ASSERT_EQ(clip.node_count(), 1u);
  EXPECT_EQ(clip.motive_node(), 0);
  ASSERT_EQ(clip.node(0).channel_count(), 1u);
  EXPECT_EQ(clip.node(0).channel(0).key(0)->val[0], 7.0f);
}

TEST(ClipRecord, RefusedRecords)
{
  pack::Animation2 src;
  src.names = {"hip", "leg"};
  src.nodes.push_back(angles_node(0, {1, 2, 3}));
  src.nodes.push_back(angles_node(1, {4}));
  const std::string payload = pack::write_Animation2(src);

  // The versions on either side of 7 are tried, so a newer record is refused just like an older
  // one.
  for (uint8_t v : {uint8_t(6), uint8_t(8)}) {
    CaptureLog log;
    Clip c("old");
    EXPECT_FALSE(load(c, record(payload, v)));
    EXPECT_TRUE(log.contains(LogLevel::Error, "ani2::Clip",
                             "version mismatch in \"old\": need 7, got " + std::to_string(v) +
                                 "; package must be rebuilt\n"));
  }

  // Every cut of the record is refused and leaves the clip empty.
  for (size_t cut = 0; cut < payload.size(); ++cut) {
    // The loop stops one byte short of the full payload, because the whole of it is a valid
    // record.
    CaptureLog log;
    Clip c("cut");
    ASSERT_FALSE(load(c, record(payload.substr(0, cut)))) << cut;
    EXPECT_EQ(c.node_count(), 0u) << cut;
  }

  pack::Animation2 lying = src;
  lying.node_count_override = 1000000;
  pack::Animation2 lying_set = src;
  // 0x40000000 times an element size divisible by 4 wraps to 0 in 32 bits, so a size check done in
  // that width would let this count through.
  lying_set.nodes[1].set.channel_count_override = 0x40000000;
  pack::Animation2 bad_channel = src;
  bad_channel.nodes[0].set.channels[1].channel.stride_override = 8;
  for (const pack::Animation2* bad : {&lying, &lying_set, &bad_channel}) {
    CaptureLog log;
    Clip c("liar");
    EXPECT_FALSE(load(c, record(pack::write_Animation2(*bad))));
    EXPECT_EQ(c.node_count(), 0u);
    EXPECT_TRUE(log.contains(LogLevel::Error, "ani2::Clip", "refused")) << log.text();
  }

  // A wrong set magic refuses the record instead of reading the set's bytes as the next fields.
  std::string wrong = payload;
  // The search stops at the first set, so it is node 0's magic that loses its last letter.
  size_t at = wrong.find("A2CS");
  ASSERT_NE(at, std::string::npos);
  wrong[at + 3] = 'X';
  Clip c("magic");
  CaptureLog log;
  EXPECT_FALSE(load(c, record(wrong)));
}

} // namespace
