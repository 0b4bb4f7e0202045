// Building the course while flying: 20 km of the course kit at 70 units a second, a frame every 1/60 s,
// a 1280 x 720 camera (75 degrees, planes 1 to 5000) behind the player and a section of dense spawners.
// Each frame's build_next_section is timed (p50, p99, max, the first call apart, and the time per tile
// laid) and set against a plain builder in the same run, which makes a new static scene and Bullet
// object for every tile it lays and destroys them once they are behind. Run headless with
// SDL_VIDEODRIVER=offscreen.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "App/Data/vexil_Level.h"
#include "App/Entities/vexil_Game.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Physics20/phys_CollisionGeometry.h"
#include "Engine/Physics20/phys_CollisionObject.h"
#include "Engine/Physics20/phys_CollisionShape.h"
#include "Engine/Physics20/phys_CollisionShape_TriMesh.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_PlayHarness.h"
#include "visual3d/v3_StaticScene.h"

namespace {

constexpr float CourseBenchDistance = 20000.0f;
constexpr float CourseBenchLookAhead = 300.0f;

struct CourseBenchTimes {
  std::vector<double> frame_ms;
  double first_ms = 0.0;
  double laying_ms = 0.0;
  uint32_t laid = 0;
};

void course_bench_report(benchmark::State& state, CourseBenchTimes& t)
{
  std::sort(t.frame_ms.begin(), t.frame_ms.end());
  const size_t n = t.frame_ms.size();
  state.counters["p50_ms"] = n ? t.frame_ms[n / 2] : 0.0;
  state.counters["p90_ms"] = n ? t.frame_ms[n * 9 / 10] : 0.0;
  state.counters["p99_ms"] = n ? t.frame_ms[std::min(n - 1, n * 99 / 100)] : 0.0;
  state.counters["max_ms"] = n ? t.frame_ms[n - 1] : 0.0;
  state.counters["first_ms"] = t.first_ms;
  state.counters["ms_per_tile"] = t.laid ? t.laying_ms / t.laid : 0.0;
  state.counters["tiles_laid"] = double(t.laid);
}

// The kit, the modules and the level, up for the whole program.
struct CourseBenchWorld {
  std::unique_ptr<support::PlayHarness> play;
  std::unique_ptr<support::CourseKit> kit;
  std::unique_ptr<Level> level;       // with the dense spawners
  std::unique_ptr<Level> bare_level;  // the same sections without spawners: laying alone, as the peer

