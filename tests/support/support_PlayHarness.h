#pragma once
// A headless frame of play for the game's tests: the physics world (with the game's collision groups),
// the logic and animation modules and the entity system started, a course kit to fly over, and frames at
// a fixed step in the game's order: world update, physics step, course building, up to 10 deferred
// sweep tests. The player's transform is scripted (straight ahead at a speed) until the game flies it;
// the camera follows behind it. Screenshots go through support::WorldFrame.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "Core/core_Matrix.h"
#include "tests/support/support_CourseKit.h"
#include "tests/support/support_GpuDevice.h"
#include "visual3d/cam_Camera.h"

namespace ani2 {
class AnimationModule;
}

namespace support {

class PlayHarness {
public:
  // The modules go up here and down (with the course builder cleared first) in the destructor.
  PlayHarness();
  ~PlayHarness();
  PlayHarness(const PlayHarness&) = delete;
  PlayHarness& operator=(const PlayHarness&) = delete;

  // One frame: the script (or straight flight at `speed`) moves the player, the camera follows, then
  // the world, physics, course and sweeps run.
  void frame();
  // Frames until the player has passed z.
  void fly_to(float z);
  void place_player(float x, float y, float z);
  Vector3 player_position() const { return player.translation(); }
  // The camera 20 behind and 6 above the player, looking along +z.
  void follow();

  // What the last frame took in the course builder, in milliseconds.
  double last_build_ms = 0.0;

  cam::Camera camera;
  Matrix4 player;
  float speed = 70.0f;
  float dt = 1.0f / 60.0f;
  float look_ahead = 300.0f;
  uint32_t frames = 0;
  // Replaces the straight flight: moves `player` for the frame.
  std::function<void(PlayHarness&)> script;
  // Off, the camera is left to whoever drives it (a camera controller).
  bool camera_follows = true;

  // What the course builder did, recorded after every frame: each tile as it was laid, each entity as
  // it first appeared.
  struct LaidTile {
    uint32_t serial;
    std::string prefab;
    float begin_z;
    uint32_t section;
  };
  struct Spawned {
    std::string type;
    Vector3 position;
  };
  std::vector<LaidTile> laid;
  std::vector<Spawned> spawned;
  void record();
  // Starts the records afresh (a course restarted from its beginning).
  void forget();

private:
  std::unique_ptr<ani2::AnimationModule> _animation;
  std::unordered_set<uint64_t> _seen;
  float _laid_z = -1e30f;
};

// For programs without the test framework's cases (benchmarks, fuzz targets): a fresh working folder
// named from the prefix under /tmp, the render device, the resource cache with textures and the
// content's shaders, as PlayCaseTest has them.
void enter_play_folder(const char* prefix);

// A case on the render device with the content's shaders, a course kit and a play harness.
class PlayCaseTest : public TextureCaseTest {
protected:
  void SetUp() override;
  void TearDown() override;

  // Loads the kit and starts the builder on the level text (kit env_prefab entries are prepended).
  bool start_level(const std::string& level_text, uint32_t seed);

  CourseKit kit;
  std::unique_ptr<Level> level;
  std::unique_ptr<PlayHarness> play;
};

} // namespace support
