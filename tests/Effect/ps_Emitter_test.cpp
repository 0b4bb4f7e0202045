// Emitters on a plain node, writing into a real "PS-Mem" container: their random stream, how many
// particles they create and when, where and how the particles start, and the typed setters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Core/core_Core.h"
#include "Core/core_Matrix.h"
#include "Effect/ps_Emitter.h"
#include "Effect/ps_ParticleMemory.h"
#include "tests/support/support_ExpectNear.h"
#include "visual3d/v3_NullNode3D.h"

// Drives particle emitters at two levels. emit() goes through the step accumulator and the node's
// movement, while spawn_particles() is called directly, usually with _origin set by hand, to look
// at single particles and count random draws. The fixture gives each test a fresh node and a
// container for 20000 particles, and the emitters are built on that node. Particles stay in the
// container when an emitter goes away, so tests that loop over cases reset the alive count or
// reallocate. Expected random values come from a separate model of the stream or from a second
// emitter with the same seed.
class Emitters : public ::testing::Test {
protected:
  void SetUp() override
  {
    ps::set_mem_size(4u << 20);
    memory.set_capacity(20000);
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a container that
    // has no block.
    ASSERT_TRUE(memory.allocate());
  }
  void place(const Vector3& at) { node.set_local_xform(Matrix4::translation_matrix(at)); }

  NullNode3D node;
  ps::Container memory;
};

namespace {

// Shifts left by one and sets bit 0 when at least one of bits 28 to 30 was set. Bit 31 is shifted
// out and has no say: 0x10000000 gives 0x20000001, but 0x80000000 gives 0.
uint32_t emitter_test_g(uint32_t x) { return (x << 1) | ((x & 0x70000000u) ? 1u : 0u); }

// The stream advanced by n draws from the given words.
std::vector<uint32_t> emitter_test_after(const uint32_t (&start)[3], uint32_t n)
{
  uint32_t a = start[0], b = start[1], c = start[2];
  for (uint32_t i = 0; i < n; ++i) {
    // The sum needs all three old words, so it is taken before they shift down. From 0, 0x5A5A5A5A
    // and 0xAA55AA55 it wraps to 0x04B004AF, which makes the new third word 0x0960095E.
    const uint32_t x = a + b + c;
    a = b;
    b = c;
    c = emitter_test_g(x);
  }
  return {a, b, c};
}

std::vector<uint32_t> emitter_test_words(const ps::EmitterBase& e) { return {e._rand[0], e._rand[1], e._rand[2]}; }

// Only the fields listed in the array are tested, so a field added to Particle is covered only
// once it is added here too.
bool emitter_test_finite(const ps::Particle& p)
{
  const float v[] = {p._pos.x, p._pos.y, p._pos.z, p._vel.x, p._vel.y, p._vel.z, p._age_rate, p._age,
                     p._size.x, p._size.y, p._rotation, p._frame, p._color.r, p._color.a};
  for (float f : v)
    if (!std::isfinite(f)) return false;
  return true;
}

} // namespace

