// Level files come from the game's data: any bytes read as a level, started on the course kit's prefabs
// (added to whatever the bytes name) and flown for 300 frames, must neither crash nor hang, and the
// builder's pools must stay bounded.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "App/Data/vexil_Level.h"
#include "App/Entities/vexil_Game.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/dbg_CrashHooks.h"
#include "Engine/Game/g_Entity.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_PlayHarness.h"

namespace {

int fuzz_course_quiet_assert(const char*, const char*, const char*, int, bool, void*) { return 0; }

struct FuzzCourse {
  std::unique_ptr<support::PlayHarness> play;
  std::unique_ptr<support::CourseKit> kit;
  std::unique_ptr<Level> kit_level, level;

  FuzzCourse()
  {
    support::enter_play_folder("fuzz-course");
    play = std::make_unique<support::PlayHarness>();
    kit = std::make_unique<support::CourseKit>("fuzz-course-kit");
    for (int i = 0; i < 3; ++i) {
      support::KitPrefab p;
      p.name = "fz" + std::to_string(i);
      p.depth = 30.0f + 15.0f * float(i);
      p.markers = {support::kit_spot(0, 1, 10, "Gem"), support::kit_spot(5, 1, 12), support::kit_spot(-5, 1, 5, "M", true),
                   support::kit_marker("nospawn", 8, 0, 20, 3, 2, 3)};
      p.bend = i == 2 ? 6.0f : 0.0f;
      kit->add(p);
    }
    if (!kit->load()) std::abort();
    support::CourseKit::add_prototypes({"Rock01", "Gem"});
    kit_level = support::make_level();
    support::load_level_text(kit->env_prefab_text(), *kit_level);
    level = support::make_level();
  }
};

FuzzCourse*& fuzz_course()
{
  static FuzzCourse* course = nullptr;
  return course;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1 || size > (1u << 16)) return 0;
  dbg::set_assert_callback(&fuzz_course_quiet_assert, nullptr);
  static FuzzCourse* f = [] {
    FuzzCourse* made = new FuzzCourse;
    // At exit the kit's records go back to their pools before the caches' own statics go. The harness
    // stays (still reachable): the part classes its teardown would update may be gone by then.
    std::atexit([] {
      vexil::Game::instance().reset_sections();
      vexil::Game::instance().clear();
      fuzz_course()->kit.reset();
    });
    fuzz_course() = made;
    return made;
  }();
  support::CaptureLog quiet;

  DataTree tree;
  DataParser parser;
  Level::da_desc().reset(f->level.get());
  if (parser.parse_memory(reinterpret_cast<const char*>(data), uint32_t(size), tree, DataParser::FormatText, "fuzz-level") &&
      tree.root_node()) {
    const DataNode* node = tree.root_node()->find_child("Level");
    Level::da_desc().load(node ? node : tree.root_node(), f->level.get());
  }
  for (const level::EnvPrefab& p : f->kit_level->env_prefab)
    if (f->level->env_prefab.count() < f->level->env_prefab.max_size()) f->level->env_prefab.push(p);

  vexil::Game& g = vexil::Game::instance();
  f->play->place_player(0, 10, 0);
  if (f->level->section.count()) {
    g.start(*f->level, uint32_t(data[0]) * 0x01010101u);
    for (int i = 0; i < 300; ++i) f->play->frame();
  }
  // A frame lays at most 64 tiles; steady flying reuses them.
  if (g.tile_count() > 300u * vexil::Game::MaxTilesPerCall || g.placed_count() > g.tile_count()) std::abort();
  f->play->laid.clear();
  f->play->spawned.clear();
  f->play->forget();
  g.reset_sections();
  g.clear();
  game::Entity::destroy_all();
  game::Entity::update(0.0f);
  return 0;
}
