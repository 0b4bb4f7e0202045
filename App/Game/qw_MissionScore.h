#pragma once
// The score of a run: points, multiplier, chain, the no-hit, distance and evade bonuses, and the four
// proximity probes that pay for flying close to walls, ground and obstacles. Ticked by the mission
// every flying frame; hits and kills come from the contact handling.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_Vector.h"
#include "Engine/Game/g_Handle.h"

namespace phys {
class CollisionShape;
class CollisionObject;
}

namespace param {
struct ScoreCalc;
}

namespace qw {

class App_Mission;

// The trophy of integer multiplier 4, named in the pattern of the others.
inline constexpr const char* TrophyMultiplierGreat = "TROPHY__MULTIPLIER_GREAT";

struct ProximityProbe {
  Vector3 direction{0.0f, 0.0f, 1.0f};
  Vector3 axis{0.0f, 1.0f, 0.0f};
  bool active = false;
  float distance_sum = 0.0f;
  uint32_t samples = 0;
  float length = 0.0f;
  Vector3 prev_origin{0.0f, 0.0f, 0.0f};
  float countdown = 0.0f;
  int32_t run_points = 0;
  const char* name = "";
};

class MissionScore {
public:
  struct DistanceTracker {
    float interval = 0.0f;
    int32_t value = 0;
    float remaining = 0.0f;
  };
  struct NohitTracker {
    float duration = 0.0f;
    int32_t value = 0;
    const char* title = "";
    bool awarded = false;
  };
  struct Evade {
    float timer = 0.0f;
    bool armed = false;
  };

  MissionScore();
  ~MissionScore();
  MissionScore(const MissionScore&) = delete;
  MissionScore& operator=(const MissionScore&) = delete;

  void reset();
  void update(float dt);
  void update_distance(float distance, float dt);
  void add_points(int32_t points);
  int32_t multiplier() const;
  void chain_step();
  void raise_multiplier(float amount);
  void lower_multiplier(float amount, bool with_voice);
  void on_hit();
  void on_kill();
  // Every probe inactive, no payout (level start, hits, wall recoil).
  void clear_probes();

  // Saturating addition of points, never past INT32_MAX nor below INT32_MIN.
  static int32_t add_saturated(int32_t a, int64_t b);

  App_Mission* _mission = nullptr;
  const param::ScoreCalc* _calc = nullptr; // ParamDB.gameplay.score_calc
  float _last_distance = 0.0f;
  int32_t _points = 0;
  float _multiplier = 1.0f;
  uint32_t _chain = 0;
  float _chain_time = 0.0f;
  float _multiplier_hold = 0.0f;
  float _decay_delay = 0.0f;
  Array<DistanceTracker> _distance_bonus;
  Array<NohitTracker> _nohit_bonus;
  float _time_since_hit = 0.0f;
  phys::CollisionShape* _probe_shape = nullptr;
  phys::CollisionObject* _probe_object = nullptr;
  Evade _evade[4];
  ProximityProbe _probe[4];
  uint32_t _sfx_pending = 0;
  uint32_t _sfx_level = 0;
  float _sfx_countdown = 0.0f;
  float _sfx_decay = 0.0f;
  bool _sfx_decaying = false;
  uint32_t _trash_group = 0, _player_group = 0;
  uint32_t _hits = 0;

  // What the last update's probes saw, for the evade bonuses and the tests: distance and entity.
  float _probe_distance[4] = {1e9f, 1e9f, 1e9f, 1e9f};
  game::Handle _probe_entity[4] = {game::Handle(-1), game::Handle(-1), game::Handle(-1), game::Handle(-1)};

  // The last pop-up's shown value, how many, and the last "score-inc" pitch.
  uint32_t _last_popup = 0, _popups = 0;
  float _last_sfx_pitch = 0.0f;

private:
  bool _decay_cancelled = false;
  // One error per run when a proximity range is empty.
  bool _range_error_reported[4] = {false, false, false, false};

  void make_probe_object();
  void probe_step(uint32_t k, const Vector3& origin, float dt);
  void probe_tick(uint32_t k, const Vector3& origin, const Vector3& m, float d);
  void end_run(uint32_t k);
  void evade_step(float d, float dt);
  void sfx_step(float dt);
};

} // namespace qw