TEST_F(Emitters, TheRandomStreamFollowsItsWords)
{
  ps::PointEmitter e(&node);
  // Before any reseed the stream starts from the built-in words.
  EXPECT_EQ(e.next_random(), 0xDEADBEAFu);
  // A draw returns the word that moves to the front, here the second one. 0xDEADBEAF is 3735928495
  // in decimal, and its last four digits over 10000 are the expected 0.8495.
  e._rand[0] = 0xABCDABCDu, e._rand[1] = 0xDEADBEAFu, e._rand[2] = 0xBEBEBEBEu;
  EXPECT_FLOAT_EQ(e.uniform(), 0.8495f);

  e.reseed(0);
  EXPECT_EQ(emitter_test_words(e), (std::vector<uint32_t>{0u, 0x5A5A5A5Au, 0xAA55AA55u}));
  const struct {
    uint32_t word;
    float u;
  } draws[] = {{0x5A5A5A5Au, 0.081f}, {0xAA55AA55u, 0.0885f}, {0x0960095Eu, 0.8798f}, {0x1C201C1Au, 0.6394f}};
  ps::PointEmitter f(&node);
  f.reseed(0);
  // next_random() and uniform() each use up one draw, so two emitters with the same seed run side
  // by side. A freshly made word surfaces two draws later: 0x0960095E is made by the first draw
  // and returned by the third.
  for (const auto& d : draws) {
    EXPECT_EQ(e.next_random(), d.word);
    EXPECT_FLOAT_EQ(f.uniform(), d.u);
  }
  EXPECT_EQ(emitter_test_words(e), (std::vector<uint32_t>{0x1C201C1Au, 0x9FAB9F9Bu, 0x8A578A27u}));

  e.reseed(1234);
  EXPECT_EQ(emitter_test_words(e), (std::vector<uint32_t>{1234u, 1234u ^ 0x5A5A5A5Au, 1234u ^ 0xAA55AA55u}));

  // Bit 0 of the new word comes only from bits 28 to 30 of the sum.
  const struct {
    uint32_t sum, word;
  } carries[] = {{0x80000000u, 0u},          {0x10000000u, 0x20000001u}, {0x20000000u, 0x40000001u},
                 {0x40000000u, 0x80000001u}, {0x08000000u, 0x10000000u}, {0xF0000000u, 0xE0000001u},
                 {0xFFFFFFFFu, 0xFFFFFFFFu}};
  for (const auto& c : carries) {
    // With the other two words at zero the sum is exactly c.sum, so each row tests the mixing step
    // alone. The result lands in the last word.
    e._rand[0] = c.sum, e._rand[1] = 0, e._rand[2] = 0;
    e.next_random();
    EXPECT_EQ(e._rand[2], c.word) << std::hex << c.sum;
  }
}

TEST_F(Emitters, APointEmitterCreatesTheCountTheAccumulatorGives)
{
  struct Case {
    const char* name;
    float rate, burst;
    bool single;
    uint32_t frames;
    float dt;
    uint32_t expected;
  };
  // A step is due at each multiple of 1/rate that the elapsed time has passed, the first at once.
  const auto due = [](float rate, uint32_t frames, float dt) {
    // For 100 per second over 50 frames, 0.8333 s x 100 = 83.33, so 83 multiples have passed and
    // the step at time zero makes 84.
    return uint32_t(std::floor(double(frames) * dt * rate)) + 1;
  };
  const Case cases[] = {
      {"100/s at 60 Hz", 100.0f, 1.0f, false, 50, 1.0f / 60, due(100, 50, 1.0f / 60)},
      {"30/s at 60 Hz", 30.0f, 1.0f, false, 59, 1.0f / 60, due(30, 59, 1.0f / 60)},
      {"rate 0 fires once", 0.0f, 1.0f, false, 40, 1.0f / 60, 1},
      {"burst 2.9 makes 2", 100.0f, 2.9f, false, 50, 1.0f / 60, 2 * due(100, 50, 1.0f / 60)},
      {"burst 0.5 makes none", 100.0f, 0.5f, false, 50, 1.0f / 60, 0},
      {"single shot of 5", 100.0f, 5.0f, true, 30, 1.0f / 60, 5},
      {"rate -1 makes none", -1.0f, 1.0f, false, 30, 1.0f / 60, 0},
      {"burst -3 makes none", 100.0f, -3.0f, false, 30, 1.0f / 60, 0},
  };
  // The table takes its expected counts from due(), so these literals pin the helper itself. 59
  // frames at 30 per second end at 29.5 steps, clear of a whole number where rounding would
  // decide.
  EXPECT_EQ(due(100, 50, 1.0f / 60), 84u);
  EXPECT_EQ(due(30, 59, 1.0f / 60), 30u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ps::PointEmitter e(&node);
    ASSERT_TRUE(e.set_float_param("rate", c.rate));
    ASSERT_TRUE(e.set_float_param("burst_count", c.burst));
    ASSERT_TRUE(e.set_bool_param("single_shot", c.single));
    // The container is shared by the cases, so the count restarts here. The largest case, 2 x 84 =
    // 168 particles, is far below the capacity and is never cut short by it.
    memory.set_alive_count(0);
    for (uint32_t f = 0; f < c.frames; ++f) e.emit(c.dt, memory);
    EXPECT_EQ(memory.alive_count(), c.expected);
  }
}

