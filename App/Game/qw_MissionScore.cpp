// The score of a run: the per-frame probes swept through the physics world, ticks and runs and their
// payouts, evade, no-hit and distance bonuses, the multiplier with its milestones, the chain, the
// "score-inc" queue.
#include "App/Game/qw_MissionScore.h"

#include <cmath>
#include <cstdio>

#include "App/Data/qw_Catalogs.h"
#include "App/Data/qw_ParamDB.h"
#include "App/Data/qw_Progression.h"
#include "App/Data/qw_Switches.h"
#include "App/Entities/qw_EntityPart_PlayerCtrl.h"
#include "App/Game/qw_App_Mission.h"
#include "App/Game/qw_ui_Notification.h"
#include "Core/core_Format.h"
#include "Core/core_Hash.h"
#include "Core/core_Matrix.h"
#include "Core/da_TagSet.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPart_Phys.h"
#include "Engine/Physics20/phys_CollisionObject.h"
#include "Engine/Physics20/phys_CollisionShape.h"
#include "Engine/Physics20/phys_PhysWorld.h"
#include "audio/a_Sound.h"

namespace qw {

namespace {

// The index is shared by these three tables, the probe arrays and the mission's effect calls: 0 is
// forward and 3 is down, and the code tests for both numbers directly.
const char* const ProbeNames[4] = {"forward", "left", "right", "down"};
const Vector3 ProbeDirections[4] = {{0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}};
// The axis along which a run's length is measured. The forward probe counts vertical movement, the
// other three count movement along z.
const Vector3 ProbeAxes[4] = {{0, 1, 0}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
// Indexed by the multiplier itself. The first two entries are null and the last index is 10, so a
// caller has to check for 2 to 10 first.
const char* const MultiplierTrophies[11] = {nullptr,
                                            nullptr,
                                            "TROPHY__MULTIPLIER_NICE",
                                            "TROPHY__MULTIPLIER_COOL",
                                            TrophyMultiplierGreat,
                                            "TROPHY__MULTIPLIER_AWESOME",
                                            "TROPHY__MULTIPLIER_WONDERFUL",
                                            "TROPHY__MULTIPLIER_INCREDIBLE",
                                            "TROPHY__MULTIPLIER_UBBELIEVABLE",
                                            "TROPHY__MULTIPLIER_FANTASTIC",
                                            "TROPHY__MULTIPLIER_PHENOMENAL"};

// One shape for the forward, side and ground parameters, so that probe_tick needs a single
// calculation.
struct ProbeParams {
  float length_multiplier, min_distance, max_distance;
  int32_t min_value, max_value;
};

ProbeParams probe_params(const param::ScoreCalc& c, uint32_t k)
{
  // Left and right share the side values; only probe 3 uses the ground values.
  if (k == 0) {
    const auto& z = c.zoom_proximity_bonus;
    return {z.length_multiplier, z.min_distance, z.max_distance, z.min_value, z.max_value};
  }
  const param::ProximityValues& v = k == 3 ? static_cast<const param::ProximityValues&>(c.ground_proximity_bonus)
                                           : static_cast<const param::ProximityValues&>(c.side_proximity_bonus);
  return {v.length_multiplier, v.min_distance, v.max_distance, v.min_value, v.max_value};
}

float score_speed_factor()
{
  const auto& classes = ParamDB.gameplay.speed_class;
  const int32_t i = cur_speed_class();
  // A speed class outside the table is reported and then scores with factor 1.
  const bool ok = i >= 0 && uint32_t(i) < classes.count();
  TASSERT_MSG(ok, "i<_size");
  return ok ? classes[uint32_t(i)].score_multiplier : 1.0f;
}

Random& kill_random()
{
  // Lives outside the score object, so a reset does not restart its sequence.
  static Random r;
  return r;
}

// Tells whether the parameters define the "score" pickup style; without it probe_tick skips the
// popup but still pays.
bool has_score_style()
{
  const uint32_t h = calc_hash("score");
  const auto& styles = ParamDB.ui.notification.pickup_style;
  for (uint32_t i = 0; i < styles.count(); ++i)
    if (styles[i].uid.hash() == h) return true;
  return false;
}

float length_of(const Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

} // namespace

MissionScore::MissionScore() : _distance_bonus(&mem::std_mem()), _nohit_bonus(&mem::std_mem()) {}

MissionScore::~MissionScore()
{
  // The object was created over the shape, so it has to go before the shape is deleted.
  if (_probe_object) phys::destroy_object(_probe_object);
  delete _probe_shape;
}

int32_t MissionScore::add_saturated(int32_t a, int64_t b)
{
  // The sum is formed in 64 bits and then clamped: 2147483000 plus 1000 gives 2147483647 instead
  // of a negative number.
  const int64_t s = int64_t(a) + b;
  if (s > INT32_MAX) return INT32_MAX;
  if (s < INT32_MIN) return INT32_MIN;
  return int32_t(s);
}

void MissionScore::reset()
{
  const param::ScoreCalc& c = ParamDB.gameplay.score_calc;
  // Keeps a pointer to the live parameters. A null here is how update knows that no reset has
  // happened yet.
  _calc = &c;
  _last_distance = 0.0f;
  _points = 0;
  _multiplier = 1.0f;
  _chain = 0;
  _chain_time = c.chain.fade_duration;
  _multiplier_hold = 0.0f;
  _decay_delay = 0.0f;
  // Both bonus lists are rebuilt from the parameters on each reset, with every tracker starting at
  // its full distance or unawarded.
  _distance_bonus.resize(c.distance_bonus.count());
  for (uint32_t i = 0; i < c.distance_bonus.count(); ++i)
    _distance_bonus[i] = {c.distance_bonus[i].distance, c.distance_bonus[i].value, c.distance_bonus[i].distance};
  _nohit_bonus.resize(c.nohit_bonus.count());
  for (uint32_t i = 0; i < c.nohit_bonus.count(); ++i)
    _nohit_bonus[i] = {c.nohit_bonus[i].duration, c.nohit_bonus[i].value, c.nohit_bonus[i].title.c_str(), false};
  _time_since_hit = 0.0f;
  // The evade states sit in a fixed array; evade_step looks at no more than four entries of the
  // list.
  TASSERT_MSG((sizeof(_evade) / sizeof(_evade[0])) >= c.obstacle_evade_bonus.count(),
              "(sizeof(_evade)/sizeof(_evade[0])) >= ParamDB.gameplay.score_calc.obstacle_evade_bonus.count()");
  for (Evade& e : _evade) e = Evade{};
  for (uint32_t k = 0; k < 4; ++k) {
    _probe[k] = ProximityProbe{};
    _probe[k].direction = ProbeDirections[k];
    _probe[k].axis = ProbeAxes[k];
    _probe[k].name = ProbeNames[k];
    _range_error_reported[k] = false;
  }
  _sfx_pending = _sfx_level = 0;
  _sfx_countdown = 0.0f;
  _sfx_decay = ParamDB.ui.hud_score.sfx_level_decay_duration;
  _sfx_decaying = false;
  _hits = 0;
}

void MissionScore::clear_probes()
{
  // Drops running probes without a payout and without telling the mission, so their effects are
  // not ended here. Direction, axis and name stay.
  for (ProximityProbe& p : _probe) p.active = false, p.distance_sum = 0.0f, p.samples = 0, p.length = 0.0f, p.run_points = 0;
}

// The whole-number multiplier used for scoring and display, between 1 and the maximum. The stored
// value has a fraction and may lie above the maximum: 10.5 reads as 10.
int32_t MissionScore::multiplier() const
{
  const int32_t max_value = _calc ? _calc->multiplier.max_value : 10;
  const int32_t f = int32_t(std::floor(_multiplier));
  if (f <= 0) return 1;
  return f > max_value ? max_value : (f < 1 ? 1 : f);
}

void MissionScore::add_points(int32_t points)
{
  // Cut to a whole number twice: 125 points at x3 make 375, and a speed factor of 1.5 makes that
  // 562.5, so 562 are added. Callers pass the unscaled value, and that is also what they announce
  // through score_event.
  const float scaled = float(int64_t(float(points) * float(multiplier()))) * score_speed_factor();
  // A wrap past 32 bits would show and upload a negative score: the sum saturates.
  _points = add_saturated(_points, int64_t(scaled));
  // Every payout is also one link of the chain, whatever its size.
  chain_step();
}

void MissionScore::chain_step()
{
  ++_chain;
  _chain_time = _calc ? _calc->chain.fade_duration : 3.0f;
  if (get_game_mode() != ModeChallenge) return;
  // Exact comparisons, so each trophy comes up only at the step that reaches its number. This
  // relies on the chain growing by one at a time.
  const char* trophy = _chain == 1 ? "TROPHY__FIRST_COMBO"
                       : _chain == 100 ? "TROPHY__NICE_COMBO"
                       : _chain == 1000 ? "TROPHY__GREAT_COMBO"
                       : _chain == 10000 ? "TROPHY__OVRA_COMBO"
                                         : nullptr;
  if (trophy) unlock_trophy(calc_hash(trophy));
}

void MissionScore::raise_multiplier(float amount)
{
  // Only Arcade has a growing multiplier, and nothing raises it while the hold after a loss is
  // running.
  if (_multiplier_hold > 0.0f || get_game_mode() != ModeArcade || !_calc) return;
  const auto& m = _calc->multiplier;
  const int32_t old_value = multiplier();
  // The extra half is a reserve: at a maximum of 10 the value can reach 10.5, and decay must use
  // up more than 0.5 before x10 is lost.
  const float cap = float(m.max_value) + 0.5f;
  _multiplier = _multiplier + amount < cap ? _multiplier + amount : cap;
  const int32_t new_value = multiplier();
  // Growth within the same whole number stays silent; voice, decay delay and bonus belong to a new
  // step.
  if (new_value <= old_value) return;
  if (_mission && new_value >= 2 && new_value <= 10) {
    char voice[16];
    snprintf(voice, sizeof voice, "score-%ix", int(new_value));
    _mission->play_voice(voice, 0.05f);
  }
  // Gives the new step three seconds before update lets it decay.
  _decay_delay = 3.0f;
  // Searches from the end and stops at the first milestone inside the step just made, so one raise
  // pays one bonus at most. With the list in ascending order that is the highest one passed.
  for (int32_t i = int32_t(m.achievement.count()) - 1; i >= 0; --i) {
    const param::Achievement& a = m.achievement[uint32_t(i)];
    if (!(old_value < a.value && a.value <= new_value)) continue;
    if (new_value >= 2 && new_value <= 10) unlock_trophy(calc_hash(MultiplierTrophies[new_value]));
    // The multiplier is already raised, so the bonus is scaled by its new value.
    add_points(a.bonus);
    if (_mission) {
      _mission->score_event(a.message.c_str(), a.bonus);
      char sub[32];
      snprintf(sub, sizeof sub, "x%u $SCORE_MULTIPLIER", unsigned(multiplier()));
      _mission->show_message(a.message.c_str(), sub, 1.0f, 1.0f, 1.0f, 1.0f);
      _mission->log_line("inc score-multiplier to %i", int(multiplier()));
    }
    break;
  }
}

void MissionScore::lower_multiplier(float amount, bool with_voice)
{
  // Truncation equals rounding down here, because the value is kept at 1 or more.
  const int32_t old_value = int32_t(_multiplier);
  _multiplier = _multiplier - amount > 1.0f ? _multiplier - amount : 1.0f;
  const int32_t new_value = int32_t(_multiplier);
  const int32_t max_value = _calc ? _calc->multiplier.max_value : 10;
  // Losing only a fraction changes nothing visible. Going from 3.02 to 2.97 crosses a whole
  // number, which starts the hold and shows "x2".
  if (!(new_value < old_value && new_value <= max_value)) return;
  _multiplier_hold = 1.5f;
  if (!_mission) return;
  char sub[32];
  snprintf(sub, sizeof sub, "x%u $SCORE_MULTIPLIER", unsigned(multiplier()));
  _mission->show_message("Multiplier Down", sub, 1.0f, 0.4f, 0.4f, 1.0f);
  if (with_voice) _mission->play_voice("damn", 0.05f);
  _mission->log_line("dec score-multiplier to %i", int(multiplier()));
}

// Creates the sphere that does the sweeps. As long as the object is missing update calls this
// again, and a shape from an earlier attempt is reused.
void MissionScore::make_probe_object()
{
  _trash_group = da::TagSet::parse("CollisionGroup", "trash");
  _player_group = da::TagSet::parse("CollisionGroup", "player");
  if (!_probe_shape) _probe_shape = phys::create_shape(phys::ShapeSphere, 1.0f, 1.0f, 1.0f);
  if (_probe_shape && !_probe_object) {
    const int32_t dead = int32_t(da::TagSet::parse("CollisionGroup", "dead"));
    _probe_object = phys::CollisionObject::create(*_probe_shape, dead ? dead : 1, -1);
    // Nothing meets the parked sphere; it only sweeps.
    if (_probe_object) _probe_object->set_collision_filter(dead ? dead : 1, 0);
    if (_probe_object) _probe_object->set_xform(Matrix4::translation_matrix(Vector3{0.0f, -1000.0f, 0.0f}));
  }
}

// Runs one frame of scoring in a fixed order: timers, no-hit bonuses, probes with evades, sounds,
// and decay last. The probes can cancel this frame's decay, so the flag is cleared before them and
// read after them.
void MissionScore::update(float dt)
{
  if (!_calc) reset();
  _time_since_hit += dt;
  _multiplier_hold -= dt;
  // Read before the delay is reduced, so decay begins one frame after the delay has run below
  // zero.
  const bool decay = _decay_delay < 0.0f;
  _decay_delay -= dt;
  _decay_cancelled = false;

  for (NohitTracker& t : _nohit_bonus) {
    // Each bonus is paid once per stretch without a hit; on_hit makes them available again.
    if (t.awarded || !(t.duration < _time_since_hit)) continue;
    add_points(t.value);
    t.awarded = true;
    if (_mission) _mission->score_event(t.title, t.value);
  }

  if (!_probe_object) make_probe_object();

  const bool recoil = _mission && _mission->_has_ctrl && EntityPart::PlayerCtrl::is_hit_responding(_mission->_player_ctrl);
  // While the player recoils no probe sweeps, and running ones are dropped unpaid. The evade
  // timers are set again every frame, so their 1.5 seconds count from the end of the recoil.
  if (recoil) {
    for (uint32_t k = 0; k < 4; ++k)
      if (_probe[k].active) {
        _probe[k].active = false;
        if (_mission) _mission->abort_proximity_fx(k);
      }
    for (Evade& e : _evade) e.timer = 1.5f, e.armed = false;
  } else if (_mission) {
    Vector3 origin = _mission->player_position();
    // The probes start 2 units ahead of the player along z.
    origin.z += 2.0f;
    for (uint32_t k = 0; k < 4; ++k) {
      probe_step(k, origin, dt);
      // Needs the forward distance measured in this same frame, hence directly after probe 0.
      if (k == 0) evade_step(_probe_distance[0], dt);
    }
  }

  sfx_step(dt);
  if (decay && !_decay_cancelled && _calc) lower_multiplier(_calc->multiplier.dec_speed * dt, true);
  if (_chain > 0) _chain_time -= dt;
}

void MissionScore::probe_step(uint32_t k, const Vector3& origin, float dt)
{
  (void)dt;
  const param::ScoreCalc& c = *_calc;
  ProximityProbe& p = _probe[k];
  float range = 0.0f;
  // The evade bonuses read the forward distance too, so this sweep must reach as far as the
  // longest of them. A forward run can therefore begin beyond the zoom range, where its level is
  // 0.
  if (k == 0) {
    range = c.zoom_proximity_bonus.max_distance;
    for (uint32_t i = 0; i < c.obstacle_evade_bonus.count(); ++i)
      if (c.obstacle_evade_bonus[i].distance > range) range = c.obstacle_evade_bonus[i].distance;
  } else {
    range = probe_params(c, k).max_distance;
  }

  // Stands for "nothing hit": larger than any sensible range, so it ends a run and counts as a
  // passed obstacle for the evades.
  float d = 1e9f;
  game::Handle hit_entity = NoHandle;
  Vector3 hit_point = origin;
  if (_probe_object && range > 0.0f) {
    phys::SweepQuery q;
    q.from = Matrix4::translation_matrix(origin);
    q.to = Matrix4::translation_matrix(origin + p.direction * range);
    // The sweep ignores the player's own group and the trash group.
    q.mask = int32_t(~(_trash_group | _player_group));
    phys::SweepHit hit;
    if (PhysWorld::instance().convex_sweep_test(_probe_object, q, hit)) {
      hit_point = hit.point;
      // Measured to the contact point and not along the swept path, so a contact can lie beyond
      // the range and then does not count.
      d = length_of(origin - hit.point);
      const game::Handle part = game::part_of_object(hit.object);
      if (part != game::InvalidHandle) game::Entity::from_part(&hit_entity, part);
    }
  }
  _probe_distance[k] = d;
  _probe_entity[k] = hit_entity;

  if (d < range) {
    if (!p.active) {
      p.active = true;
      // This first distance is added again at the end of the same call. Sum and count both double,
      // so the average is unaffected.
      p.distance_sum = d, p.samples = 1;
      p.length = 0.0f;
      p.countdown = ParamDB.ui.hud_score.interval;
      p.run_points = 0;
      // Makes the first frame's movement zero, so a new run starts without length.
      p.prev_origin = origin;
      if (_mission) _mission->start_proximity_fx(k, hit_point);
    }
    const Vector3 m = origin - p.prev_origin;
    const float axis_dot = p.axis.x * m.x + p.axis.y * m.y + p.axis.z * m.z;
    const float g = std::fabs(axis_dot);
    // Movement in either direction along the axis adds length, and the same amount runs the
    // countdown down. Ticks therefore depend on distance flown, not on time.
    p.length += g;
    p.countdown -= g;
    if (p.countdown < 0.0f) probe_tick(k, origin, m, d);
    // Tested after the tick, so a payout from this frame stands; only the closing bonus is lost,
    // because end_run is not called.
    if (k == 0 && (std::fabs(m.x) > 0.1f || m.y < 0.0f)) {
      // Drifting sideways or sinking is no climb past the obstacle: the run is void.
      p.active = false;
      if (_mission) _mission->abort_proximity_fx(k);
      return;
    }
    p.distance_sum += d;
    p.samples += 1;
    p.prev_origin = origin;
  } else if (p.active) {
    end_run(k);
  }
}

// Values one interval of a run from its average distance. The points go into run_points and the
// popup, not into the score: end_run turns the sum into a bonus later.
void MissionScore::probe_tick(uint32_t k, const Vector3& origin, const Vector3& m, float d)
{
  const param::ScoreCalc& c = *_calc;
  ProximityProbe& p = _probe[k];
  const ProbeParams pp = probe_params(c, k);
  // A forward run pays nothing until it has climbed past min_length. Its ticks still happen and
  // keep the level up to date.
  const bool counts = k != 0 || p.length > c.zoom_proximity_bonus.min_length;
  const float a = p.samples ? p.distance_sum / float(p.samples) : 0.0f;
  int32_t points = 0;
  const float span = pp.max_distance - pp.min_distance;
  if (span <= 0.0f) {
    // An empty range pays nothing and shows level 0 (once said per run, never divided by).
    if (!_range_error_reported[k]) {
      Log::error("qw_MissionScore", "proximity range of probe \"%s\" is empty (max_distance %g <= min_distance %g)\n",
                 p.name, double(pp.max_distance), double(pp.min_distance));
      _range_error_reported[k] = true;
    }
    if (_mission) _mission->set_proximity_level(k, 0.0f);
  } else {
    if (counts) {
      float cl = a < 0.0f ? 0.0f : (a > pp.min_distance ? pp.min_distance : a);
      points = int32_t(pp.length_multiplier * (float(pp.min_value) + float(pp.max_value) * (1.0f - (cl - pp.min_distance) / span)) * p.length);
    }
    // The effect's strength: with a range of 2 to 10 an average of 4 gives 0.75, and anything at 2
    // or nearer gives 1.
    float e = a < pp.min_distance ? pp.min_distance : (a > pp.max_distance ? pp.max_distance : a);
    if (_mission) _mission->set_proximity_level(k, 1.0f - (e - pp.min_distance) / span);
  }

  if (points > 0) {
    // Points next to an entity tagged "DynObj" count double, again with saturation.
    if (_probe_entity[k] != NoHandle && game::Entity::has_tags(_probe_entity[k], game::Entity::parse_tags("DynObj")))
      points = add_saturated(points, points);
    const int32_t mode = get_game_mode();
    // In Challenge the popup shows the single chain link gained and not the points.
    uint32_t shown = mode == ModeChallenge ? 1u : uint32_t(points);
    float colour[4] = {1, 1, 1, 1};
    cur_world_score_color(colour);
    if (mode == ModeDarkFlight || mode == ModeZone) {
      const uint32_t packed = mode == ModeDarkFlight ? ParamDB.gameplay.dark_flight.pickup_color : ParamDB.gameplay.zone.pickup_color;
      const float s2f = mode == ModeDarkFlight ? ParamDB.gameplay.dark_flight.score2fuel : ParamDB.gameplay.zone.score2fuel;
      unpack_color(packed, colour);
      // The added 1 keeps the popup from showing 0 for small gains: 120 points at a rate of 0.05
      // show 7.
      shown = uint32_t(float(points) * s2f + 1.0f);
      if (_mission) {
        if (_mission->_has_ctrl) EntityPart::PlayerCtrl::add_fuel(_mission->_player_ctrl, float(shown) * s2f);
        spawn_attached("PickupPowerDark", _mission->_player);
      }
    } else {
      // Outside Dark Flight and Zone a paid tick feeds the multiplier and the chain and holds off
      // this frame's decay.
      raise_multiplier(_calc->multiplier.inc_value);
      chain_step();
      _decay_cancelled = true;
    }
    if (has_score_style()) {
      Vector3 n = m;
      const float len = length_of(m);
      // Standing almost still gives no usable direction, so the tiny vector is kept as it is
      // instead of being divided by its length.
      if (len >= 1e-6f) n = m * (1.0f / len);
      const float off = ParamDB.ui.hud_score.msg_offset;
      PickupRequest r;
      r.style = calc_hash("score");
      // At the measured distance along the probe, shifted in the direction of flight, with half
      // the shift vertically.
      r.position = origin + p.direction * d + Vector3{n.x * off, 0.5f * n.y * off, n.z * off};
      r.move_duration = ParamDB.ui.hud_score.detach_duration;
      for (int i = 0; i < 4; ++i) r.colour[i] = colour[i];
      r.flags = PickupRequest::FollowPlayer | PickupRequest::MoveToWorld | PickupRequest::ColourOverride;
      notify_pickup(r, "+%u", shown);
    }
    _last_popup = shown;
    ++_popups;
    // Ticks beyond the queue's limit get no sound and do not raise the pitch level either.
    if (int32_t(_sfx_pending) < ParamDB.ui.hud_score.sfx_max_count) {
      ++_sfx_level, ++_sfx_pending;
      // Zeroing the countdown lets the first sound after a pause play in the next sfx_step.
      if (_sfx_decaying) _sfx_countdown = 0.0f, _sfx_decaying = false;
      _sfx_decay = ParamDB.ui.hud_score.sfx_level_decay_duration;
    }
  }
  p.run_points = add_saturated(p.run_points, points);
  // Starts a new average for the next interval. The length keeps growing over the whole run, so
  // later ticks pay more.
  p.distance_sum = 0.0f, p.samples = 0;
  // The lower bound lets the loop below finish with an interval of 0. One long step pays once,
  // however many intervals it covers: -25 with an interval of 10 ends at 5.
  const float interval = ParamDB.ui.hud_score.interval > 1e-3f ? ParamDB.ui.hud_score.interval : 1e-3f;
  while (p.countdown < 0.0f) p.countdown += interval;
}

void MissionScore::end_run(uint32_t k)
{
  const param::ScoreCalc& c = *_calc;
  ProximityProbe& p = _probe[k];
  // A forward run that stayed too short gets no title, and no title means no bonus.
  const char* title = k == 0 ? (p.length > c.zoom_proximity_bonus.min_length ? "Zoom" : nullptr) : (k == 3 ? "Low-Height" : "Close Call");
  p.active = false;
  // Comes before the early return, so the effect ends for unpaid runs as well.
  if (_mission) _mission->end_proximity_fx(k);
  if (!title || get_game_mode() == ModeZone) return;
  // Rounded down to tens plus 10: a run of 347 gives 350, and an empty one still gives 10.
  const int32_t bonus = add_saturated((p.run_points / 10) * 10, 10);
  add_points(bonus);
  if (_mission) {
    _mission->score_event(title, bonus);
    _mission->log_line("%s  +%i", title, int(bonus));
    if (k == 0 && bonus > 10000) _mission->play_voice("yahoo", 0.05f);
  }
  // Follows the payout, so the bonus is still scaled by the old multiplier.
  raise_multiplier(c.multiplier.inc_value);
  _decay_cancelled = true;
}

void MissionScore::evade_step(float d, float dt)
{
  const auto& list = _calc->obstacle_evade_bonus;
  for (uint32_t i = 0; i < list.count() && i < 4; ++i) {
    Evade& e = _evade[i];
    e.timer -= dt;
    // While the timer runs, the entry neither arms nor pays.
    if (!(e.timer < 0.0f)) continue;
    // Two stages: an obstacle nearer than the distance arms the entry, and its leaving that
    // distance pays. With a distance of 30, a reading of 22 arms and the next reading of 1e9 pays
    // once.
    if (list[i].distance > d) {
      e.armed = true;
    } else if (e.armed) {
      add_points(list[i].value);
      if (_mission) _mission->score_event(list[i].title.c_str(), list[i].value);
      e.armed = false;
    }
  }
}

// Plays the queued sounds one interval apart. The pitch level falls back to 0 only after the queue
// has been empty for the decay time, so quick successive ticks climb in pitch.
void MissionScore::sfx_step(float dt)
{
  const param::HudScore& h = ParamDB.ui.hud_score;
  if (_sfx_pending > 0) {
    _sfx_countdown -= dt;
    while (_sfx_countdown < 0.0f) {
      // Level 5 gives a pitch of 1.15; from level 15 on it stays at 1.85.
      _last_sfx_pitch = 0.8f + 0.07f * float(_sfx_level < 15 ? _sfx_level : 15);
      play_sound_2d("score-inc", 0.07f, _last_sfx_pitch);
      --_sfx_pending;
      if (_sfx_pending == 0) {
        _sfx_decaying = true;
        _sfx_decay = h.sfx_level_decay_duration;
        break;
      }
      _sfx_countdown += h.sfx_interval > 1e-3f ? h.sfx_interval : 1e-3f;
    }
  } else if (_sfx_decaying) {
    _sfx_decay -= dt;
    if (_sfx_decay < 0.0f) _sfx_level = 0, _sfx_decaying = false, _sfx_countdown = 0.0f;
  }
}

void MissionScore::update_distance(float distance, float dt)
{
  (void)dt;
  const float delta = distance - _last_distance;
  // Flying back changes nothing, not even the stored distance, so ground regained is not counted
  // twice.
  if (!(delta > 0.0f)) return;
  for (DistanceTracker& t : _distance_bonus) {
    t.remaining -= delta;
    if (!(t.remaining < 0.0f)) continue;
    // Carries the overshoot into the next interval. Each tracker pays at most once per call.
    t.remaining += t.interval;
    // Rounds the previous distance to the nearest hundred: 1980 becomes 2000 and 1149 becomes
    // 1100.
    const int64_t metres = (int64_t(_last_distance) + 50) / 100 * 100;
    char label[sizeof(NumberText::text) + 10];
    snprintf(label, sizeof label, "Survived %sm", format_number(metres, "'").c_str());
    if (_mission) _mission->score_event(label, t.value);
    add_points(t.value);
    if (_mission) _mission->log_line("score +%i : distance bonus", int(t.value));
  }
  // Updated after the loop, because the labels still read the old distance.
  _last_distance = distance;
}

void MissionScore::on_hit()
{
  for (NohitTracker& t : _nohit_bonus) t.awarded = false;
  // Takes one whole step and the fraction, so 4.7 falls to about 3.0. The 0.1 added next keeps
  // decay from taking another step at once.
  lower_multiplier(1.0f + (_multiplier - std::floor(_multiplier)), false);
  _multiplier += 0.1f;
  _time_since_hit = 0.0f;
  // Has to follow lower_multiplier, which may have set the shorter hold of 1.5.
  _multiplier_hold = 3.0f;
  ++_hits;
  for (Evade& e : _evade) e.timer = 1.5f, e.armed = false;
  for (uint32_t k = 0; k < 4; ++k)
    if (_probe[k].active) {
      // The hit voids running probes: their effects are aborted and no closing bonus is paid.
      _probe[k].active = false;
      if (_mission) _mission->abort_proximity_fx(k);
    }
  _sfx_pending = _sfx_level = 0;
  _sfx_countdown = 0.0f;
  _sfx_decaying = false;
}

void MissionScore::on_kill()
{
  static const char* const titles[3] = {"Crusher", "Smasher", "Destroyer"};
  // rand(3) has to stay within 0 to 2, the indices of the titles.
  const char* title = titles[kill_random().rand(3)];
  // Announces a flat 100, while add_points scales the same 100 by multiplier and speed class.
  if (_mission) _mission->score_event(title, 100);
  add_points(100);
}

} // namespace qw
