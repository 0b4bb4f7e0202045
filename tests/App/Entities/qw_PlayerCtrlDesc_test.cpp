// The player ship's description: defaults that survive partial nodes and reloads, details capped at
// eight, and the help texts the tools show.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "App/Entities/qw_PlayerCtrlDesc.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/da_TagSet.h"

namespace {

// Fixture that keeps one description alive across several reads, so a test can load a full node
// and then a sparse one into the same object. desc is declared after trees and is therefore
// destroyed before them.
class PlayerCtrlDesc : public ::testing::Test {
protected:
  // Reset as every load does, then read the part node of the text.
  void read(const std::string& text)
  {
    // Each read gets its own tree, and earlier trees stay in the vector until the test ends.
    trees.push_back(std::make_unique<DataTree>());
    DataParser p;
    // A fatal assertion here returns from read() only; the calling test goes on with whatever desc
    // then holds.
    ASSERT_TRUE(p.parse_memory(text.data(), uint32_t(text.size()), *trees.back(), DataParser::FormatText, "test"))
        << p.last_error();
    const DataNode* node = trees.back()->root_node()->child(0);
    ASSERT_NE(node, nullptr);
    const da::TypeDesc& td = qw_EntityPart_PlayerCtrl::da_desc();
    // Order matters: the reset puts the defaults back first, then the load lays the node's values
    // over them. In a second read, members the text leaves out must show defaults, not values from
    // the first.
    td.reset(&desc);
    td.load(node, &desc);
  }