TEST_F(Emitters, ASingleShotFiresOncePerActivation)
{
  ps::ConeEmitter e(&node);
  e.set_float_param("burst_count", 5);
  e.set_bool_param("single_shot", true);
  e.set_float_param("particle_min_velocity", 1);
  for (int f = 0; f < 10; ++f) e.emit(1.0f / 60, memory);
  ASSERT_EQ(memory.alive_count(), 5u);
  // Each particle drew its own direction and none was advanced.
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(memory.particles()[i]._age, 0.0f) << i;
    if (i) { EXPECT_FALSE(memory.particles()[i]._pos == memory.particles()[0]._pos) << i; }
  }
  e.set_first_emission(); // what activation does
  // The second burst is appended behind the first five particles, which stay in the container.
  for (int f = 0; f < 10; ++f) e.emit(1.0f / 60, memory);
  EXPECT_EQ(memory.alive_count(), 10u);
}

TEST_F(Emitters, APointBurstRunsOnFromItsOriginWhileASingleShotStaysAtTheFirstOffset)
{
  const Vector3 o{5, -2, 7};
  place(o);
  ps::PointEmitter e(&node);
  // Written straight into the description; the setters below carry it into the working copy, since
  // each setter call refreshes that copy.
  e._desc.initial_particle_offset = {0, 1, 0};
  e.set_float_param("rate", 10);
  e.set_float_param("burst_count", 3);
  // At rate 10 the steps lie 0.1 s apart, so 0.05 s reaches only the one at time zero.
  e.emit(0.05f, memory); // one step due
  ASSERT_EQ(memory.alive_count(), 3u);
  // The offset adds up from particle to particle within the burst: with the node at y = -2 they
  // start at y = -1, 0 and 1.
  for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(memory.particles()[k]._pos, o + Vector3(0, float(k + 1), 0)) << k;
  for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(memory.particles()[k]._vel, Vector3{}) << k;

  memory.set_alive_count(0);
  ps::PointEmitter s(&node);
  s._desc.initial_particle_offset = {0, 1, 0};
  s.set_float_param("burst_count", 3);
  s.set_bool_param("single_shot", true);
  // Here the offset is applied once for the whole burst, so all three particles share y = -1.
  s.emit(0.05f, memory);
  ASSERT_EQ(memory.alive_count(), 3u);
  for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(memory.particles()[k]._pos, o + Vector3(0, 1, 0)) << k;
}

TEST_F(Emitters, StepsAreSpreadOverTheNodesPathUnlessInHostSpace)
{
  const Vector3 a{0, 0, 0}, b{3, 6, -9};
  for (bool host : {false, true}) {
    SCOPED_TRACE(host ? "host space" : "world space");
    memory.set_alive_count(0);
    place(a);
    ps::PointEmitter e(&node);
    e.set_host_space(host);
    e.set_float_param("rate", 10);
    // Steps fall at 0, 0.1 and 0.2 s. The next call covers the time up to 0.54 s and so takes
    // those at 0.3, 0.4 and 0.5 s.
    e.emit(0.27f, memory); // three steps at the first position
    ASSERT_EQ(memory.alive_count(), 3u);
    place(b);
    e.emit(0.27f, memory); // three more along the way from a to b
    ASSERT_EQ(memory.alive_count(), 6u);
    for (uint32_t i = 0; i < 6; ++i) {
      // The path is divided by the number of steps, not by their times: the second call places
      // them at (0,0,0), (1,2,-3) and (2,4,-6), and b itself is not reached. In host space the
      // node's position stays out of the particle.
      const Vector3 expected = host ? Vector3{} : (i < 3 ? a : a + (b - a) * (float(i - 3) / 3.0f));
      support::expect_near(memory.particles()[i]._pos, expected, 1e-5f);
    }
    // The last position is tracked in both modes, even though host space does not use it for
    // placing particles.
    EXPECT_EQ(e._last_pos, b);
  }
}

TEST_F(Emitters, AFullMemoryEndsTheCallAfterTheLifeAndSpinDraws)
{
  ps::ConeEmitter e(&node);
  e.set_float_param("particle_life_time.min", 1);
  e.set_float_param("particle_life_time.max", 2);
  // A new capacity is followed by release() and allocate(), so that the block is rebuilt for it.
  // With nine alive, exactly one slot is left.
  memory.set_capacity(10);
  memory.release();
  ASSERT_TRUE(memory.allocate());
  memory.set_alive_count(9);
  e.reseed(77);
  const uint32_t start[3] = {e._rand[0], e._rand[1], e._rand[2]};
  e._origin = Vector3{};
  // The second particle finds no slot and ends the call, so the third and fourth take no draws.
  // Changing the order or number of draws would shift all later random values.
  e.spawn_particles(memory, 4);
  EXPECT_EQ(memory.alive_count(), 10u);
  // 3 per call, then life, spin and speed of the first, then life and spin of the second.
  EXPECT_EQ(emitter_test_words(e), emitter_test_after(start, 3 + 3 + 2));

  // Without a block nothing is written and the draws are still taken.
  ps::Container none;
  // The stream carries on from the eight draws above. This call adds three and then two, which
  // puts it 13 draws past the start.
  e.spawn_particles(none, 2);
  EXPECT_EQ(none.alive_count(), 0u);
  EXPECT_EQ(emitter_test_words(e), emitter_test_after(start, 8 + 3 + 2));
}

