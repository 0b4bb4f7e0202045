// The simulation step of the effect kinds: integration, aging and removal, activation, and the live
// counts the emission rule and the life give over a run.
#include "Effect/ps_TypedSystem.h"

#include <cmath>
#include <string>

#include "tests/Effect/ps_SystemFixture.h"

namespace pssim {

using pstest::GlowSystem;

ps::Particle& sim_add(GlowSystem& s, float tag, float age_rate = 1.0f)
{
  ps::Particle& p = s._memory.add();
  std::memset(static_cast<void*>(&p), 0, sizeof p);
  p._pos = Vector3{tag, 0, 0};
  p._age_rate = age_rate;
  p._scale = Vector2{1, 1};
  p._size = Vector2{1, 1};
  p._color = {1, 1, 1, 1};
  p._alive = 1;
  return p;
}

class Simulation : public pstest::ParticleCase {
protected:
  // A system with no emission of its own (a single shot of nothing is never due) and a life of 2 s.
  void quiet_system(GlowSystem& s, const std::string& extra = "")
  {
    describe(s, "particle_system { max_particle_count = 16; texture { image = \"pt-white\" } " + extra +
                    " point_emitter { rate = -1; particle_life_time { min = 2; max = 2 } } }");
    s.set_active(true, 100000);
  }
};

} // namespace pssim

using namespace pssim;

// B dies in the step: without keeping the order the last record takes its place and is stepped there;
// keeping it, the later records move down.
TEST_F(Simulation, RemovalKeepsOrNotTheOrder)
{
  for (bool keep : {false, true}) {
    GlowSystem s;
    quiet_system(s, std::string("keep_particle_order = ") + (keep ? "true;" : "false;"));
    for (float tag : {1.0f, 2.0f, 3.0f, 4.0f}) sim_add(s, tag);
    s._memory.particles()[1]._age = 1.95f;
    s.simulate(0.1f, false);
    ASSERT_EQ(s.particle_count(), 3u);
    const ps::Particle* p = s._memory.particles();
    const float want[2][3] = {{1, 4, 3}, {1, 3, 4}};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(p[i]._pos.x, want[keep][i]) << keep << " " << i;
      EXPECT_NEAR(p[i]._age, 0.1f, 1e-6f); // every survivor aged exactly once
    }
    EXPECT_EQ(p[3]._alive, 0);
  }
}

// An aging speed of 1.5 ends a 2 s life after about 1.33 s; in its last step no effector touches it.
TEST_F(Simulation, AgingSpeedShortensTheLifeAndTheLastStepSkipsEffectors)
{
  GlowSystem s;
  quiet_system(s, "");
  // The scale envelope would set the scale of any particle it reaches.
  ps::Particle& p = sim_add(s, 0, 1.5f);
  p._scale = Vector2{-7, -7};
  float t = 0;
  const float dt = 1.0f / 60.0f;
  while (s.particle_count() && t < 3) {
    s.simulate(dt, false);
    t += dt;
    if (s.particle_count()) {
      EXPECT_NE(s._memory.particles()[0]._scale.x, -7.0f);
    }
  }
  EXPECT_NEAR(t, 4.0f / 3.0f, dt);
  EXPECT_EQ(s.particle_count(), 0u);
  // A record that dies is left with the scale it had: the effectors did not run on it.
  GlowSystem d;
  quiet_system(d, "");
  sim_add(d, 0)._age = 1.99f;
  d._memory.particles()[0]._scale = Vector2{-7, -7};
  d.simulate(0.05f, false);
  EXPECT_EQ(d.particle_count(), 0u);
  EXPECT_EQ(d._memory.particles()[0]._scale.x, -7.0f);
}

// A particle born in a step is stepped in it: with acceleration (0, -10, 0) it has fallen 5 dt^2.
TEST_F(Simulation, ParticleBornInAStepMovesInIt)
{
  GlowSystem s;
  describe(s, R"(particle_system { max_particle_count = 4; texture { image = "pt-white" }
    point_emitter { single_shot = true; initial_particle_acceleration { y = -10 } } })");
  s.set_active(true, 100000);
  const float dt = 0.05f;
  s.simulate(dt, true);
  ASSERT_EQ(s.particle_count(), 1u);
  const ps::Particle& p = s._memory.particles()[0];
  EXPECT_NEAR(p._pos.y, -5.0f * dt * dt, 1e-7f);
  EXPECT_NEAR(p._vel.y, -10.0f * dt, 1e-6f);
  EXPECT_NEAR(p._age, dt, 1e-7f);
}

