/*
 * Checks the parameter records from three sides: what construction leaves in them, what a
 * descriptor reset writes, and what loading text changes. A record is filled in one of these ways
 * and then read back through its members, through da::Serializable with a dotted path, or as a
 * text dump that stands for the whole record. Both ways into a record have to agree on names,
 * nesting and defaults, which is why many cases write by one and read by the other. Cases share no
 * record, but several loads within a case may go into the same one, so the order of steps inside a
 * case matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "App/Data/qw_Config.h"
#include "App/Data/qw_Lighting.h"
#include "App/Data/qw_Param.h"
#include "App/Data/vexil_Level.h"
#include "App/Data/qw_ParamDB.h"
#include "Core/da_Serializable.h"
#include "Core/io_MemStream.h"
#include "tests/App/Data/qw_GameDataTools.h"

using qwdata_test::dump_text;
using qwdata_test::load_text;

namespace {

// Records on the heap (the parameter record is large) with their interfaces.
template <class T>
std::unique_ptr<T> fresh_record() { return std::make_unique<T>(); }

// Every byte garbage, then reset: what the declared defaults give, to compare with the initializers.
template <class T>
std::string reset_record_dump()
{
  auto t = std::make_unique<T>();
  // The object is constructed first and then overwritten raw, so a member that reset() skips keeps
  // its garbage and shows in the dump: four bytes of 0x5A read as a float are about 1.5e16. This
  // asks for records whose members own nothing outside the object, because the memset wipes
  // whatever the constructor set up.
  std::memset(static_cast<void*>(t.get()), 0x5A, sizeof(T));
  T::da_desc().reset(t.get());
  return dump_text(T::da_desc(), t.get());
}

// Compares two records of one type as text, the first only constructed, the second reset over
// garbage. If a member is initialized to 1 but declared with default 2, the two dumps differ and
// `name` tells which record it was. A member the dump doesn't show is not covered.
template <class T>
void expect_initializers_are_defaults(const char* name)
{
  auto made = std::make_unique<T>();
  EXPECT_EQ(dump_text(T::da_desc(), made.get()), reset_record_dump<T>()) << name;
}

} // namespace

// The types are listed by hand, so a new record type is checked only once it has its own line
// here. The strings are labels for the failure message and take no part in the comparison.
TEST(ParamRecords, MemberInitializersEqualTheDeclaredDefaults)
{
  expect_initializers_are_defaults<qw_Param>("qw_Param");
  expect_initializers_are_defaults<Config>("Config");
  expect_initializers_are_defaults<qw_Lighting>("qw_Lighting");
  // list elements are only dumped when a list holds them
  expect_initializers_are_defaults<param::SpeedClass>("speed_class");
  expect_initializers_are_defaults<param::PlayerAbility>("player_ability");
  expect_initializers_are_defaults<param::AbilityLevel>("level");
  expect_initializers_are_defaults<param::Achievement>("achievement");
  expect_initializers_are_defaults<param::DistanceBonus>("distance_bonus");
  expect_initializers_are_defaults<param::NohitBonus>("nohit_bonus");
  expect_initializers_are_defaults<param::ObstacleEvadeBonus>("obstacle_evade_bonus");
  expect_initializers_are_defaults<param::Segment>("segment");
  expect_initializers_are_defaults<param::Lighting>("lighting");
  expect_initializers_are_defaults<param::TextColor>("text_color");
  expect_initializers_are_defaults<param::AchievementStyle>("achievement_style");
  expect_initializers_are_defaults<param::PickupStyle>("pickup_style");
  expect_initializers_are_defaults<param::InfoStyle>("info_style");
  expect_initializers_are_defaults<level::EnvPrefab>("env_prefab");
  expect_initializers_are_defaults<level::Section>("section");
  expect_initializers_are_defaults<level::Entity>("entity");
  expect_initializers_are_defaults<level::Type>("type");
  expect_initializers_are_defaults<level::Environment>("environment");
}

TEST(ParamRecords, DefaultsByDottedPath)
{
  auto p = fresh_record<qw_Param>();
  // The interface works on the memory of `p`, not on a copy: the values set through `s` at the end
  // of this case are read back through `p`.
  da::Serializable* s = da::find_or_create(p.get());
  // Puts the descriptor's defaults in place of the initializers, so the table below tests the
  // declared defaults themselves.
  s->reset();
  struct FloatCase {
    const char* path;
    float value;
  };
  const FloatCase floats[] = {
      {"base_camera.back_offset", 3.0f},
      {"base_camera.horz_fov", 75.0f},
      {"base_camera.far_plane", 5000.0f},
      {"base_camera.angular_motion.full_slerp_time", 0.2f},
      {"base_camera.angular_motion.max_speed", 200.0f},
      {"base_camera.strafe.period", 0.25f},
      {"base_camera.strafe.banking_angle", 15.0f},
      {"base_camera.strafe.offset.period", 0.25f},
      {"base_camera.strafe.offset.value", 1.0f},
      {"base_camera.lean.offset", 1.25f},
      {"base_camera.jitter.period_max", 0.15f},
      {"base_camera.visibility_check.distance", 6.0f},
      {"base_camera.visibility_check.vert.offset", 2.0f},
      {"base_camera.visibility_check.vert.period", 0.1f},
      {"camera_transition.blendin_duration", 0.5f},
      {"gameplay.world.min_y", -100.0f},
      {"gameplay.world.height_fuel_penalty", 0.0f},
      {"gameplay.level_up.tnl_k", 1.15f},
      {"gameplay.score_calc.multiplier.inc_value", 0.01f},
      {"gameplay.score_calc.multiplier.dec_speed", 0.2f},
      {"gameplay.score_calc.chain.fade_duration", 3.0f},
      {"gameplay.score_calc.side_proximity_bonus.length_multiplier", 1.0f},
      {"gameplay.score_calc.zoom_proximity_bonus.min_length", 5.0f},
      {"gameplay.score_calc.zoom_proximity_bonus.length_multiplier", 1.0f},
      {"gameplay.dark_flight.energy_pickup_scale", 1.0f},
      {"visual.edge_detection.depth_sensibility", 2.0f},
      {"visual.edge_detection.normal_threshold", 0.01f},
      {"ui.button_height", 0.1f},
      {"ui.hud.combo_warning_interval", 0.3f},
      {"ui.hud_warning.min_period", 0.15f},
      {"ui.hud_warning.max_period", 0.92f},
      {"ui.hud_score.detach_duration", 1.5f},
  };
  // The comparison is exact, so a default has to be the very same float as the literal in the
  // table. The is_float check tells a path that is missing or of another type apart from a wrong
  // value.
  for (const FloatCase& c : floats) {
    EXPECT_TRUE(s->is_float(c.path)) << c.path;
    EXPECT_EQ(s->get_float(c.path), c.value) << c.path;
  }
  EXPECT_EQ(s->get_int("gameplay.level_up.level1_tnl"), 1000);
  EXPECT_EQ(s->get_int("gameplay.score_calc.multiplier.max_value"), 10);
  EXPECT_EQ(s->get_int("ui.hud_score.sfx_max_count"), 10);
  EXPECT_EQ(s->get_color("ui.base_color"), 0xFFFFFFFFu);
  EXPECT_EQ(s->get_color("ui.hud_map.uncharted_color"), 0xFF202020u);
  EXPECT_EQ(s->get_color("gameplay.zone.pickup_color"), 0xFFFFFFFFu);
  // A nested record that is not a list counts as one.
  EXPECT_EQ(s->member_count("gameplay"), 1u);
  // A reset leaves the lists empty, so index 0 doesn't exist and a path through it is unknown,
  // even though the element type does have that member.
  for (const char* list : {"gameplay.speed_class[0].speed", "gameplay.zone.segment[0].speed_k",
                           "visual.lighting[0].ui_name", "ui.text_color[0].value"})
    EXPECT_FALSE(s->has_path(list)) << list;

  // each `period` is its own member, reached only through its record
  ASSERT_TRUE(s->set_float("base_camera.strafe.period", 1.0f));
  // Three different values, 1, 2 and 3, so a write that lands in the wrong `period` spoils at
  // least one of the reads below.
  ASSERT_TRUE(s->set_float("base_camera.strafe.offset.period", 2.0f));
  ASSERT_TRUE(s->set_float("base_camera.visibility_check.vert.period", 3.0f));
  EXPECT_EQ(p->base_camera.strafe.period, 1.0f);
  EXPECT_EQ(p->base_camera.strafe.offset.period, 2.0f);
  EXPECT_EQ(p->base_camera.visibility_check.vert.period, 3.0f);
  EXPECT_FALSE(s->has_path("base_camera.period"));
  EXPECT_FALSE(s->has_path("base_camera.visibility_check.period"));
}

TEST(ParamRecords, LightingPresetDefaultsAndTheTwoDirections)
{
  auto l = fresh_record<qw_Lighting>();
  da::Serializable* s = da::find_or_create(l.get());
  s->reset();
  EXPECT_STREQ(l->color_lut.c_str(), "lut32-neutral");
  const struct {
    const char* path;
    float value;
  } cases[] = {
      {"primary_light.intensity", 1.0f},       {"primary_light.direction.x", 0.0f},
      {"primary_light.direction.y", -1.0f},    {"primary_light.direction.z", 0.0f},
      {"secondary_light.intensity", 0.0f},     {"secondary_light.direction.y", 0.0f},
      {"secondary_light.direction.z", 1.0f},   {"shadow.variance_threshold", 0.0005f},
      {"shadow.caster_direction.z", 1.0f},     {"shadow.caster_offset.z", 1.0f},
      {"ssao.radius_far", 0.0011f},            {"fog.y_bottom", -30.0f},
      {"fog.near_plane.distance", 10.0f},      {"fog.far_plane.distance", 30.0f},
      {"tonemap.linear_white_point", 11.2f},   {"ambient.intensity", 0.15f},
  };
  for (const auto& c : cases) EXPECT_EQ(s->get_float(c.path), c.value) << c.path;
  EXPECT_EQ(s->get_color("fog.near_plane.color"), 0xFFFFFFFFu);
  EXPECT_EQ(s->get_color("fog.far_plane.color"), 0xFF000000u);
  EXPECT_EQ(s->get_color("ssao.color"), 0xFF000000u);
  // both direction types share the described name and keep their own defaults
  EXPECT_STREQ(lighting::PrimaryDirection::da_desc().name(), "direction");
  EXPECT_STREQ(lighting::SecondaryDirection::da_desc().name(), "direction");
  // The name alone therefore can't identify the type: two separate descriptors carry it, one with
  // y = -1 and z = 0 as defaults, the other with y = 0 and z = 1.
  EXPECT_NE(&lighting::PrimaryDirection::da_desc(), &lighting::SecondaryDirection::da_desc());
  // Only asks that the shared name finds some factory; which of the two types it belongs to is
  // left open.
  EXPECT_TRUE(da::find_factory("direction") != nullptr);
}

TEST(ParamRecords, ToneMapCurve)
{
  lighting::Tonemap t;
  EXPECT_NEAR(lighting::tonemap(t, 0.0f), 0.0f, 1e-6f);
  // The white point maps to exactly 1 here, while the bare curve reaches only about 0.867 at the
  // same input. A change to the curve's constants has to keep both results.
  EXPECT_FLOAT_EQ(lighting::tonemap(t, t.linear_white_point), 1.0f);
  EXPECT_NEAR(lighting::tonemap_curve(t, t.linear_white_point), 0.867f, 0.0005f);
  EXPECT_NEAR(lighting::tonemap_curve(t, 0.0f), 0.0f, 1e-7f);
  // rising between the ends
  float last = 0.0f;
  // Samples 0.5 to 10.5, all below the white point of 11.2. Because `last` starts at 0, the first
  // sample must already be above zero.
  for (float x = 0.5f; x < 11.0f; x += 0.5f) {
    float y = lighting::tonemap(t, x);
    EXPECT_GT(y, last) << x;
    last = y;
  }
}

TEST(ParamLoading, PartialFilesChangeOnlyWhatTheyName)
{
  // This one record takes all the loads below in turn, so each expectation builds on what the
  // earlier texts left in it.
  auto p = fresh_record<qw_Param>();
  const std::string defaults = dump_text(qw_Param::da_desc(), p.get());
  ASSERT_TRUE(load_text(qw_Param::da_desc(), p.get(), "qw_Param { camera_transition { blendin_duration = 2 } }"));
  EXPECT_EQ(p->camera_transition.blendin_duration, 2.0f);
  // Puts the one named value back by hand. If the load had touched anything else that the dump
  // shows, the two texts would still differ.
  p->camera_transition.blendin_duration = 0.5f;
  EXPECT_EQ(dump_text(qw_Param::da_desc(), p.get()), defaults);

  // an element with only `speed` starts from the element defaults
  ASSERT_TRUE(load_text(qw_Param::da_desc(), p.get(),
                        "qw_Param { gameplay { speed_class { speed = 40 } speed_class { speed = 70; short_name = x } } }"));
  // Elements keep the order of the text. The second one sets `short_name`, and the first must
  // still have it empty, so nothing carries over between neighbours.
  ASSERT_EQ(p->gameplay.speed_class.count(), 2u);
  EXPECT_EQ(p->gameplay.speed_class[0].speed, 40.0f);
  EXPECT_EQ(p->gameplay.speed_class[0].score_multiplier, 1.0f);
  EXPECT_STREQ(p->gameplay.speed_class[0].short_name.c_str(), "");
  EXPECT_STREQ(p->gameplay.speed_class[0].flavor_name.c_str(), "");

  // a gameplay node without speed classes empties the list; no gameplay node leaves it alone
  ASSERT_TRUE(load_text(qw_Param::da_desc(), p.get(), "qw_Param { ui { button_height = 0.2 } }"));
  EXPECT_EQ(p->gameplay.speed_class.count(), 2u);
  ASSERT_TRUE(load_text(qw_Param::da_desc(), p.get(), "qw_Param { gameplay { world { min_x = -5 } } }"));
  EXPECT_EQ(p->gameplay.speed_class.count(), 0u);
  EXPECT_EQ(p->gameplay.world.min_x, -5.0f);

  // missing attributes of nested elements keep their defaults
  ASSERT_TRUE(load_text(qw_Param::da_desc(), p.get(),
                        "qw_Param { gameplay { player_ability { uid = battery; level { param = 5 } }"
                        " zone { segment { color = #FF0000 } } }"
                        " visual { lighting { param { primary_light { intensity = 3 } } } } }"));
  ASSERT_EQ(p->gameplay.player_ability.count(), 1u);
  EXPECT_EQ(p->gameplay.player_ability[0].uid.hash(), calc_hash("battery"));
  ASSERT_EQ(p->gameplay.player_ability[0].level.count(), 1u);
  EXPECT_EQ(p->gameplay.player_ability[0].level[0].cost, 1);
  ASSERT_EQ(p->gameplay.zone.segment.count(), 1u);
  // The six digits give red, green and blue only; the alpha they leave out is stored as FF.
  EXPECT_EQ(p->gameplay.zone.segment[0].color, 0xFF0000FFu);
  EXPECT_STREQ(p->gameplay.zone.segment[0].level_cfg.c_str(), "");
  EXPECT_EQ(p->gameplay.zone.segment[0].speed_k, 1.0f);
  ASSERT_EQ(p->visual.lighting.count(), 1u);
  // `param` is a whole qw_Lighting inside a list element. Naming only the light's intensity leaves
  // its direction, the tone map and the lookup table name at their defaults.
  const qw_Lighting& l = p->visual.lighting[0].param;
  EXPECT_EQ(l.primary_light.intensity, 3.0f);
  EXPECT_EQ(l.primary_light.direction.y, -1.0f);
  EXPECT_EQ(l.tonemap.linear_white_point, 11.2f);
  EXPECT_STREQ(l.color_lut.c_str(), "lut32-neutral");
}

// Each list given one entry more than it holds keeps the first ones, up to its capacity.
TEST(ParamLoading, EveryListDropsItsFirstSurplusEntry)
{
  // One row holds what is needed to build a text and to find the result in the record. `open` and
  // `close` have to balance, and `path` must go through the same nodes as `open`. The ability
  // levels are a list within a list: the text opens one ability only, so their path goes through
  // index 0 of the outer list.
  struct ListCase {
    const char* open;  // the nodes around the list
    const char* close;
    const char* element;
    const char* attribute; // an int or float member the entries are numbered by
    const char* path;      // the path of that member, "%u" for the index
    uint32_t capacity;
  };
  // The capacities repeat the sizes of the lists in the records, so resizing a list means changing
  // its row here as well.
  const ListCase cases[] = {
      {"gameplay {", "}", "speed_class", "speed", "gameplay.speed_class[%u].speed", 8},
      {"gameplay {", "}", "player_ability", "min_level", "gameplay.player_ability[%u].min_level", 16},
      {"gameplay { player_ability {", "} }", "level", "cost", "gameplay.player_ability[0].level[%u].cost", 4},
      {"gameplay { score_calc { multiplier {", "} } }", "achievement", "value",
       "gameplay.score_calc.multiplier.achievement[%u].value", 16},
      {"gameplay { score_calc {", "} }", "distance_bonus", "value", "gameplay.score_calc.distance_bonus[%u].value", 4},
      {"gameplay { score_calc {", "} }", "nohit_bonus", "value", "gameplay.score_calc.nohit_bonus[%u].value", 4},
      {"gameplay { score_calc {", "} }", "obstacle_evade_bonus", "value",
       "gameplay.score_calc.obstacle_evade_bonus[%u].value", 4},
      {"gameplay { zone {", "} }", "segment", "speed_k", "gameplay.zone.segment[%u].speed_k", 128},
      {"ui { notification {", "} }", "pickup_style", "duration", "ui.notification.pickup_style[%u].duration", 4},
      {"ui { notification {", "} }", "info_style", "duration", "ui.notification.info_style[%u].duration", 4},
  };
  for (const ListCase& c : cases) {
    std::string text = std::string("qw_Param { ") + c.open;
    // The `<=` writes one entry too many, numbered from 1. With a capacity of 8, index 7 must hold
    // 8; a list that let the surplus entry replace its last one would hold 9 there.
    for (uint32_t i = 0; i <= c.capacity; ++i)
      text += std::string(" ") + c.element + " { " + c.attribute + " = " + std::to_string(i + 1) + " }";
    text += std::string(" ") + c.close + " }";
    auto p = fresh_record<qw_Param>();
    da::Serializable* s = da::find_or_create(p.get());
    // A surplus entry is no error: the load still has to succeed.
    ASSERT_TRUE(load_text(qw_Param::da_desc(), p.get(), text)) << c.element;
    char last[128], surplus[128], first_path[128];
    {
      // The path serves as the format string, so it must contain exactly one "%u" and no other
      // percent sign.
      std::snprintf(last, sizeof last, c.path, c.capacity - 1);
      std::snprintf(surplus, sizeof surplus, c.path, c.capacity);
      std::snprintf(first_path, sizeof first_path, c.path, 0u);
      // The numbered member is an int in some rows and a float in others, so the getter is picked
      // by the member's type. The numbers go up to 128 at most and convert to float exactly.
      float got = s->is_int(last) ? float(s->get_int(last)) : s->get_float(last);
      EXPECT_EQ(got, float(c.capacity)) << last;
      EXPECT_TRUE(s->has_path(first_path)) << first_path;
      EXPECT_FALSE(s->has_path(surplus)) << surplus;
    }
  }
  // the lists without a numbered member, by their counts
  auto p = fresh_record<qw_Param>();
  // One text overruns three lists, by one entry each: 17 for 16, 65 for 64 and 5 for 4. The names
  // count from 0, so the last ones kept are L15, C63 and A3. It also shows that a full list
  // doesn't keep the nodes after it from loading.
  std::string text = "qw_Param { visual {";
  for (int i = 0; i < 17; ++i) text += " lighting { ui_name = L" + std::to_string(i) + " }";
  text += "} ui {";
  for (int i = 0; i < 65; ++i) text += " text_color { name = C" + std::to_string(i) + " }";
  text += " notification {";
  for (int i = 0; i < 5; ++i) text += " achievement_style { uid = A" + std::to_string(i) + " }";
  text += "} } }";
  ASSERT_TRUE(load_text(qw_Param::da_desc(), p.get(), text));
  ASSERT_EQ(p->visual.lighting.count(), 16u);
  EXPECT_STREQ(p->visual.lighting[15].ui_name.c_str(), "L15");
  ASSERT_EQ(p->ui.text_color.count(), 64u);
  EXPECT_STREQ(p->ui.text_color[63].name.c_str(), "C63");
  ASSERT_EQ(p->ui.notification.achievement_style.count(), 4u);
  EXPECT_STREQ(p->ui.notification.achievement_style[3].uid.c_str(), "A3");
}

TEST(ParamRecords, ConfigBlockLoadsPartlyAndRoundTripsAsText)
{
  auto c = fresh_record<Config>();
  ASSERT_TRUE(load_text(Config::da_desc(), c.get(),
                        "Config { horz_fov = 90; strafe { offset { value = 2 } } visibility_check { vert { period = 0.3 } } }"));
  EXPECT_EQ(c->horz_fov, 90.0f);
  EXPECT_EQ(c->strafe.offset.value, 2.0f);
  EXPECT_EQ(c->strafe.offset.period, 0.25f);
  EXPECT_EQ(c->strafe.period, 0.25f);
  EXPECT_EQ(c->visibility_check.vert.period, 0.3f);
  EXPECT_EQ(c->back_offset, 3.0f);

  // every member distinct, through text and back
  float* f = reinterpret_cast<float*>(c.get());
  for (int i = 0; i < 29; ++i) f[i] = 0.125f * float(i + 1) - 1.0f;
  OutMemStream out;
  // write_text gives only the members; the block calls put the "Config" node around them that
  // load_text expects.
  da::write_block_begin(0, "Config", out);
  Config::da_desc().write_text(c.get(), 0, out);
  da::write_block_end(0, out);
  auto back = fresh_record<Config>();
  ASSERT_TRUE(load_text(Config::da_desc(), back.get(), std::string(reinterpret_cast<const char*>(out.data()), out.size())));
  // Comparing the bytes also catches a member the descriptor leaves out, which would be missing
  // from both dumps alike.
  EXPECT_EQ(std::memcmp(c.get(), back.get(), sizeof(Config)), 0);
  EXPECT_EQ(dump_text(Config::da_desc(), c.get()), dump_text(Config::da_desc(), back.get()));
}