TEST_F(Emitters, AParticleStartsFromTheEmittersValues)
{
  ps::PointEmitter e(&node);
  e.set_float_param("particle_life_time.min", 1);
  e.set_float_param("particle_life_time.max", 3);
  e.set_float_param("particle_size.x", 2);
  e.set_float_param("particle_size.y", 4);
  e.set_float_param("particle_size_deviation", 0.5f);
  e.set_float_param("initial_particle_acceleration.y", -9.81f);
  e.set_color_param("initial_particle_color", 1.0f, 0.5f, 0.0f, 0.25f);
  e.set_bool_param("random_rotation", true);
  e.set_bool_param("random_image_frame", true);
  // Marks the slot before it is used, to show that spawning does not write the sort key. A reused
  // slot therefore keeps its previous key until something else sets it.
  memory.particles()[0]._sort_key = 42.0f;
  e.reseed(0);
  e._origin = Vector3{};
  e.spawn_particles(memory, 1);
  ASSERT_EQ(memory.alive_count(), 1u);
  const ps::Particle& p = memory.particles()[0];
  ps::PointEmitter r(&node); // the same draws, by hand
  r.reseed(0);
  // The replay must draw in the emitter's own order: life, spin, size deviation, rotation, frame.
  // With seed 0 this gives a life factor of 1 + 2 x 0.081 = 1.162, spin +1 from an odd word, a
  // width of 2 x (1 + 0.5 x 0.8798) = 2.8798, and frame 11 from the low four bits of 0x9FAB9F9B.
  const float life = r.uniform();
  const float spin = (r.next_random() & 1u) ? 1.0f : -1.0f;
  const float dev = r.uniform();
  const float rot = r.uniform();
  const uint32_t frame = r.next_random() & 15u;
  EXPECT_FLOAT_EQ(p._age_rate, 1.0f + 2.0f * life);
  EXPECT_EQ(p._spin, spin);
  EXPECT_FLOAT_EQ(p._size.x, 2.0f * (1.0f + 0.5f * dev));
  EXPECT_FLOAT_EQ(p._size.y, 4.0f * (1.0f + 0.5f * dev));
  EXPECT_FLOAT_EQ(p._rotation, rot * 6.283184f);
  EXPECT_EQ(p._frame, float(frame));
  EXPECT_EQ(p._acc, Vector3(0, -9.81f, 0));
  EXPECT_EQ(p._scale.x, 1.0f);
  EXPECT_EQ(p._scale.y, 1.0f);
  EXPECT_EQ(p._age, 0.0f);
  EXPECT_EQ(p._alive, 1);
  EXPECT_EQ(p._sort_key, 42.0f); // left as the record held it
  EXPECT_FLOAT_EQ(p._color.r, 1.0f);
  // The colour passes through packed bytes that truncate: 0.5 x 255 = 127.5 is stored as 127, and
  // the alpha of 0.25 becomes 63.
  EXPECT_FLOAT_EQ(p._color.g, 127.0f / 255.0f);
  EXPECT_FLOAT_EQ(p._color.b, 0.0f);
  EXPECT_FLOAT_EQ(p._color.a, 63.0f / 255.0f);
  uint32_t bits;
  const float turn = 6.283184f;
  // Pins the float this literal rounds to. It lies three float steps below 0x40C90FDB, the float
  // nearest to a full turn.
  std::memcpy(&bits, &turn, 4);
  EXPECT_EQ(bits, 0x40C90FD8u);
}