// activate with autokill empties the memory; without it the old particles go on ageing. A dt of 0
// with the first emission pending moves nothing and fires nothing; the next positive step fires.
TEST_F(Simulation, ActivateAndTheZeroStep)
{
  for (bool autokill : {true, false}) {
    GlowSystem s;
    quiet_system(s, std::string("autokill_old_particles = ") + (autokill ? "true;" : "false;"));
    sim_add(s, 1)._age = 0.5f;
    s.set_active(true, 1000);
    ASSERT_EQ(s.particle_count(), autokill ? 0u : 1u);
    EXPECT_TRUE(s.enabled());
    if (!autokill) {
      s.simulate(0.25f, false);
      EXPECT_FLOAT_EQ(s._memory.particles()[0]._age, 0.75f);
    }
  }
  GlowSystem s;
  describe(s, R"(particle_system { max_particle_count = 16; texture { image = "pt-white" }
    point_emitter { rate = 10 } })");
  s.set_active(true, 1000);
  s.simulate(0.0f, true);
  EXPECT_EQ(s.particle_count(), 0u);
  s.simulate(0.001f, true);
  EXPECT_EQ(s.particle_count(), 1u);
  // Started again it keeps its memory and block; deactivate only takes it off the update.
  s.deactivate();
  EXPECT_FALSE(s.enabled());
  EXPECT_EQ(s.particle_count(), 1u);
  s.release_particles();
  EXPECT_FALSE(s._memory.has_block());
  EXPECT_FALSE(s.has_particles());
}

// Over 5 s at 60 Hz, the live count after each frame is what the emission rule and the life give.
// A rate-driven emitter fires one step at once and then one per 1/rate; each step emits burst_count
// particles. With a fixed life a particle lives while its age is below the life; with a random one
// (min..max uniform) the count is held to a binomial band around the expectation.
TEST_F(Simulation, LiveCountsFollowTheEmissionRuleAndTheLife)
{
  struct Row {
    float rate;
    int burst;
    float life_min, life_max;
  };
  const Row rows[] = {
      // Rates and lives off the frame grid, so no emission or death falls on a frame boundary.
      {12.7f, 1, 1.01f, 1.01f}, {31.7f, 3, 0.51f, 0.51f}, {7.3f, 2, 2.53f, 2.53f}, {23.3f, 1, 0.5f, 1.5f},
      {44.9f, 2, 0.25f, 1.0f},
  };
  const float dt = 1.0f / 60.0f;
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "rate " << r.rate << " burst " << r.burst << " life " << r.life_min << ".." << r.life_max);
    GlowSystem s;
    describe(s, "particle_system { max_particle_count = 1000; texture { image = \"pt-white\" } point_emitter { rate = " +
                    std::to_string(r.rate) + "; burst_count = " + std::to_string(r.burst) +
                    "; particle_life_time { min = " + std::to_string(r.life_min) + "; max = " +
                    std::to_string(r.life_max) + " } } }");
    s.set_active(true, 100000);
    // The emission times: the first step in the first frame, then every 1/rate seconds of frame time.
    std::vector<float> births; // seconds of frame time at the end of the frame of birth
    uint32_t steps = 0;
    for (int f = 1; f <= 300; ++f) {
      s.simulate(dt, true);
      const float now = f * dt;
      while (double(steps) / r.rate < double(now) - 1e-5) {
        births.push_back(now);
        ++steps;
      }
      // Each particle was stepped once per frame from its birth frame on: age = frames x dt.
      double expect = 0.0, var = 0.0;
      for (float b : births) {
        const float age = (now - b) + dt;
        for (int k = 0; k < r.burst; ++k) {
          double alive;
          if (r.life_min == r.life_max) alive = age < r.life_max - 1e-4f ? 1.0 : 0.0;
          else {
            // Aging speed 1 + (max / min - 1) u, u uniform: alive while max / speed is above the age.
            const double u = (r.life_max / age - 1.0) / (r.life_max / r.life_min - 1.0);
            alive = u >= 1.0 ? 1.0 : u <= 0.0 ? 0.0 : u;
          }
          expect += alive;
          var += alive * (1 - alive);
        }
      }
      const double got = s.particle_count();
      if (r.life_min == r.life_max) {
        ASSERT_EQ(got, expect) << "frame " << f;
      } else {
        const double band = 4.0 * std::sqrt(var) + 2.0 * r.burst;
        ASSERT_NEAR(got, expect, band) << "frame " << f;
      }
    }
  }
}