  std::vector<std::unique_ptr<DataTree>> trees;
  qw_EntityPart_PlayerCtrl desc;
};

TEST_F(PlayerCtrlDesc, OnlyTheSpeedGivenKeepsEveryOtherDefault)
{
  read("part { type = \"qw.PlayerCtrl\" movement { speed = 35 } }");
  const qw::PlayerMovement& m = desc.movement;
  EXPECT_EQ(m.speed, 35.0f);
  EXPECT_STREQ(m.motion.c_str(), "run");
  EXPECT_STREQ(m.freefall_motion.c_str(), "idle");
  // got is copied when the table is built, so the table has to come after read(). The name is
  // there only to tell which row failed.
  const struct {
    const char* name;
    float got, want;
  } floats[] = {
      {"acceleration_duration", m.acceleration_duration, 0.1f},
      {"deceleration_duration", m.deceleration_duration, 0.1f},
      {"direction_change_duration", m.direction_change_duration, 0.1f},
      {"min_speed", m.min_speed, 5.0f},
      {"freefall_acceleration", m.freefall_acceleration, 10.0f},
      {"fuel_consumption", m.fuel_consumption, 10.0f},
      {"horz.max_angle", m.horz.max_angle, 30.0f},
      {"horz.rotation_speed", m.horz.rotation_speed, 50.0f},
      {"horz.angle_reset_duration", m.horz.angle_reset_duration, 0.5f},
      {"horz.ani_blend_duration", m.horz.ani_blend_duration, 0.15f},
      {"horz.ani_blend_speedup_k", m.horz.ani_blend_speedup_k, 2.0f},
      {"vert.min_angle", m.vert.min_angle, -30.0f},
      {"vert.max_angle", m.vert.max_angle, 30.0f},
      {"vert.up_rotation_speed", m.vert.up_rotation_speed, 50.0f},
      {"vert.down_rotation_speed", m.vert.down_rotation_speed, 50.0f},
      {"vert.angle_reset_duration", m.vert.angle_reset_duration, 0.5f},
      {"vert.ani_blend_duration", m.vert.ani_blend_duration, 0.15f},
      {"vert.ani_blend_speedup_k", m.vert.ani_blend_speedup_k, 2.0f},
      {"dodge.duration", m.dodge.duration, 0.5f},
      {"dodge.offset", m.dodge.offset, 5.0f},
      {"dodge.fuel_cost", m.dodge.fuel_cost, 50.0f},
      {"brake.duration", m.brake.duration, 0.5f},
      {"brake.speed_k", m.brake.speed_k, 0.2f},
      {"brake.fuel_cost", m.brake.fuel_cost, 50.0f},
      {"hit_response.duration", desc.hit_response.duration, 0.8f},
      {"hit_response.impact_duration", desc.hit_response.impact_duration, 0.4f},
      {"hit_response.pause_duration", desc.hit_response.pause_duration, 0.01f},
      {"hit_response.offset", desc.hit_response.offset, 8.0f},
      {"death_fall.hit.duration", desc.death_fall.hit.duration, 0.8f},
      {"death_fall.out.duration", desc.death_fall.out.duration, 0.8f},
  };
  // Exact comparison is fine because both sides come straight from a stored value, with no
  // arithmetic that could round.
  for (const auto& f : floats)
    EXPECT_EQ(f.got, f.want) << f.name;
  EXPECT_STREQ(m.dodge.motion_left.c_str(), "");
  EXPECT_STREQ(desc.hit_response.motion.c_str(), "damage");
  EXPECT_STREQ(desc.death_fall.hit.motion.c_str(), "idle");
  EXPECT_STREQ(desc.death_fall.out.motion.c_str(), "idle");
  EXPECT_EQ(m.detail.count(), 0u);
  EXPECT_EQ(desc.collision.shape.count(), 0u);
  EXPECT_EQ(desc.collision.mask.mask(), 0xFFFFFFFFu); // "*": meets every group
}

TEST_F(PlayerCtrlDesc, NestedRecordsAreReadUnderTheirTypeNames)
{
  read(R"(part {
    collision { shape { type = "box" extent { x = 1 y = 2 z = 3 } } }
    movement { motion = "cruise" horz { max_angle = 45 } vert { min_angle = -10 } dodge { offset = 7 motion_up = "hop" }
               brake { speed_k = 0.5 } }
    hit_response { motion = "ouch" offset = 4 }
    death_fall { hit { motion = "spin" duration = 2 } out { duration = 3 } }
  })");
  EXPECT_STREQ(desc.movement.motion.c_str(), "cruise");
  // Equal text is not enough: the loaded name must also carry the hash that a FixedName built from
  // the same text has.
  EXPECT_EQ(desc.movement.motion.hash(), FixedName("cruise").hash());
  EXPECT_EQ(desc.movement.horz.max_angle, 45.0f);
  EXPECT_EQ(desc.movement.vert.min_angle, -10.0f);
  // vert gives only min_angle, so max_angle must still be 30: a record that is present but partial
  // keeps its other defaults.
  EXPECT_EQ(desc.movement.vert.max_angle, 30.0f);
  EXPECT_EQ(desc.movement.dodge.offset, 7.0f);
  EXPECT_STREQ(desc.movement.dodge.motion_up.c_str(), "hop");
  EXPECT_EQ(desc.movement.brake.speed_k, 0.5f);
  EXPECT_STREQ(desc.hit_response.motion.c_str(), "ouch");
  EXPECT_EQ(desc.hit_response.offset, 4.0f);
  EXPECT_EQ(desc.hit_response.duration, 0.8f);
  EXPECT_STREQ(desc.death_fall.hit.motion.c_str(), "spin");
  EXPECT_EQ(desc.death_fall.hit.duration, 2.0f);
  // out gives a duration but no motion. It must stay at "idle" and not pick up "spin" from the hit
  // record beside it.
  EXPECT_STREQ(desc.death_fall.out.motion.c_str(), "idle");
  EXPECT_EQ(desc.death_fall.out.duration, 3.0f);
  // Fatal, because the next line indexes the first shape.
  ASSERT_EQ(desc.collision.shape.count(), 1u);
  EXPECT_EQ(desc.collision.shape[0].extent.y, 2.0f);
}