TEST_F(Emitters, OmniDirectionsHaveUnitLengthAndSpeedsInRange)
{
  const Vector3 o{1, 2, 3};
  place(o);
  ps::OmniEmitter e(&node);
  // An offset of 1 makes the displacement from the origin equal to the unit direction, so the loop
  // can read the direction back from the position.
  e.set_float_param("particle_offset", 1);
  e.set_float_param("particle_min_velocity", 2);
  e.set_float_param("particle_max_velocity", 5);
  e.reseed(9);
  e._origin = o;
  e.spawn_particles(memory, 10000);
  ASSERT_EQ(memory.alive_count(), 10000u);
  float lo = 1e9f, hi = -1e9f;
  for (uint32_t i = 0; i < 10000; ++i) {
    const ps::Particle& p = memory.particles()[i];
    const Vector3 d = p._pos - o;
    ASSERT_NEAR(d.length(), 1.0f, 1e-5f) << i;
    const float speed = p._vel.length();
    lo = std::fmin(lo, speed), hi = std::fmax(hi, speed);
    // As d has unit length, the dot product equals the speed only when the velocity points along
    // d.
    ASSERT_NEAR(p._vel.dot(d), speed, 1e-4f) << i; // outward
  }
  // The minimum can be reached but the maximum cannot. The two checks after these make sure the
  // speeds fill the range and do not bunch up inside it.
  EXPECT_GE(lo, 2.0f);
  EXPECT_LT(hi, 5.0f);
  EXPECT_LT(lo, 2.01f);
  EXPECT_GT(hi, 4.99f);
}

TEST_F(Emitters, ConeDirectionsStayWithinTheHalfAngleAroundTheNodesZAxis)
{
  // The node turned a quarter about X: its Z axis points along world -Y.
  Matrix4 m = Matrix4::rotation_x(1.5707964f);
  m.set_translation(Vector3{4, 0, 0});
  node.set_local_xform(m);
  const Vector3 axis = node.get_world_xform().column(2);
  ps::ConeEmitter e(&node);
  e.set_float_param("cone.angle", 20);
  e.set_float_param("particle_min_velocity", 1);
  e.set_float_param("particle_offset", 1); // h = 1 + size.y = 2
  e.reseed(3);
  e._origin = Vector3{4, 0, 0};
  const float tan20 = std::tan(20.0f * 0.017453289f);
  uint32_t bins[10] = {};
  for (uint32_t i = 0; i < 10000; ++i) {
    // One particle per call, because later particles of the same call are moved on along their
    // direction and would no longer lie on the starting disc.
    e.spawn_particles(memory, 1);
    const ps::Particle& p = memory.particles()[i];
    const Vector3 dir = p._vel * (1.0f / p._vel.length());
    ASSERT_GE(dir.dot(axis), std::cos(20.0f * 0.017453289f) - 1e-5f) << i;
    // Where the particle starts on the disc: uniform in radial distance.
    const Vector3 rel = p._pos - e._origin;
    ASSERT_NEAR(rel.dot(axis), 2.0f, 1e-4f) << i;
    // The distance from the axis as a share of the disc's radius, tan 20° x 2, or about 0.73.
    // Uniform in distance means denser towards the axis: a spread uniform over the area would put
    // about 100 particles in the first bin and 1900 in the last.
    const float radial = (rel - axis * rel.dot(axis)).length() / (tan20 * 2.0f);
    ASSERT_LT(radial, 1.0f + 1e-5f) << i;
    // Rounding may lift radial slightly above 1, which would give index 10, so the last bin takes
    // it.
    ++bins[std::min(9, int(radial * 10.0f))];
  }
  // Each tenth holds about a thousand (5 standard deviations of a binomial).
  for (uint32_t b = 0; b < 10; ++b) EXPECT_NEAR(double(bins[b]), 1000.0, 150.0) << "bin " << b;
}

