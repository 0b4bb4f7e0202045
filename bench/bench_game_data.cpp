// Loading the tuning parameters: "config/param.tc" parsed and loaded member by member into the
// parameter record (text, and the same tree stored as TCB3), against nlohmann::json parsing the same
// content as JSON and filling the same structs with its plain from_json code, in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "App/Data/qw_Param.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/io_MemStream.h"

// The peer's plain conversions: fixed strings and names as JSON strings, fixed lists as arrays.
namespace nlohmann {
// The library finds a type's conversion through adl_serializer, so these specializations teach it
// the engine's containers without changing them. They stand before the macro lines below, whose
// generated functions use them for members of these types.
template <uint32_t C>
struct adl_serializer<FixedString<C>> {
  static void to_json(json& j, const FixedString<C>& s) { j = s.c_str(); }
  // get_ref borrows the string inside the JSON value instead of copying it, and throws a type
  // error when the value is not a string.
  static void from_json(const json& j, FixedString<C>& s) { s.set(j.get_ref<const std::string&>().c_str()); }
};
template <>
struct adl_serializer<FixedName> {
  static void to_json(json& j, const FixedName& s) { j = s.c_str(); }
  static void from_json(const json& j, FixedName& s) { s.assign(j.get_ref<const std::string&>().c_str()); }
};
template <class T, uint32_t C>
struct adl_serializer<CArray<T, C>> {
  static void to_json(json& j, const CArray<T, C>& a)
  {
    // Starts as an array so that an empty list is written as [] and not as null, which is what a
    // fresh json value holds.
    j = json::array();
    for (const T& e : a) j.push_back(e);
  }
  static void from_json(const json& j, CArray<T, C>& a)
  {
    // Entries past the capacity are dropped: with C = 4, an array of 6 gives n = 4 and an array of
    // 3 gives n = 3.
    uint32_t n = j.size() < C ? uint32_t(j.size()) : C;
    a.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
      // The benchmark fills one record again on each iteration, so a slot may still hold an entry
      // of the last pass; it goes back to its default before the conversion writes to it.
      a[i] = T();
      j[i].get_to(a[i]);
    }
  }
};
} // namespace nlohmann

// Generates a to_json and from_json pair whose keys are the member names. A key absent from the
// JSON takes its value from a default-constructed object instead of throwing. A member left out of
// a list is neither written nor read, so a new field of a record has to be added here too, or the
// peer does less work than the engine's loader.
#define QW_JSON NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT

namespace flycam {
// The generated functions are found by argument-dependent lookup, so each group sits in the
// namespace of its types. Nested records come before the ones that hold them, as StrafeOffset
// before Strafe.
QW_JSON(AngularMotion, full_slerp_time, hold_restoration_duration, max_speed)
QW_JSON(StrafeOffset, period, value)
QW_JSON(Strafe, period, banking_angle, offset)
QW_JSON(Lean, offset, bank, blendin_duration, blendout_duration)
QW_JSON(Jitter, period_min, period_max, ground_offset, side_offset, front_offset)
QW_JSON(VisibilityVert, offset, period)
QW_JSON(VisibilityCheck, width, height, distance, vert)
} // namespace flycam
QW_JSON(Config, back_offset, height, lookahead_distance, heading_offset, pitch_offset, horz_fov, near_plane, far_plane,
        angular_motion, strafe, lean, jitter, visibility_check)

namespace lighting {
QW_JSON(NearPlane, distance, color)
QW_JSON(FarPlane, distance, color)
QW_JSON(Fog, x_near, x_far, y_near, y_bottom, y_top, near_plane, far_plane)
QW_JSON(Ambient, intensity)
QW_JSON(PrimaryDirection, x, y, z)
QW_JSON(SecondaryDirection, x, y, z)
QW_JSON(PrimaryLight, intensity, direction)
QW_JSON(SecondaryLight, intensity, direction)
QW_JSON(Shading, cool_level, warm_level, sky_brightness)
QW_JSON(CasterDirection, x, y, z)
QW_JSON(CasterOffset, x, y, z)
QW_JSON(Shadow, opacity, variance_threshold, bleeding_threshold, caster_direction, caster_offset)
QW_JSON(Ssao, radius_near, radius_far, depth_diff_min, depth_diff_max, normal_cos_min, normal_cos_max, color)
QW_JSON(ChromaOffset, red, green, blue)
QW_JSON(Tonemap, shoulder_strength, linear_strength, linear_angle, toe_strength, toe_numerator, toe_denominator,
        linear_white_point)
} // namespace lighting
QW_JSON(qw_Lighting, color_lut, fog, ambient, primary_light, secondary_light, shading, shadow, ssao, chroma_offset,
        tonemap)

