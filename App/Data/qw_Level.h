#pragma once
// The game's level record: the course builder's Level, then the game's own settings of the level (its
// lighting preset, air effect, course length and keyword, sky and flow effect) in one storage from one
// base address. Megabytes, like Level: heap or static storage only.
#include <cstdint>

#include "App/Data/vexil_Level.h"
#include "Core/core_FixedName.h"
#include "Core/da_Serializable.h"

namespace io {
class InStream;
}

namespace game_level {

// Not the tuning database's "gameplay": a type of its own under the same name.
struct Gameplay {
  float distance_limit = 100000.0f;
  da::String64 key_word{"danach"};
  DA_DESCRIBED(Gameplay);
};

struct Background {
  da::String64 image{"sky-default"};
  uint32_t color = 0xFFFFFFFFu;
  float color_intensity = 0.1f;
  DA_DESCRIBED(Background);
};

struct Object1 {
  uint32_t color = 0xFFFFFFFFu;
  float color_intensity = 0.1f;
  DA_DESCRIBED(Object1);
};

struct Object2 {
  uint32_t color = 0xFFFFFFFFu;
  float color_intensity = 0.1f;
  DA_DESCRIBED(Object2);
};

struct Sky {
  da::String64 irradiance{"sky-01--irradiance"};
  Background background;
  Object1 object1;
  Object2 object2;
  DA_DESCRIBED(Sky);
};

struct Size {
  float x = 5.0f, y = 5.0f, z = 5.0f;
  DA_DESCRIBED(Size);
};

struct Texcoord {
  float scale_x = 1.0f;
  float scale_y = 1.0f;
  float scroll_speed = 1.0f;
  DA_DESCRIBED(Texcoord);
};

struct Flow {
  da::String64 image{"fx-2"};
  float offset = 1.0f;
  uint32_t color_dark = 0xFF000000u;
  uint32_t color_lite = 0xFFFFFFFFu;
  Size size;
  Texcoord texcoord;
  DA_DESCRIBED(Flow);
};

} // namespace game_level

// Its interface applies Level's description first and its own second; a dotted path is answered by
// the own members first, else by Level's. The interface dies with the record (Level's base sees to it).
struct qw_Level : Level {
  int32_t lighting_i = 0;
  FixedName air_fx{"Air.Default"};
  game_level::Gameplay gameplay;
  game_level::Sky sky;
  game_level::Flow flow;

  // The root's child "qw_Level" loaded over the record; false, with the record unchanged, when the
  // file does not parse or has no such child.
  bool load_file(const char* path);
  bool load_stream(io::InStream& in);

  DA_DESCRIBED(qw_Level);
};