TEST_F(Emitters, ConeParticlesOfOneCallAreStrungOutAlongTheirDirection)
{
  ps::ConeEmitter e(&node);
  e.set_float_param("particle_min_velocity", 3);
  // Equal minimum and maximum fix the speed at 3 whatever is drawn, so the particles differ only
  // by their advance in time.
  e.set_float_param("particle_max_velocity", 3);
  e.set_float_param("particle_size.x", 5); // tau = 0.1 s
  e.set_float_param("initial_particle_acceleration.z", 2);
  e.spawn_particles(memory, 3);
  ASSERT_EQ(memory.alive_count(), 3u);
  const ps::Particle* p = memory.particles();
  for (uint32_t i = 1; i < 3; ++i) {
    const float t = 0.1f * float(i);
    const Vector3 vel0 = p[0]._vel;
    // Particle i looks as if it had left i x 0.1 s earlier. For i = 2 the acceleration adds 0.5 x
    // 2 x 0.2² = 0.04 to z and 0.4 to the z velocity. Comparing with the first particle leaves the
    // origin out of it.
    support::expect_near(p[i]._pos, p[0]._pos + vel0 * t + Vector3(0, 0, 2) * (0.5f * t * t), 1e-5f);
    support::expect_near(p[i]._vel, vel0 + Vector3(0, 0, 2) * t, 1e-5f);
    EXPECT_FLOAT_EQ(p[i]._age, t);
  }

  // No height: every particle at the origin, standing still, and the advance step is 0.
  memory.set_alive_count(0);
  ps::ConeEmitter flat(&node);
  flat.set_float_param("particle_size.y", 0);
  flat.set_float_param("particle_min_velocity", 1);
  flat._origin = Vector3{};
  flat.spawn_particles(memory, 3);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(emitter_test_finite(memory.particles()[i])) << i;
    EXPECT_EQ(memory.particles()[i]._pos, Vector3{}) << i;
    EXPECT_EQ(memory.particles()[i]._age, 0.0f) << i;
  }
}

TEST_F(Emitters, AreaPositionsLieInsideTheRectangle)
{
  for (float angle : {0.0f, 30.0f}) {
    SCOPED_TRACE(angle);
    memory.set_alive_count(0);
    ps::AreaEmitter e(&node);
    e.set_float_param("area.width", 4);
    e.set_float_param("area.height", 2);
    e.set_float_param("initial_velocity.angle", angle);
    e.set_float_param("initial_velocity.min_value", 1);
    e.set_float_param("initial_velocity.max_value", 2);
    e.reseed(5);
    e._origin = Vector3{};
    // A hundred calls give a hundred particles that were not advanced, one at the head of each
    // block of 100. Only those are checked below.
    for (uint32_t i = 0; i < 100; ++i) e.spawn_particles(memory, 100);
    ASSERT_EQ(memory.alive_count(), 10000u);
    // The disc of the cone widens the rectangle by tan x h (h = size.y = 1).
    const float spread = std::tan(angle * 0.017453289f) + 1e-5f;
    float max_x = 0;
    for (uint32_t i = 0; i < 10000; ++i) {
      const ps::Particle& p = memory.particles()[i];
      // Advanced particles moved on; their start is the position less the advance.
      if (i % 100) continue;
      ASSERT_LE(std::fabs(p._pos.x), 2.0f + spread) << i;
      ASSERT_LE(std::fabs(p._pos.y), 1.0f + spread) << i;
      ASSERT_NEAR(p._pos.z, 1.0f, 1e-5f) << i;
      max_x = std::fmax(max_x, std::fabs(p._pos.x));
    }
    // The bounds above would also hold if all particles sat at the centre; this shows that they
    // spread towards the edges at x = ±2.
    EXPECT_GT(max_x, 1.5f);
  }
}

TEST_F(Emitters, TypedSettersReachDescAndKeepParamsInStep)
{
  ps::ConeEmitter e(&node);
  struct Case {
    const char* path;
    float value;
    bool ok;
  };
  const Case floats[] = {{"rate", 50, true},          {"particle_life_time.min", 1, true}, {"cone.angle", 45, true},
                         {"cone.direction.x", 1, true}, {"single_shot", 1, false},           {"cone.nope", 1, false},
                         {"area.width", 1, false}};
  // A path is accepted only if it exists for this kind of emitter and names a float: single_shot
  // is a bool, and area.width does not belong to a cone.
  for (const Case& c : floats) EXPECT_EQ(e.set_float_param(c.path, c.value), c.ok) << c.path;
  EXPECT_EQ(e._params.rate, 50.0f);
  EXPECT_FLOAT_EQ(e._inv_rate, 0.02f);
  EXPECT_EQ(e._params.particle_life_time.min, 1.0f);
  EXPECT_FLOAT_EQ(e._life_ratio, 1.0f);
  EXPECT_FLOAT_EQ(e._frame.tan, std::tan(45.0f * 0.017453289f));
  EXPECT_FALSE(e._params.single_shot);

  EXPECT_TRUE(e.set_bool_param("random_rotation", true));
  EXPECT_TRUE(e._params.random_rotation);
  EXPECT_FALSE(e.set_bool_param("rate", true));
  EXPECT_TRUE(e.set_color_param("initial_particle_color", 1.0f, 0.5f, 0.0f, 1.0f));
  // Packed with alpha in the top byte, then blue, green and red in the lowest. Green 0.5 truncates
  // to 0x7F, and the unpacked _color is read back from that byte, giving 127/255 and not 0.5.
  EXPECT_EQ(e._desc.initial_particle_color, 0xFF007FFFu);
  EXPECT_FLOAT_EQ(e._color.g, 127.0f / 255.0f);
  EXPECT_FALSE(e.set_color_param("rate", 1, 1, 1, 1));

  // A failing setter still refreshes the working copy from the description.
  e._desc.burst_count = 7;
  EXPECT_FALSE(e.set_float_param("nothing", 0));
  EXPECT_EQ(e._params.burst_count, 7.0f);
  e._desc_iface = nullptr;
  e._desc.rate = 20;
  // Without the interface the value 30 is not written anywhere, but the refresh still runs and
  // brings the 20 from the description into the working copy.
  EXPECT_FALSE(e.set_float_param("rate", 30));
  EXPECT_EQ(e._params.rate, 20.0f);
}

