// One step of the flight camera over the course kit: the pose with its ground ray, the orientation
// following, two looped camera animations and four running jitter channels, composed onto a camera of a
// 1280 x 720 window; the same step during a transition (two poses). The peer in the same run computes
// the same pose with glm (quaternion from the node's matrix, basis, slerp with the turn limit) and casts
// one ray straight through Bullet; the camera's pose alone is measured too. Run headless with
// SDL_VIDEODRIVER=offscreen.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>

#include <btBulletDynamicsCommon.h>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "App/Data/vexil_Level.h"
#include "App/Entities/qw_FlyCamera.h"
#include "App/Entities/vexil_Game.h"
#include "Core/core_Core.h"
#include "Engine/Physics20/phys_PhysWorld.h"
#include "animation/ani_GenericAnimation.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_PlayHarness.h"
#include "visual3d/cam_Camera.h"
#include "visual3d/v3_NullNode3D.h"

namespace {

// The core's window 1 as the game has it, for the field of view.
class FlyBenchWindow final : public CoreWindow {
public:
  bool client_size(int* w, int* h) const override
  {
    *w = 1280;
    *h = 720;
    return true;
  }
  void set_title(const char*) override {}
};

struct FlyBenchWorld {
  std::unique_ptr<support::PlayHarness> play;
  std::unique_ptr<support::CourseKit> kit;
  std::unique_ptr<Level> level;
  FlyBenchWindow window;

