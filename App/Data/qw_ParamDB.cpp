/*
 * Fills the global tuning record from defaults and then from a file, and tests values that other
 * code divides by, loops on or needs a minimum count of. load_param_db puts the check on the
 * record's interface as a hook, so it also runs after later reloads. The check logs what it finds
 * and returns false but repairs nothing, so readers of ParamDB must still cope with a bad value.
 */
#include "App/Data/qw_ParamDB.h"

#include <memory>

#include "Core/da_Serializable.h"
#include "Core/dbg_Log.h"

qw_Param ParamDB;

namespace qw {

namespace {

const char* const ParamChannel = "qw_Param";

void check_loaded_params(da::Serializable& iface) { check_param_db(*static_cast<const qw_Param*>(iface.instance())); }

template <class P>
bool check_proximity(const char* name, const P& p)
{
  // a record whose values are all 0 grants nothing and is never divided by
  if (p.min_value == 0 && p.max_value == 0) return true;
  // Equal distances fail as well: a range from 5 to 5 has width 0 and cannot be divided by.
  if (p.max_distance > p.min_distance) return true;
  Log::error(ParamChannel, "gameplay.score_calc.%s: max_distance %g is not above min_distance %g\n", name,
             double(p.max_distance), double(p.min_distance));
  return false;
}

bool check_positive(const char* path, float v)
{
  // NaN compares false here, so it is reported just like 0 or a negative value.
  if (v > 0.0f) return true;
  Log::error(ParamChannel, "base_camera.%s is %g, it must be above 0\n", path, double(v));
  return false;
}

} // namespace

void load_param_db(const char* file)
{
  // the defaults are built on the heap (the record is large) and copied in; the interface stays
  std::unique_ptr<qw_Param> defaults(new qw_Param);
  ParamDB = *defaults;
  da::Serializable* iface = da::find_or_create(&ParamDB);
  // Set before the bind, so that the first load is checked too.
  iface->set_loaded_hook(&check_loaded_params);
  da::Serializable::bind(iface, file, ParamRoot);
}

bool check_param_db(const qw_Param& db)
{
  bool ok = true;
  uint32_t classes = db.gameplay.speed_class.count();
  if (classes < 1 || classes > 4) {
    Log::error(ParamChannel, "%u speed classes, the game needs 1 to 4\n", classes);
    ok = false;
  }
  uint32_t presets = db.visual.lighting.count();
  if (presets < 8) {
    Log::error(ParamChannel, "%u lighting presets, the game needs at least 8 (Dark Flight uses 7)\n", presets);
    ok = false;
  }
  if (db.gameplay.zone.segment.count() == 0) {
    Log::error(ParamChannel, "no Zone segment, Zone mode needs at least one\n");
    ok = false;
  }
  // the experience loop ends only when every level needs at least one point more
  if (db.gameplay.level_up.level1_tnl < 1) {
    Log::error(ParamChannel, "gameplay.level_up.level1_tnl is %i, it must be at least 1\n",
               db.gameplay.level_up.level1_tnl);
    ok = false;
  }
  // The negated form also catches NaN. A factor of exactly 1 passes: with 100 points for level 1,
  // level 2 then costs 100 too.
  if (!(db.gameplay.level_up.tnl_k >= 1.0f)) {
    Log::error(ParamChannel, "gameplay.level_up.tnl_k is %g, it must be at least 1\n",
               double(db.gameplay.level_up.tnl_k));
    ok = false;
  }
  const param::ScoreCalc& sc = db.gameplay.score_calc;
  // &= calls the function even when ok is already false, so one run reports all violations.
  ok &= check_proximity("side_proximity_bonus", sc.side_proximity_bonus);
  ok &= check_proximity("ground_proximity_bonus", sc.ground_proximity_bonus);
  ok &= check_proximity("zoom_proximity_bonus", sc.zoom_proximity_bonus);
  // the flight camera divides by these
  ok &= check_positive("angular_motion.full_slerp_time", db.base_camera.angular_motion.full_slerp_time);
  ok &= check_positive("strafe.period", db.base_camera.strafe.period);
  ok &= check_positive("strafe.offset.period", db.base_camera.strafe.offset.period);
  return ok;
}

// Example: 0x80FF4000 gives out = {0, 64/255, 1, 128/255}, since byte 0 is 0x00, byte 1 is 0x40,
// byte 2 is 0xFF and byte 3 is 0x80.
void unpack_color(uint32_t packed, float out[4])
{
  for (uint32_t k = 0; k < 4; ++k) out[k] = float((packed >> (8 * k)) & 0xFFu) / 255.0f;
}

} // namespace qw