TEST_F(Emitters, OddValuesEndWithFiniteParticles)
{
  struct Case {
    const char* name;
    float rate, life_min, life_max;
    int frames;
  };
  // The last: a step interval the accumulator cannot add, so only the count of due steps ends the frame.
  const Case cases[] = {
      {"no minimum life", 100, 0, 2, 3}, {"negative minimum life", 100, -1, 2, 3}, {"rate -1", -1, 2, 2, 3},
      {"rate below the accumulator's precision", 2e9f, 2, 2, 1},
  };
  // At rate 2e9 the interval is 5e-10 s, less than half the float spacing near 1/60 s (about
  // 1.9e-9), so adding it there changes nothing. About 33 million steps are due in that frame,
  // while 64 particles fit.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    memory.set_capacity(64);
    memory.release();
    ASSERT_TRUE(memory.allocate());
    ps::OmniEmitter e(&node);
    e.set_float_param("rate", c.rate);
    e.set_float_param("particle_life_time.min", c.life_min);
    e.set_float_param("particle_life_time.max", c.life_max);
    // The ratio relates the life range to its minimum, so a minimum of zero must not turn it into
    // infinity or NaN.
    EXPECT_TRUE(std::isfinite(e._life_ratio));
    for (int f = 0; f < c.frames; ++f) e.emit(1.0f / 60, memory);
    for (uint32_t i = 0; i < memory.alive_count(); ++i) {
      EXPECT_TRUE(emitter_test_finite(memory.particles()[i])) << i;
      // The value is a factor relative to the minimum life, not seconds: a life of 2 to 2 gives 1.
      // Minimums of zero and below fall back to 1 as well.
      EXPECT_EQ(memory.particles()[i]._age_rate, 1.0f) << i;
    }
  }
}

TEST_F(Emitters, ResetTakesTheNodesPlaceAndFrameAndLeavesTheAccountsAlone)
{
  ps::ConeEmitter e(&node);
  Matrix4 m = Matrix4::rotation_x(1.5707964f);
  m.set_translation(Vector3{1, 2, 3});
  node.set_local_xform(m);
  // Values a reset could not leave by chance: the accumulator and the flags must come through
  // unchanged, while the three words must be replaced.
  e._accum = -0.25f;
  e._flags = ps::EmitterBase::FlagHostSpace;
  e._rand = ps::RandomStream{1, 2, 3};
  e.reset_emitter();
  EXPECT_EQ(e._last_pos, (Vector3{1, 2, 3}));
  EXPECT_EQ(node._world_pos, (Vector3{1, 2, 3}));
  support::expect_near(e._frame.z, node.get_world_xform().column(2), 1e-6f);
  // The reset seeds the stream from this clock. It is read again only afterwards, so the
  // comparison relies on both reads giving the same value.
  const uint32_t t = Core::instance().total_elapsed_ms();
  EXPECT_EQ(e._rand[0], t);
  EXPECT_EQ(e._rand[1], t ^ 0x5A5A5A5Au);
  EXPECT_EQ(e._rand[2], t ^ 0xAA55AA55u);
  EXPECT_EQ(e._accum, -0.25f);
  EXPECT_EQ(e._flags, ps::EmitterBase::FlagHostSpace);
}