  FlyBenchWorld()
  {
    support::enter_play_folder("bench-fly-camera");
    Core::instance().set_window(&window, 1);
    play = std::make_unique<support::PlayHarness>();
    kit = std::make_unique<support::CourseKit>("bench-fly-kit");
    support::KitPrefab p;
    p.name = "fly0";
    p.depth = 40;
    p.half_width = 60;
    kit->add(p);
    if (!kit->load()) std::abort();
    level = support::make_level();
    if (!support::load_level_text(kit->env_prefab_text() +
                                      "section { length = 100000 environment { prefab = fly0 ; weight = 1 } }\n",
                                  *level) ||
        !vexil::Game::instance().start(*level, 1))
      std::abort();
    play->place_player(0, 10, 0);
    play->frame();
    // Two camera animations of five channels, looped.
    mkdir("config", 0755);
    mkdir("config/camera", 0755);
    for (const char* name : {"bench-a", "bench-b"}) {
      std::ofstream f(std::string("config/camera/") + name + ".tcs");
      f << "channel_set { uid = \"" << name << "\"\n";
      for (const char* ch : {"x_offset", "y_offset", "z_offset", "banking", "pitch"})
        f << "channel { name = \"" << ch << "\" data_type = \"float1\" interp_type = \"linear\" "
          << "key { type = \"linear\" time = 0 val_0 = 0 } key { type = \"linear\" time = 0.3 val_0 = 0.5 } "
          << "key { type = \"linear\" time = 0.7 val_0 = -0.2 } key { type = \"linear\" time = 1 val_0 = 0 } }\n";
      f << "}\n";
    }
    support::CaptureLog quiet;
    ani2::GenericAnimation::cache_all("config/camera/*.tcs");
  }
};

FlyBenchWorld& fly_world()
{
  static FlyBenchWorld* w = new FlyBenchWorld;
  return *w;
}

// The node weaves along the course: it moves and turns a little every step.
Matrix4 fly_bench_node(uint32_t i)
{
  const float z = 20.0f + float(i % 4096) * 0.5f;
  const float yaw = 0.3f * std::sin(float(i) * 0.05f);
  return Matrix4::translation_matrix(Vector3{3.0f * std::sin(float(i) * 0.02f), 10.0f, z}) * Matrix4::rotation_y(yaw);
}

void BM_FlyCameraStep(benchmark::State& state)
{
  FlyBenchWorld& w = fly_world();
  const bool transition = state.range(0) != 0;
  cam::Camera camera;
  NullNode3D node;
  qw::FlyCamera fly;
  fly._camera = &camera;
  fly.set_target(&node);
  Config base;
  fly.set_state(base);
  fly.set_active(true);
  fly._active = 1;
  for (const char* name : {"bench-a", "bench-b"}) {
    const int32_t slot = fly.play_animation(name);
    if (slot < 0) std::abort();
    fly._anims[slot].player.set_looped(true);
  }
  for (int32_t k = 0; k < 4; ++k) fly.start_jitter(k, 0.5f);
  Config wide = base;
  wide.horz_fov = 90.0f;
  wide.back_offset = 6.0f;
  uint32_t i = 0;
  const uint32_t rays_before = vexil::Game::instance().ray_count;
  for (auto _ : state) {
    node.set_local_xform(fly_bench_node(i++));
    // A transition long enough never to end while it is measured.
    if (transition && (i & 1023) == 1) fly.begin_transition_to(wide, 1e6f);
    fly.set_strafe_factor(std::sin(float(i) * 0.01f));
    fly.on_update(1000.0f / 60.0f);
    benchmark::DoNotOptimize(camera.position());
  }
  state.counters["rays_per_step"] = double(vexil::Game::instance().ray_count - rays_before) / double(state.iterations());
  (void)w;
}
BENCHMARK(BM_FlyCameraStep)->Arg(0)->Arg(1);

// The pose alone (ground ray and following included), like for like with the peer.
void BM_FlyCameraPose(benchmark::State& state)
{
  fly_world();
  NullNode3D node;
  qw::FlyCamera fly;
  fly.set_target(&node);
  const Config c;
  uint32_t i = 0;
  for (auto _ : state) {
    node.set_local_xform(fly_bench_node(i++));
    const qw::FlyCamera::Pose p = fly.compute_pose(c, fly._rot, 1.0f / 60.0f);
    fly._rot = p.rot;
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_FlyCameraPose);

// The peer: the same pose with glm and one ray through Bullet, nothing else.
void BM_PeerGlmPoseAndBulletRay(benchmark::State& state)
{
  fly_world();
  btDiscreteDynamicsWorld* world = PhysWorld::instance().get_world();
  if (!world) std::abort();
  glm::quat rot(1, 0, 0, 0);
  const float dt = 1.0f / 60.0f, max_rate = 200.0f * 0.017453289f;
  uint32_t i = 0;
  for (auto _ : state) {
    const Matrix4 m = fly_bench_node(i++);
    const glm::mat3 r(glm::vec3(m(0, 0), m(1, 0), m(2, 0)), glm::vec3(m(0, 1), m(1, 1), m(2, 1)),
                      glm::vec3(m(0, 2), m(1, 2), m(2, 2)));
    const glm::quat q = glm::normalize(glm::quat_cast(r));
    const glm::vec3 p(m(0, 3), m(1, 3), m(2, 3));
    const glm::vec3 f = q * glm::vec3(0, 0, 1);
    const glm::vec3 h = glm::normalize(glm::vec3(f.x, 0, f.z));
    glm::vec3 look = p + h * 20.0f;
    btVector3 from(look.x, look.y + 0.2f, look.z), to(look.x, -100.0f, look.z);
    btCollisionWorld::ClosestRayResultCallback hit(from, to);
    world->rayTest(from, to, hit);
    if (hit.hasHit()) look.y = std::max(look.y, hit.m_hitPointWorld.y());
    glm::vec3 eye = p - f * 3.0f;
    eye.y += 2.0f;
    const glm::vec3 d = glm::normalize(look - eye);
    const float horz = d.x * d.x + d.z * d.z;
    const glm::vec3 u = glm::normalize(glm::vec3(-d.x * d.y, horz, -d.z * d.y));
    const glm::vec3 s = glm::vec3(d.z, 0, -d.x) / std::sqrt(horz);
    const glm::quat target = glm::normalize(glm::quat_cast(glm::mat3(s, u, d)));
    float t = std::min(dt / 0.2f, 1.0f);
    const float c = glm::dot(glm::normalize(rot * glm::vec3(0, 0, 1)), glm::normalize(target * glm::vec3(0, 0, 1)));
    const float theta = c <= -1.0f ? 3.141592f : c >= 1.0f ? 0.0f : std::acos(c);
    if (t * theta / dt > max_rate) t = max_rate * dt / theta;
    rot = glm::slerp(rot, target, t);
    benchmark::DoNotOptimize(rot);
    benchmark::DoNotOptimize(eye);
  }
}
BENCHMARK(BM_PeerGlmPoseAndBulletRay);

} // namespace