TEST_F(PlayerCtrlDesc, DetailsStopAtEightAndEachStartsFromTheDefaults)
{
  std::string nine = "part { movement {";
  // Detail i gets motion "m<i>" and duration_max i, so order and identity can be checked.
  // pause_min = 9 and "wing" differ from the defaults on purpose, which makes leftovers visible
  // after the reload below.
  for (int i = 1; i <= 9; ++i)
    nine += " detail { motion = \"m" + std::to_string(i) + "\" target_part = \"wing\" duration_max = " +
            std::to_string(i) + " pause_min = 9 }";
  nine += " } }";
  read(nine);
  // The ninth detail is dropped without failing the load, and the first eight stay in file order:
  // index 0 holds "m1" with 1, index 7 holds "m8" with 8.
  ASSERT_EQ(desc.movement.detail.count(), 8u);
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_STREQ(desc.movement.detail[i].motion.c_str(), ("m" + std::to_string(i + 1)).c_str());
    EXPECT_EQ(desc.movement.detail[i].duration_max, float(i + 1));
  }

  // A reload with sparse details: nothing of the earlier nine may show through.
  read("part { movement { detail { motion = \"flap\" } detail { pause_max = 4 } } }");
  // The list is refilled from the start, not appended to: two details after eight give a count of
  // 2.
  ASSERT_EQ(desc.movement.detail.count(), 2u);
  // This slot held "wing", duration_max 1 and pause_min 9 after the first read; now only the
  // motion is given, so the rest must read "", 0.5 and 0.1.
  const qw::PlayerDetail& a = desc.movement.detail[0];
  EXPECT_STREQ(a.motion.c_str(), "flap");
  EXPECT_STREQ(a.target_part.c_str(), "");
  EXPECT_EQ(a.duration_min, 0.3f);
  EXPECT_EQ(a.duration_max, 0.5f);
  EXPECT_EQ(a.pause_min, 0.1f);
  EXPECT_EQ(a.pause_max, 0.2f);
  // Slot 1 held "m2" and 2 before. It also follows a detail with motion "flap", which must not
  // carry over into it.
  const qw::PlayerDetail& b = desc.movement.detail[1];
  EXPECT_STREQ(b.motion.c_str(), "");
  EXPECT_EQ(b.duration_max, 0.5f);
  EXPECT_EQ(b.pause_min, 0.1f);
  EXPECT_EQ(b.pause_max, 4.0f);

  // With no movement node at all the list still has to be emptied, which here rests on the reset
  // in read().
  read("part { }");
  EXPECT_EQ(desc.movement.detail.count(), 0u);
}

TEST(PlayerCtrlDescType, IsRegisteredWithTheBaseMembersAndItsHelpTexts)
{
  const da::TypeDesc& td = qw_EntityPart_PlayerCtrl::da_desc();
  EXPECT_STREQ(td.name(), "qw_EntityPart_PlayerCtrl");
  // The factory is looked up under a dotted name that differs from the type's own name checked
  // above, so both have to be kept in step with whatever refers to them.
  EXPECT_NE(da::find_factory("qw.EntityPart.PlayerCtrl.Desc"), nullptr);
  // spawn_event stands for the base members: find_any on the derived type has to reach it.
  EXPECT_NE(td.find_any("spawn_event"), nullptr);
  // The speed row covers a member without help: EXPECT_STREQ tells a null pointer from "", so its
  // text must be an empty string, not null.
  const struct {
    const da::TypeDesc& type;
    const char* member;
    const char* help;
  } helps[] = {
      {qw::PlayerMovement::da_desc(), "fuel_consumption", "units per second"},
      {qw::PlayerMovement::da_desc(), "speed", ""},
      {qw::PlayerHorz::da_desc(), "rotation_speed", "degrees per second"},
      {qw::PlayerVert::da_desc(), "angle_reset_duration", "in seconds"},
      {qw::PlayerDodge::da_desc(), "offset", "in meters"},
      {qw::PlayerBrake::da_desc(), "speed_k", "in meters"},
      {qw::PlayerHitResponse::da_desc(), "impact_duration", "after this time, 'hitfall' can be started"},
      {qw::PlayerHitResponse::da_desc(), "pause_duration", "part of duration"},
  };
  for (const auto& h : helps) {
    const da::Member* m = h.type.find_any(h.member);
    // Fatal, since m is dereferenced next; a renamed member ends the test here with its name
    // printed.
    ASSERT_NE(m, nullptr) << h.member;
    EXPECT_STREQ(m->_help, h.help) << h.member;
    EXPECT_STREQ(m->_options, "") << h.member;
  }
}

} // namespace