namespace param {
QW_JSON(CameraTransition, blendin_duration, blendout_duration)
QW_JSON(World, min_x, max_x, min_y, max_y, top_y, height_fuel_penalty)
QW_JSON(SpeedClass, speed, score_multiplier, short_name, flavor_name)
QW_JSON(AbilityLevel, param, display_name, description, cost)
QW_JSON(PlayerAbility, uid, display_name, min_level, level)
QW_JSON(DarkFlight, score2fuel, fuel_consumption, energy_pickup_scale, pickup_color)
QW_JSON(Achievement, value, message, bonus)
QW_JSON(Multiplier, max_value, inc_value, dec_speed, achievement)
QW_JSON(Chain, fade_duration)
QW_JSON(DistanceBonus, distance, value)
QW_JSON(NohitBonus, duration, value, title)
QW_JSON(ObstacleEvadeBonus, distance, value, title)
QW_JSON(SideProximityBonus, length_multiplier, min_distance, max_distance, min_value, max_value, interval)
QW_JSON(GroundProximityBonus, length_multiplier, min_distance, max_distance, min_value, max_value, interval)
QW_JSON(ZoomProximityBonus, min_length, length_multiplier, min_distance, max_distance, min_value, max_value, interval)
QW_JSON(ScoreCalc, multiplier, chain, distance_bonus, nohit_bonus, obstacle_evade_bonus, side_proximity_bonus,
        ground_proximity_bonus, zoom_proximity_bonus)
QW_JSON(LevelUp, level1_tnl, tnl_k)
QW_JSON(Segment, color, level_cfg, speed_k)
QW_JSON(Zone, score2fuel, fuel_consumption, pickup_color, segment)
QW_JSON(Gameplay, world, speed_class, player_ability, dark_flight, score_calc, level_up, zone)
QW_JSON(EdgeDetection, depth_sensibility, normal_sensibility, normal_threshold)
QW_JSON(Lighting, param, ui_name)
QW_JSON(Visual, edge_detection, lighting)
QW_JSON(Hud, base_opacity, passive_cell_shade, locked_shade, unlocked_shade, limit_warning_interval,
        combo_warning_interval)
QW_JSON(HudMap, opacity, uncharted_color, def_tile_color, active_tile_color)
QW_JSON(HudWarning, min_period, max_period)
QW_JSON(HudScore, interval, msg_offset, detach_duration, sfx_interval, sfx_max_count, sfx_level_decay_duration)
QW_JSON(TextColor, name, value)
QW_JSON(AchievementStyle, uid, font, color1, color2, image, animation)
QW_JSON(PickupStyle, uid, font, height, color, animation, duration, fadein_duration, fadeout_duration)
QW_JSON(InfoStyle, uid, font, text_color, duration, blendin_duration, blendout_duration)
QW_JSON(Notification, achievement_style, pickup_style, info_style)
QW_JSON(ScoreNotification, font, color_normal, color_hilite)
QW_JSON(Ui, base_color, button_height, hud, hud_map, hud_warning, hud_score, text_color, notification,
        score_notification)
} // namespace param
QW_JSON(qw_Param, base_camera, camera_transition, gameplay, visual, ui)

namespace {

struct ParamSources {
  std::string text;
  std::string binary;
  std::string json;
};

// Built once by the static's initializer on the first call, then shared. Callers fetch it before
// their timing loop starts, which keeps reading and converting the file out of the figures.
const ParamSources& param_sources()
{
  static ParamSources s = [] {
    ParamSources out;
    std::string path = std::string(QW_CONTENT_DIR) + "/data/config/param.tc";
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.text.append(buf, n);
      std::fclose(f);
    }
    DataParser parser;
    DataTree tree;
    // On a parse failure only the text is returned, with binary and json left empty; the text
    // benchmark then meets the same failure and reports it.
    if (!parser.parse_memory(out.text.data(), uint32_t(out.text.size()), tree, DataParser::FormatText, "param.tc"))
      return out;
    OutMemStream bin;
    tree.write_binary(bin);
    out.binary.assign(reinterpret_cast<const char*>(bin.data()), bin.size());
    // the peer's document holds the same values the engine loads
    auto loaded = std::make_unique<qw_Param>();
    qw_Param::da_desc().load(tree.root_node()->find_child("qw_Param"), loaded.get());
    // An indent of 1 puts each value on its own line, so this whitespace is part of the bytes the
    // peer parses and counts.
    out.json = nlohmann::json(*loaded).dump(1);
    return out;
  }();
  return s;
}

// One pass parses the bytes into the tree and loads the tree into the record. Record, parser and
// tree are made once before the loop, so their construction is not timed.
void load_param_bytes(benchmark::State& state, const std::string& bytes, uint32_t format)
{
  auto record = std::make_unique<qw_Param>();
  DataParser parser;
  DataTree tree;
  for (auto _ : state) {
    if (!parser.parse_memory(bytes.data(), uint32_t(bytes.size()), tree, format, "param")) {
      // Marking the run as failed does not end the loop by itself, hence the break.
      state.SkipWithError(parser.last_error());
      break;
    }
    qw_Param::da_desc().load(tree.root_node()->find_child("qw_Param"), record.get());
    benchmark::DoNotOptimize(record->gameplay.speed_class.count());
  }
  // The rate counts each encoding's own size: at equal time per pass, a document twice as long
  // shows twice the bytes per second. Compare the formats by time per iteration.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_ParamDB_Text(benchmark::State& state) { load_param_bytes(state, param_sources().text, DataParser::FormatText); }

void BM_ParamDB_Binary(benchmark::State& state)
{
  load_param_bytes(state, param_sources().binary, DataParser::FormatBinary);
}

// The JSON tree is built and destroyed inside each pass, so its allocations and their release are
// both part of the figure.
void BM_Peer_NlohmannFromJson(benchmark::State& state)
{
  const std::string& doc = param_sources().json;
  auto record = std::make_unique<qw_Param>();
  for (auto _ : state) {
    nlohmann::json j = nlohmann::json::parse(doc);
    j.get_to(*record);
    benchmark::DoNotOptimize(record->gameplay.speed_class.count());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}

} // namespace

BENCHMARK(BM_ParamDB_Text)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParamDB_Binary)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Peer_NlohmannFromJson)->Unit(benchmark::kMicrosecond);
