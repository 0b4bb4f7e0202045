/*
 * Builds ani2::Channel objects through the key adders, from text and from packed chunks, and
 * compares what they evaluate to with formulas worked out here. A channel holds the keys, while
 * the caller's Channel::State holds the time, the current segment and the value, so begin must set
 * up a state before advance moves it. The first tests cover interpolation: TCB tangents,
 * quaternion blends, linear and step keys, and the behaviour outside the key range. The later ones
 * cover which keys and chunks are accepted, what a refusal leaves behind and logs, and the text
 * that dump prints.
 */
#include "animation/ani_Channel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/io_MemStream.h"
#include "tests/support/support_CaptureLog.h"
#include "tools/pack/pack_AnimationChannel.h"

namespace {

using ani2::Channel;
using Key = Channel::Key;
using support::CaptureLog;

// Value of the channel at time t, reached from the start in one step.
float float1_at(const Channel& c, float t)
{
  Channel::State st;
  c.begin(&st);
  // begin puts the state at the first key's time, so the step is a difference: reading at 1.5 a
  // channel that starts at 1 advances by 0.5.
  c.advance(t - st._time, &st);
  return st._value[0];
}

// Cubic Hermite curve between p1 at s = 0 and p2 at s = 1. The tangents m1 and m2 are per segment,
// not per second, so the caller has already scaled them by the span. At s = 0.5 the weights are
// 0.5 for both values, 0.125 for m1 and -0.125 for m2.
float hermite(float p1, float p2, float m1, float m2, float s)
{
  float h00 = 2 * s * s * s - 3 * s * s + 1, h10 = s * s * s - 2 * s * s + s;
  float h01 = -2 * s * s * s + 3 * s * s, h11 = s * s * s - s * s;
  return h00 * p1 + h10 * m1 + h01 * p2 + h11 * m2;
}

bool stream_channel(Channel& c, const std::string& bytes)
{
  // The length is passed explicitly because chunks contain zero bytes. The stream ends with this
  // call, so the channel may not depend on it afterwards.
  InMemStream s(bytes.data(), uint32_t(bytes.size()));
  return c.stream_in(s);
}

// False can mean a parse error, a missing "/channel" node or a refusal by load, so a test that
// cares about the reason must also look at the log.
bool load_text(Channel& c, const std::string& text, DataTree& tree)
{
  DataParser p;
  if (!p.parse_memory(text.data(), uint32_t(text.size()), tree, DataParser::FormatText, "channel.tcs")) return false;
  const DataNode* node = tree.get_node("/channel");
  return node && c.load(node);
}

// The tree is destroyed on return while the tests go on reading the channel, so they count on load
// keeping nothing that points into it.
bool load_text(Channel& c, const std::string& text)
{
  DataTree tree;
  return load_text(c, text, tree);
}

pack::AnimationChannel float4_chunk(uint32_t type, std::vector<std::array<float, 4>> values)
{
  pack::AnimationChannel pc;
  pc.data_type = 4;
  pc.interp_type = 2;
  // Key i gets time i, so with two keys the time is also the fraction s along the segment.
  for (size_t i = 0; i < values.size(); ++i) pc.keys.push_back({type, float(i), values[i], 0});
  return pc;
}

// Quaternion in x, y, z, w order. The axis must have unit length, or the result does not.
std::array<float, 4> axis_angle(float ax, float ay, float az, float angle)
{
  float s = std::sin(angle / 2);
  return {ax * s, ay * s, az * s, std::cos(angle / 2)};
}

TEST(ChannelTcb, ZeroParametersOnEvenKeysAreCatmullRom)
{
  const float p[4] = {1.0f, 3.0f, 2.0f, 5.0f};
  Channel c;
  c.init(Channel::dataFloat1, Channel::interpLinear);
  // Tangents need a neighbour on both sides for the plain formula, which is why four keys are
  // added and the segment between keys 1 and 2 is read.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(c.add_key_tcb(float(i), p[i], 0, 0, 0));
  for (float s : {0.1f, 0.25f, 0.5f, 0.8f}) {
    SCOPED_TRACE(s);
    // The middle segment: tangents (p[i+1] - p[i-1]) / 2.
    float cr = 0.5f * ((2 * p[1]) + (-p[0] + p[2]) * s + (2 * p[0] - 5 * p[1] + 4 * p[2] - p[3]) * s * s +
                       (-p[0] + 3 * p[1] - 3 * p[2] + p[3]) * s * s * s);
    // With these values the tangents are (2 - 1) / 2 = 0.5 and (5 - 3) / 2 = 1, and at s = 0.5
    // both the polynomial and the Hermite form give 2.4375.
    EXPECT_NEAR(float1_at(c, 1.0f + s), cr, 1e-5f);
  }
}

TEST(ChannelTcb, FullTensionFlattensBothTangents)
{
  Channel c;
  c.init(Channel::dataFloat1, Channel::interpLinear);
  const float p[4] = {0.0f, 2.0f, -1.0f, 4.0f};
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(c.add_key_tcb(float(i) * 2, p[i], 1, 0, 0));
  // Tension 1 makes the common factor 1 - T zero, so both tangents vanish whatever the neighbours
  // are. The keys are 2 s apart, so s maps to time 2 + 2s; at s = 0.5 the value is the plain
  // midpoint of 2 and -1, which is 0.5.
  for (float s : {0.2f, 0.5f, 0.9f}) EXPECT_NEAR(float1_at(c, 2.0f + 2 * s), hermite(p[1], p[2], 0, 0, s), 1e-5f) << s;
}

TEST(ChannelTcb, UnevenSpacingScalesTheTangentsByTheSpan)
{
  // Keys at 0, 1, 3, 7 with tension 0.5, continuity 0.25 and bias 0.4 on every key; the segment 1..3.
  const float t[4] = {0, 1, 3, 7}, p[4] = {2, 4, 1, 6};
  const float T = 0.5f, C = 0.25f, B = 0.4f;
  Channel c;
  c.init(Channel::dataFloat1, Channel::interpLinear);
  // The arguments after the value are tension, continuity and bias, in that order; a swap of the
  // last two would go unnoticed in tests that pass zeros.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(c.add_key_tcb(t[i], p[i], T, C, B));
  // Tangent leaving key 1: 0.875 * 2 + 0.225 * -3 = 1.075, times the span ratio 2/3, about 0.717.
  // With even spacing the ratio is 1/2, which is the half in the Catmull-Rom tangent.
  float m1 = ((1 + C) * (1 - T) * (1 + B) * (p[1] - p[0]) + (1 - T) * (1 - C) * (1 - B) * (p[2] - p[1])) *
             (t[2] - t[1]) / (t[2] - t[0]);
  // Tangent arriving at key 2. The signs of C trade places compared with m1, so a nonzero
  // continuity makes the curve enter and leave a key differently: 0.525 * -3 + 0.375 * 5 = 0.3,
  // times 2/6, gives 0.1.
  float m2 = ((1 - T) * (1 - C) * (1 + B) * (p[2] - p[1]) + (1 - T) * (1 + C) * (1 - B) * (p[3] - p[2])) *
             (t[2] - t[1]) / (t[3] - t[1]);
  for (float s : {0.3f, 0.6f}) EXPECT_NEAR(float1_at(c, 1 + 2 * s), hermite(p[1], p[2], m1, m2, s), 1e-5f) << s;
  // The first segment has no key before it, the last none after it.
  float f1 = (1 - T) * (1 - C) * (1 - B) * (p[1] - p[0]);
  // At an end key the term for the missing neighbour drops out and no span ratio applies, so f1 is
  // 0.225 * 2 = 0.45. Key 1 has both neighbours and keeps the full form, here with the ratio of
  // the first span, 1/3: (1.05 - 1.125) / 3 = -0.025.
  float f2 = ((1 - T) * (1 - C) * (1 + B) * (p[1] - p[0]) + (1 - T) * (1 + C) * (1 - B) * (p[2] - p[1])) *
             (t[1] - t[0]) / (t[2] - t[0]);
  EXPECT_NEAR(float1_at(c, 0.5f), hermite(p[0], p[1], f1, f2, 0.5f), 1e-5f);
  float l1 = ((1 + C) * (1 - T) * (1 + B) * (p[2] - p[1]) + (1 - T) * (1 - C) * (1 - B) * (p[3] - p[2])) *
             (t[3] - t[2]) / (t[3] - t[1]);
  // The last key mirrors the first: a single difference and no span ratio, 0.525 * 5 = 2.625.
  float l2 = (1 - T) * (1 - C) * (1 + B) * (p[3] - p[2]);
  // Time 5 is half-way between the keys at 3 and 7, hence s = 0.5.
  EXPECT_NEAR(float1_at(c, 5.0f), hermite(p[2], p[3], l1, l2, 0.5f), 1e-5f);
}

TEST(ChannelTcb, ChunkSegmentsGiveTheValuesOfKeysEvaluatedAfresh)
{
  // Mixed TCB, spline and linear keys at uneven times. A chunk's channel reads the tangents it made with
  // the keys; the same chunk with one more key added (which drops what was made) works them out at
  // every step. Both agree to the bit on every segment the added key does not reach.
  pack::AnimationChannel pc;
  pc.data_type = 1;
  const uint32_t types[] = {0, 0, 1, 3, 0, 1, 1, 0, 3, 0};
  // The times 0.3i + 0.05i² rise with growing gaps (0, 0.35, 0.8, 1.35, ...), so the order rule is
  // met and no two spans are alike.
  for (uint32_t i = 0; i < 10; ++i)
    pc.keys.push_back({types[i], 0.3f * float(i) + 0.05f * float(i * i), {std::sin(float(i)), 0.3f, -0.2f, 0.6f}, 0});
  const std::string bytes = pack::write_AnimationChannel(pc);
  Channel made, afresh;
  ASSERT_TRUE(stream_channel(made, bytes));
  ASSERT_TRUE(stream_channel(afresh, bytes));
  // The key at 100 s lies far beyond the compared range; it is there to make this channel work out
  // its tangents during evaluation.
  ASSERT_TRUE(afresh.add_key_float1(100.0f, 1.0f));
  Channel::State a, b;
  made.begin(&a);
  afresh.begin(&b);
  // The added key becomes a neighbour of key 9 and can alter the curve there. Stopping at key 7,
  // at 4.55 s, keeps the comparison clear of it.
  const float end = pc.keys[7].time;
  int steps = 0;
  while (a._time < end) {
    made.advance(0.01f, &a);
    afresh.advance(0.01f, &b);
    // Both states must be in the same segment, or a difference in value would say nothing about
    // the tangents.
    ASSERT_EQ(a._key1, b._key1);
    // The bits are compared as integers because float equality would let 0 and -0 pass as the
    // same.
    uint32_t wa, wb;
    std::memcpy(&wa, &a._value[0], 4);
    std::memcpy(&wb, &b._value[0], 4);
    ASSERT_EQ(wa, wb) << a._time;
    ++steps;
  }
  // Guards against a loop that ends early and proves nothing; 4.55 s in steps of 0.01 s takes
  // about 455 rounds.
  EXPECT_GT(steps, 200);
}

TEST(ChannelFloat4, SlerpAndFriends)
{
  const float a = 0.3f, b = 2.1f;
  Channel rot;
  ASSERT_TRUE(stream_channel(rot, pack::write_AnimationChannel(float4_chunk(
                                      Key::typeSlerp, {axis_angle(0, 0, 1, a), axis_angle(0, 0, 1, b)}))));
  for (float s : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
    SCOPED_TRACE(s);
    Channel::State st;
    rot.begin(&st);
    rot.advance(s, &st);
    // Slerp about one axis moves the angle evenly: at s = 0.5 it is 0.3 + 0.9 = 1.2. The
    // quaternions are 0.9 rad apart, half the rotation difference, so their dot product is
    // positive and no sign flip takes part.
    std::array<float, 4> want = axis_angle(0, 0, 1, a + s * (b - a));
    if (s == 0.0f) want = axis_angle(0, 0, 1, a); // the pre behaviour holds the first key
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(st._value[i], want[i], 1e-5f) << i;
  }

  struct Case {
    const char* what;
    uint32_t type;
    std::array<float, 4> q1, q2;
    float s;
    std::array<float, 4> want;
  };
  std::array<float, 4> q = axis_angle(1, 0, 0, 0.8f);
  // q and -q are the same rotation, but their dot product is -1. Without flipping one sign, slerp
  // would divide by the sine of pi and nlerp at the middle would normalise a zero vector.
  std::array<float, 4> minus_q = {-q[0], -q[1], -q[2], -q[3]};
  // The quaternions differ by 0.5e-4 rad, so their dot product is 1 within float precision and the
  // slerp weights would be a quotient of two vanishing sines. The result must still be finite and
  // close to the middle.
  std::array<float, 4> near_q = axis_angle(1, 0, 0, 0.8f + 1e-4f);
  std::array<float, 4> one = axis_angle(0, 1, 0, 0.4f), two = axis_angle(0, 1, 0, 1.2f);
  float nl[4];
  for (int i = 0; i < 4; ++i) nl[i] = one[i] + (two[i] - one[i]) * 0.5f;
  // The blend of the two is about 0.98 long, so skipping the normalisation would miss the
  // tolerance below.
  float nlen = std::sqrt(nl[0] * nl[0] + nl[1] * nl[1] + nl[2] * nl[2] + nl[3] * nl[3]);
  // The linear row uses vectors that are not unit length: a quarter of the way from {0, 0, 0, 2}
  // to {4, 0, 0, 0} is {1, 0, 0, 1.5}, which shows that plain linear keys are not normalised.
  const Case cases[] = {
      {"q to -q stays at q", Key::typeSlerp, q, minus_q, 0.5f, q},
      {"nearly equal", Key::typeSlerp, q, near_q, 0.5f, axis_angle(1, 0, 0, 0.8f + 0.5e-4f)},
      {"nlerp", Key::typeLinearBlend, one, two, 0.5f, {nl[0] / nlen, nl[1] / nlen, nl[2] / nlen, nl[3] / nlen}},
      {"nlerp to -q", Key::typeLinearBlend, q, minus_q, 0.5f, q},
      {"linear", Key::typeLinear, {0, 0, 0, 2}, {4, 0, 0, 0}, 0.25f, {1, 0, 0, 1.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Channel ch;
    ASSERT_TRUE(stream_channel(ch, pack::write_AnimationChannel(float4_chunk(c.type, {c.q1, c.q2}))));
    Channel::State st;
    ch.begin(&st);
    ch.advance(c.s, &st);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(st._value[i], c.want[i], 1e-4f) << i;
  }
}

TEST(ChannelOtherTypes, LinearFloat3AndIntSteps)
{
  pack::AnimationChannel v;
  v.data_type = 3;
  v.keys = {{Key::typeLinear, 0, {1, 2, 3, 0}, 0}, {Key::typeLinear, 2, {3, -2, 3, 0}, 0}};
  Channel c3;
  ASSERT_TRUE(stream_channel(c3, pack::write_AnimationChannel(v)));
  Channel::State st;
  c3.begin(&st);
  c3.advance(0.5f, &st);
  // 0.5 s into a 2 s segment is s = 0.25: 1 + 0.25 * 2 = 1.5 and 2 - 0.25 * 4 = 1, while the third
  // component stays at 3.
  EXPECT_FLOAT_EQ(st._value[0], 1.5f);
  EXPECT_FLOAT_EQ(st._value[1], 1.0f);
  EXPECT_FLOAT_EQ(st._value[2], 3.0f);

  pack::AnimationChannel n;
  n.data_type = 11;
  n.interp_type = 7;
  n.keys = {{Key::typeStep, 1, {}, 5}, {Key::typeStep, 2, {}, -7}, {Key::typeStep, 3, {}, 9}};
  Channel ci;
  ASSERT_TRUE(stream_channel(ci, pack::write_AnimationChannel(n)));
  // A step key takes effect just after its own time: at 2.0 the value is still 5, and at 2.01 it
  // is -7. Past the last key the value 9 stays.
  const struct {
    float t;
    int32_t want;
  } steps[] = {{1.0f, 5}, {1.5f, 5}, {2.0f, 5}, {2.01f, -7}, {2.99f, -7}, {3.5f, 9}};
  for (const auto& s : steps) {
    Channel::State is;
    ci.begin(&is);
    // The first key is at 1 s, so the step from the start is t - 1.
    ci.advance(s.t - 1.0f, &is);
    EXPECT_EQ(is.int_value(), s.want) << s.t;
  }
}

TEST(ChannelBoundaries, BehavioursAndSegments)
{
  // One key: the post behaviour from the start.
  Channel one;
  one.init(Channel::dataFloat1, Channel::interpLinear);
  ASSERT_TRUE(one.add_key_float1(1.0f, 7.0f));
  Channel::State st;
  one.begin(&st);
  // begin already writes a value; no advance is needed before the first read.
  EXPECT_EQ(st._value[0], 7.0f);
  one.advance(-3.0f, &st);
  EXPECT_EQ(st._value[0], 7.0f);

  Channel c;
  c.init(Channel::dataFloat1, Channel::interpLinear);
  ASSERT_TRUE(c.add_key_float1(1.0f, 4.0f));
  ASSERT_TRUE(c.add_key_float1(2.0f, 6.0f));
  ASSERT_TRUE(c.add_key_float1(4.0f, 10.0f));
  c.set_pre_behaviour(Channel::behaviourZero);
  c.set_post_behaviour(Channel::behaviourZero);
  c.begin(&st);
  EXPECT_EQ(st._value[0], 0.0f) << "at the first key's own time the pre behaviour decides";
  c.advance(1.0f, &st); // exactly the second key's time: still in the first segment, s = 1
  EXPECT_EQ(st._key1, 0u);
  EXPECT_EQ(st._key2, 1u);
  EXPECT_FLOAT_EQ(st._value[0], 6.0f);
  c.advance(1.0f, &st);
  EXPECT_FLOAT_EQ(st._value[0], 8.0f);
  c.advance(-0.5f, &st); // a negative step lowers the time inside the same segment
  EXPECT_EQ(st._key1, 1u);
  EXPECT_FLOAT_EQ(st._value[0], 7.0f);
  // The time drops to 0.5 s but the state keeps its segment, since advance looks for later
  // segments and does not return to earlier ones. Reading an earlier segment takes a new begin.
  c.advance(-2.0f, &st); // before key1: the pre behaviour, without moving back
  EXPECT_EQ(st._key1, 1u);
  EXPECT_EQ(st._value[0], 0.0f);
  c.advance(10.0f, &st);
  // Past the last key both indices point at it, so there is no segment left to interpolate.
  EXPECT_EQ(st._key1, 2u);
  EXPECT_EQ(st._key2, 2u);
  EXPECT_EQ(st._value[0], 0.0f) << "past the end with post behaviour 0";
  c.set_post_behaviour(Channel::behaviourHold);
  // A zero step evaluates again with the channel's present settings, so a behaviour changed after
  // begin applies to states already running.
  c.advance(0.0f, &st);
  EXPECT_EQ(st._value[0], 10.0f);

  // A segment ending in an unsupported key type: 0 in float1, the previous value in float3.
  pack::AnimationChannel f1;
  f1.keys = {{Key::typeLinear, 0, {3, 0, 0, 0}, 0}, {Key::typeLinear, 1, {5, 0, 0, 0}, 0},
             {Key::typeBezier, 2, {9, 0, 0, 0}, 0}};
  Channel b1;
  ASSERT_TRUE(stream_channel(b1, pack::write_AnimationChannel(f1)));
  b1.begin(&st);
  b1.advance(0.5f, &st);
  EXPECT_FLOAT_EQ(st._value[0], 4.0f);
  // The segment from 1 s to 2 s is judged by the type of the key at its end, here Bezier, although
  // the key at its start is linear.
  b1.advance(1.0f, &st);
  EXPECT_EQ(st._value[0], 0.0f);
  f1.data_type = 3;
  f1.keys[2].type = Key::typeStep;
  Channel b3;
  ASSERT_TRUE(stream_channel(b3, pack::write_AnimationChannel(f1)));
  b3.begin(&st);
  // This step puts 3 + 0.5 * 2 = 4 into the state, the value that the next step must leave alone.
  b3.advance(0.5f, &st);
  b3.advance(1.0f, &st);
  EXPECT_FLOAT_EQ(st._value[0], 4.0f) << "the float3 value stays as it was";

  // No keys: nothing is written.
  Channel empty;
  empty.init(Channel::dataFloat1, Channel::interpLinear);
  Channel::State untouched;
  // A caller whose channel may be empty has to give the state a value itself, because neither
  // begin nor advance does.
  untouched._value[0] = 42.0f;
  empty.begin(&untouched);
  empty.advance(1.0f, &untouched);
  EXPECT_EQ(untouched._value[0], 42.0f);
  EXPECT_EQ(empty.get_duration(), 0.0f);
  // The duration is the time of the last key, not the distance from the first: keys from 1 s to 4
  // s give 4.
  EXPECT_EQ(c.get_duration(), 4.0f);
}

TEST(ChannelAdders, TypesClampsAndRisingTimes)
{
  Channel v;
  v.init(Channel::dataFloat3, Channel::interpLinear);
  // The scalar adders suit float1 channels; on another data type they return false and add
  // nothing.
  EXPECT_FALSE(v.add_key_tcb(0, 1, 0, 0, 0));
  EXPECT_FALSE(v.add_key_float1(0, 1));
  EXPECT_EQ(v.key_count(), 0u);

  Channel c;
  c.init(Channel::dataFloat1, Channel::interpLinear);
  // The parameters are clamped with a little slack: -0.0005 and 1.0005 are kept as they are, while
  // -0.001 and -3 become 0 and 1.001 becomes 1.
  ASSERT_TRUE(c.add_key_tcb(0, 1, -0.0005f, -0.001f, 1.0005f));
  ASSERT_TRUE(c.add_key_tcb(1, 1, 1.001f, 0.5f, -3.0f));
  EXPECT_FLOAT_EQ(c.key(0)->val[1], -0.0005f);
  EXPECT_EQ(c.key(0)->val[2], 0.0f);
  EXPECT_FLOAT_EQ(c.key(0)->val[3], 1.0005f);
  EXPECT_EQ(c.key(1)->val[1], 1.0f);
  EXPECT_EQ(c.key(1)->val[2], 0.5f);
  EXPECT_EQ(c.key(1)->val[3], 0.0f);
  EXPECT_FALSE(c.add_key_float1(1.0f, 2)) << "an equal time";
  EXPECT_FALSE(c.add_key_float1(0.5f, 2)) << "an earlier time";
  // Comparisons with NaN are false, so the adder's check must ask whether the new time is greater
  // than the last; asking whether it is smaller or equal would let NaN in.
  EXPECT_FALSE(c.add_key_float1(std::nanf(""), 2));
  // The refused calls must not leave a partly added key behind.
  EXPECT_EQ(c.key_count(), 2u);
  EXPECT_TRUE(c.owns_keys());
}

TEST(ChannelLoad, KeysFromText)
{
  Channel c;
  // The words for types are matched without regard to case, as "FLOAT4" and "Spherical" show.
  ASSERT_TRUE(load_text(c, "channel { data_type = \"FLOAT4\" interp_type = \"Spherical\""
                           " key { type = \"slerp\" time = 0 val_0 = 0 val_1 = 0 val_2 = 0 val_3 = 2 }"
                           " key { type = \"nlerp\" time = 1 val_0 = 0 val_1 = 2 val_2 = 0 val_3 = 0 }"
                           " key { type = \"tcb\" time = 2 val_0 = 1 val_1 = 0 val_2 = 0 val_3 = 0 }"
                           " key { type = \"linear\" time = 3 val_0 = 1 val_1 = 2 val_2 = 3 val_3 = 4 } }"));
  EXPECT_EQ(c.data_type(), uint32_t(Channel::dataFloat4));
  EXPECT_EQ(c.interp_type(), uint32_t(Channel::interpSpherical));
  // A known key type that does not suit the data type is dropped while the load succeeds; an
  // unknown type word makes it fail. Dropped keys close up, so key(2) is the fourth key of the
  // text.
  ASSERT_EQ(c.key_count(), 3u) << "the TCB key does not fit a float4 channel";
  EXPECT_EQ(c.key(0)->type, uint32_t(Key::typeSlerp));
  EXPECT_EQ(c.key(0)->val[3], 1.0f) << "slerp keys are normalised";
  EXPECT_EQ(c.key(1)->type, uint32_t(Key::typeLinearBlend));
  // Linear blending normalises its result when it is evaluated, so its keys need no unit length
  // here.
  EXPECT_EQ(c.key(1)->val[1], 2.0f) << "linear-blend keys stay as read";
  EXPECT_EQ(c.key(2)->time, 3.0f);

  Channel v;
  ASSERT_TRUE(load_text(v, "channel { data_type = \"float3\" interp_type = \"linear\""
                           " key { type = \"nlerp\" time = 0 val_0 = 1 val_1 = 2 val_2 = 3 }"
                           " key { type = \"linear\" time = 1 val_0 = 1 val_1 = 2 val_2 = 3 } }"));
  // The nlerp key is dropped from a float3 channel, so the key at 1 s becomes key 0.
  ASSERT_EQ(v.key_count(), 1u);
  EXPECT_EQ(v.key(0)->time, 1.0f);

  Channel n;
  ASSERT_TRUE(load_text(n, "channel { data_type = \"int1\" interp_type = \"linear\""
                           " key { type = \"linear\" time = 0 val_0 = -2.7 } }"));
  // An int1 channel is a step channel whatever the text says, and its keys become step keys too.
  EXPECT_EQ(n.interp_type(), uint32_t(Channel::interpStep));
  ASSERT_EQ(n.key_count(), 1u);
  EXPECT_EQ(n.key(0)->type, uint32_t(Key::typeStep));
  // The conversion cuts towards zero: -2.7 becomes -2, where rounding down would give -3.
  EXPECT_EQ(n.key(0)->int_value(), -2);

  Channel t;
  ASSERT_TRUE(load_text(t, "channel { data_type = \"float1\" interp_type = \"linear\""
                           " key { type = \"tcb\" time = 0 val_0 = 5 val_1 = -0.0005 val_2 = -0.001 val_3 = 2 } }"));
  // Text keys are clamped by the same rule as the adder: -0.0005 stays, -0.001 becomes 0 and 2
  // becomes 1.
  EXPECT_FLOAT_EQ(t.key(0)->val[1], -0.0005f);
  EXPECT_EQ(t.key(0)->val[2], 0.0f);
  EXPECT_EQ(t.key(0)->val[3], 1.0f);

  Channel none;
  // A channel without keys is valid input, not an error.
  EXPECT_TRUE(load_text(none, "channel { data_type = \"float1\" interp_type = \"step\" }"));
  EXPECT_EQ(none.key_count(), 0u);
}

TEST(ChannelLoad, ErrorTable)
{
  const std::string head = "channel { data_type = \"float1\" interp_type = \"linear\" ";
  // The messages must appear in the log as written here, trailing newline included, so a change to
  // a log text in the channel needs the same change in this table. The index in brackets is the
  // key's position in the text.
  const struct {
    std::string text, message;
  } cases[] = {
      {"channel { interp_type = \"linear\" }", "'data_type' missing\n"},
      {"channel { data_type = \"float1\" }", "'interp_type' missing\n"},
      {"channel { data_type = \"float2\" interp_type = \"linear\" }", "unknown data_type \"float2\"\n"},
      {"channel { data_type = \"float1\" interp_type = \"cubic\" }", "unknown interp_type \"cubic\"\n"},
      {head + "key { time = 0 val_0 = 1 } }", "'type' misssing in key [0]\n"},
      {head + "key { type = \"linear\" time = 0 val_0 = 1 } key { type = \"linear\" val_0 = 1 } }",
       "'time' misssing in key [1]\n"},
      {head + "key { type = \"hermite\" time = 0 val_0 = 1 } }", "unknown type \"hermite\" in key [0]\n"},
      {head + "key { type = \"linear\" time = 0 } }", "missing \"val_0\" in key [0]\n"},
      {head + "key { type = \"tcb\" time = 0 val_0 = 1 val_1 = 0 val_2 = 0 } }", "missing \"val_3\" in key [0]\n"},
      {head + "key { type = \"linear\" time = 1 val_0 = 1 } key { type = \"linear\" time = 1 val_0 = 2 } }",
       "key [1] at 1.0000s does not come after the key before it\n"},
      {head + "key { type = \"linear\" time = 1 val_0 = 1 } key { type = \"linear\" time = 0.5 val_0 = 2 } }",
       "key [1] at 0.5000s does not come after the key before it\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A new capture for each case keeps an earlier message from satisfying a later check.
    CaptureLog log;
    Channel ch;
    EXPECT_FALSE(load_text(ch, c.text));
    EXPECT_TRUE(log.contains(LogLevel::Error, "ani2.Channel", c.message)) << log.text();
  }
}

TEST(ChannelChunk, RoundTripAndRefusals)
{
  pack::AnimationChannel src;
  src.data_type = 1;
  src.interp_type = 1;
  src.pre_behaviour = 0;
  src.post_behaviour = 5;
  src.keys = {{Key::typeTCB, 0.5f, {1, 0.1f, 0.2f, 0.3f}, 0}, {Key::typeLinear, 1.5f, {-2, 0, 0, 0}, 0}};
  std::string bytes = pack::write_AnimationChannel(src);
  // A 24-byte header is followed by two keys of 24 bytes: type, time and four value words of 4
  // bytes each.
  ASSERT_EQ(bytes.size(), 24u + 48u);
  Channel c;
  ASSERT_TRUE(stream_channel(c, bytes));
  EXPECT_EQ(c.pre_behaviour(), 0u);
  EXPECT_EQ(c.post_behaviour(), 5u);
  EXPECT_EQ(c.data_stride(), 24u);
  ASSERT_EQ(c.key_count(), 2u);
  // The keys are the channel's own copy, so the chunk's bytes may go away after loading.
  EXPECT_TRUE(c.owns_keys());
  EXPECT_EQ(c.get_duration(), 1.5f);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(c.key(i)->type, src.keys[i].type);
    EXPECT_EQ(c.key(i)->time, src.keys[i].time);
    for (int w = 0; w < 4; ++w) EXPECT_EQ(c.key(i)->val[w], src.keys[i].val[w]);
  }

  // A wider stride keeps its keys apart.
  std::string wide = bytes.substr(0, 24);
  // Each key gets 8 bytes of padding, making 32. A reader that stepped by 24 would start the
  // second key inside the padding.
  for (int i = 0; i < 2; ++i) wide += bytes.substr(24 + 24 * i, 24) + std::string(8, '\0');
  uint32_t stride = 32, size = 64;
  // The header keeps the stride at byte 16 and the total key size at byte 20. They must agree, 2 *
  // 32 = 64, or the chunk is refused.
  std::memcpy(&wide[16], &stride, 4);
  std::memcpy(&wide[20], &size, 4);
  Channel w;
  ASSERT_TRUE(stream_channel(w, wide));
  ASSERT_EQ(w.key_count(), 2u);
  EXPECT_EQ(w.key(1)->time, 1.5f);
  EXPECT_EQ(w.key(1)->val[0], -2.0f);

  struct Refusal {
    const char* what;
    // -1 leaves the writer's own value in place. The signed 64-bit type keeps it apart from the
    // 32-bit values that a header can hold.
    int64_t stride, size;
    uint32_t data_type;
    float second_time;
  };
  // A stride of 8 cannot hold a 24-byte key, and 40 is no multiple of 24. 72 is a multiple, but
  // the stream has just 48 bytes of keys, so the size must also be checked against the stream.
  const Refusal refusals[] = {
      {"stride 0", 0, -1, 1, 1.5f},       {"stride 8", 8, -1, 1, 1.5f},
      {"size not a multiple", -1, 40, 1, 1.5f}, {"size past the stream", -1, 72, 1, 1.5f},
      {"unknown data type", -1, -1, 2, 1.5f},   {"equal times", -1, -1, 1, 0.5f},
      {"falling times", -1, -1, 1, 0.25f},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    pack::AnimationChannel bad = src;
    bad.stride_override = r.stride;
    bad.size_override = r.size;
    bad.data_type = r.data_type;
    // The first key is at 0.5 s, so 0.5 and 0.25 break the rule that times rise strictly, which
    // holds for chunks as it does for the adders.
    bad.keys[1].time = r.second_time;
    CaptureLog log;
    Channel keep;
    // The channel starts as float3 while the chunks say otherwise, so a header copied before the
    // checks were finished would show up.
    keep.init(Channel::dataFloat3, Channel::interpLinear);
    EXPECT_FALSE(stream_channel(keep, pack::write_AnimationChannel(bad)));
    EXPECT_EQ(keep.data_type(), uint32_t(Channel::dataFloat3)) << "a refused chunk changes nothing";
    EXPECT_EQ(keep.key_count(), 0u);
    EXPECT_TRUE(log.contains(LogLevel::Error, "ani2.Channel", "refused")) << log.text();
  }

  std::string wrong = bytes;
  // This spoils the last byte of the four-byte magic. Since the position is restored, the caller
  // can still offer the same stream to another reader.
  wrong[3] = 'X';
  InMemStream s(wrong.data(), uint32_t(wrong.size()));
  Channel m;
  EXPECT_FALSE(m.stream_in(s));
  EXPECT_EQ(s.tell(), 0u) << "a wrong magic leaves the stream where it was";
}

TEST(ChannelDump, KeysAndTheirWords)
{
  pack::AnimationChannel src;
  src.keys = {{Key::typeTCB, 0.5f, {1, 0.1f, 0.2f, 0.3f}, 0}, {Key::typeLinear, 1.25f, {-2, 0, 0, 0}, 0}};
  Channel c;
  ASSERT_TRUE(stream_channel(c, pack::write_AnimationChannel(src)));
  // The capture starts after loading, so its text is dump's output alone and can be compared as a
  // whole.
  CaptureLog log;
  c.dump(2);
  // A TCB key lists bias before continuity, although val[2] holds continuity and val[3] bias. A
  // linear key prints its value alone, because the other three words play no part in it.
  EXPECT_EQ(log.text(), "  keys (2) :\n"
                        "    [00] TCB\n"
                        "        time       : 0.50\n"
                        "        value      : 1.00\n"
                        "        tension    : 0.10\n"
                        "        bias       : 0.30\n"
                        "        continuity : 0.20\n"
                        "    [01] Linear\n"
                        "        time       : 1.25\n"
                        "        value      : -2.00\n");
}

} // namespace
