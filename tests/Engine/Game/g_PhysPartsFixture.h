#pragma once
// A real physics world and the real physics part classes for the entity-part tests: entities from
// prototype text, the world stepped frame by frame through PhysWorld::on_update after the entity update,
// world events and behaviour actions recorded in the order they came.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/core_Hash.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Engine/Game/g_EngineParts.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPart_Behaviour.h"
#include "Engine/Game/g_Event.h"
#include "Engine/Physics20/phys_PhysWorld.h"
#include "Engine/Physics20/phys_WorldScale.h"
#include "tests/Engine/Game/g_GameFixture.h"
#include "tests/support/support_CaptureLog.h"

namespace gametest {

// Every world event, as "<name>" and its properties.
struct EventRecorder final : game::EventListener {
  std::vector<game::Event> events;
  void on_event(const game::Event& e) override { events.push_back(e); }
};

// A behaviour that writes "<entity handle> <action>" into the shared list for every action it is sent.
extern std::vector<std::string> g_actions;
class ActionRecorder final : public game::Behaviour {
public:
  const char* class_name() const override { return "test.ActionRecorder"; }
  void spawn(game::Handle entity) override { _entity = entity; }
  uint32_t on_action(const FixedName* action) override;

private:
  game::Handle _entity = game::InvalidHandle;
};

class PhysPartsTest : public GameTest {
protected:
  static constexpr float FrameSeconds = 1.0f / 60.0f;

  // The world is started from the text (groups "a" and "b" unless it names its own).
  void SetUp() override { start_world("collision-group-list { group { name = a } group { name = b } }"); }
  void start_world(const std::string& config);
  void TearDown() override;

  // An entity of a new type with the parts (text of "part { ... }" nodes), at the transform.
  game::Handle spawn(const std::string& parts, const Matrix4& at = Matrix4());
  game::Handle part(game::Handle entity, const char* id);
  // One frame: the entity update, then the physics update.
  void frame(float seconds = FrameSeconds);

  EventRecorder events;
  std::unique_ptr<EngineStandIns> stand_ins;

private:
  std::vector<std::unique_ptr<DataTree>> _world_trees;
  int _types = 0;
};

} // namespace gametest