  CourseBenchWorld()
  {
    support::enter_play_folder("bench-course");
    play = std::make_unique<support::PlayHarness>();
    kit = std::make_unique<support::CourseKit>("bench-course-kit");
    const float depths[3] = {30, 45, 60};
    for (int i = 0; i < 3; ++i) {
      support::KitPrefab p;
      p.name = "c" + std::to_string(i);
      p.depth = depths[i];
      for (float z = 3; z < depths[i]; z += 6)
        for (float x : {-12.0f, 0.0f, 12.0f}) p.markers.push_back(support::kit_spot(x, 1, z));
      kit->add(p);
    }
    if (!kit->load()) std::abort();
    support::CourseKit::add_prototypes({"Rock01", "Gem", "Mine"});
    level = support::make_level();
    std::string text = kit->env_prefab_text() + "world_limit { x_min = -18 ; x_max = 18 }\n";
    const std::string envs = "environment { prefab = c0 ; weight = 1 } environment { prefab = c1 ; weight = 2 } "
                             "environment { prefab = c2 ; weight = 3 }";
    text += "section { length = 2000 " + envs + " entity { period = 20 type { id = Gem } } }\n";
    text += "section { length = 1000000 " + envs +
            " entity { period = 2 type { id = Gem } type { id = Mine } }"
            " entity { period = 3 type { id = Rock01 } spotless_spawn { enabled = true ; radius = 2 } }"
            " entity { period = 5 type { id = Mine } spotless_spawn { enabled = true ; add_nospawn_volume = true } } }\n";
    if (!support::load_level_text(text, *level)) std::abort();
    bare_level = support::make_level();
    if (!support::load_level_text(kit->env_prefab_text() + "section { length = 2000 " + envs + " }\nsection { length = 1000000 " +
                                      envs + " }\n",
                                  *bare_level))
      std::abort();
  }
};

CourseBenchWorld& course_bench_world()
{
  static CourseBenchWorld* w = new CourseBenchWorld;
  return *w;
}

void BM_CourseBuilder(benchmark::State& state)
{
  CourseBenchWorld& w = course_bench_world();
  vexil::Game& g = vexil::Game::instance();
  CourseBenchTimes t;
  uint32_t created = 0;
  for (auto _ : state) {
    support::CaptureLog quiet;
    g.reset_sections();
    g.clear();
    game::Entity::destroy_all();
    game::Entity::update(0.0f);
    w.play->place_player(0, 10, 0);
    w.play->look_ahead = CourseBenchLookAhead;
    g.start(state.range(0) ? *w.level : *w.bare_level, 1111111);
    t = CourseBenchTimes();
    bool first = true;
    w.play->forget();
    while (w.play->player_position().z < CourseBenchDistance) {
      w.play->frame();
      const double ms = w.play->last_build_ms;
      if (first) t.first_ms = ms;
      else t.frame_ms.push_back(ms);
      first = false;
      // The harness records each tile as it is laid: what this frame laid.
      if (!w.play->laid.empty()) {
        t.laying_ms += ms;
        t.laid += uint32_t(w.play->laid.size());
      }
      w.play->laid.clear();
      w.play->spawned.clear();
    }
    created = g.tile_count();
  }
  course_bench_report(state, t);
  state.counters["tiles_created"] = double(created);
  state.counters["tiles_reused"] = double(t.laid > created ? t.laid - created : 0);
}
// Argument 1: with the dense spawners (the budget's case); 0: laying and releasing alone.
BENCHMARK(BM_CourseBuilder)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// The peer: the same prefab sequence laid end to end, a new scene and collision object a tile.
void BM_PlainBuilder(benchmark::State& state)
{
  CourseBenchWorld& w = course_bench_world();
  CourseBenchTimes t;
  const char* names[3] = {"c0", "c1", "c2"};
  const float depths[3] = {30, 45, 60};
  std::unique_ptr<phys::CollisionShape> shapes[3];
  for (int i = 0; i < 3; ++i) {
    phys::CollisionGeometry* cdg = phys::find_geometry((std::string(names[i]) + "_w").c_str());
    if (!cdg) std::abort();
    shapes[i].reset(phys::create_trimesh_shape(cdg->positions(), cdg->vertex_count(), cdg->indices(), cdg->triangle_count()));
  }
  struct PlainTile {
    viz3::StaticScene* scene;
    phys::CollisionObject* object;
    float end_z;
  };
  for (auto _ : state) {
    RandomChoice choice;
    const float weights[3] = {1, 2, 3};
    choice.set_weights(weights, 3);
    choice.set_no_repeat();
    std::deque<PlainTile> laid;
    float end_z = 0.0f;
    t = CourseBenchTimes();
    bool first = true;
    w.play->place_player(0, 10, 0);
    while (w.play->player_position().z < CourseBenchDistance) {
      Vector3 p = w.play->player.translation();
      p.z += w.play->speed * w.play->dt;
      w.play->player.set_translation(p);
      w.play->follow();
      const auto t0 = std::chrono::steady_clock::now();
      uint32_t laid_now = 0;
      while (end_z < p.z + 5.0f + CourseBenchLookAhead) {
        const uint32_t k = choice.next();
        PlainTile tile;
        tile.scene = new viz3::StaticScene;
        tile.scene->load(names[k]);
        const Matrix4 xf = Matrix4::translation_matrix(Vector3{0, 0, end_z});
        tile.scene->set_xform(xf);
        tile.object = phys::CollisionObject::create(*shapes[k], 1, -1);
        tile.object->set_xform(xf);
        tile.object->refresh_filter();
        end_z += depths[k];
        tile.end_z = end_z;
        laid.push_back(tile);
        ++laid_now;
      }
      while (!laid.empty() && w.play->camera.position().z > laid.front().end_z + 15.0f) {
        delete laid.front().scene;
        phys::destroy_object(laid.front().object);
        laid.pop_front();
      }
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      if (first) t.first_ms = ms;
      else t.frame_ms.push_back(ms);
      first = false;
      if (laid_now) {
        t.laying_ms += ms;
        t.laid += laid_now;
      }
    }
    for (PlainTile& tile : laid) {
      delete tile.scene;
      phys::destroy_object(tile.object);
    }
  }
  course_bench_report(state, t);
  state.counters["tiles_created"] = double(t.laid);
}
BENCHMARK(BM_PlainBuilder)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
