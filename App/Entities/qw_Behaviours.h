#pragma once
// The game's behaviour classes (hazards, spawners, monsters) and what they share: their registration
// with the Behaviour part, the record of the player they test against, the level's keyword whose
// letters the key spawners hand out, and the tests of distance and time to the player.
// Main thread only.
#include <cstdint>

#include "Core/core_Matrix.h"
#include "Core/core_Random.h"
#include "Core/core_Vector.h"
#include "Engine/Game/g_Handle.h"

namespace qw {

constexpr const char* BehaviourChannel = "qw.Behaviours";
constexpr uint32_t BehaviourClassCount = 19;

// The registered names, in registration order.
const char* behaviour_class_name(uint32_t index);
// Registers every class with the Behaviour part; once, before any level loads.
void register_behaviours();

// The omni-light part draws through the render pipeline's renderables, a room above this one: the game
// hands its setters over at start-up. Until then (and for a key without a light) keys get no light
// settings.
struct KeyLightSetters {
  void (*set_radius)(game::Handle light, float radius) = nullptr;
  void (*set_intensity)(game::Handle light, float intensity) = nullptr;
  void (*set_color)(game::Handle light, float r, float g, float b, float a) = nullptr;
};
void set_key_light_setters(const KeyLightSetters& setters);

// --- the player record ---

// Level start: the transform, no velocity.
void set_tracked_player(const Matrix4& xform);
// Every frame: the velocity is the move since the last hand-over over dt (zero for dt <= 1e-6).
void track_player(const Matrix4& xform, float dt);
void mark_player_dead();
// Level start: the spawners' counters afresh and the player alive.
void reset_behaviour_state();

const Matrix4& tracked_player();
const Vector3& tracked_player_velocity();
bool is_player_alive();

// The player reaches p's depth within `seconds` at its current speed along z.
bool player_reaches_within(const Vector3& p, float seconds);
// Distance to the player in the x-z plane.
float player_horizontal_distance(const Vector3& p);
bool player_passed(const Vector3& p);

// --- the level's keyword ---

class KeyWord {
public:
  static constexpr uint32_t MaxKeyCount = 16;
  // Letters a keyword keeps; a longer one is cut here with a warning.
  static constexpr uint32_t MaxLetters = MaxKeyCount - 2;

  static void set(const char* word);
  // Marks every position of the letter; true when one of them was not collected before.
  static bool collect_letter(char c);
  static bool is_complete();
  static bool is_collected(uint32_t position);

  static const char* text();
  static uint32_t key_count();
  static uint32_t collected_count();
  // The distinct letters not yet picked up, in order of first appearance.
  static uint32_t letters_to_spawn_count();
  static char letter_to_spawn(uint32_t index);
  static bool is_letter_to_spawn(char c);
};

// Generator A decides whether a key carries a real letter, generator B draws letters.
Random& key_generator_a();
Random& key_generator_b();

} // namespace qw
