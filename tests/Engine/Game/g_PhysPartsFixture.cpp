/*
 * Brings up a real physics world for entity-part tests and gives them short ways to spawn
 * entities, find parts and run frames. start_world works in a fixed order: base fixture, physics
 * world, part classes, behaviour class, entity system and, last, event recording. TearDown removes
 * the entities before the world they live in. The action list is shared by the whole test program,
 * so it is emptied at every start.
 */
#include "tests/Engine/Game/g_PhysPartsFixture.h"

#include "Engine/Game/g_World.h"

namespace gametest {

std::vector<std::string> g_actions;

uint32_t ActionRecorder::on_action(const FixedName* action)
{
  g_actions.push_back(std::to_string(_entity) + " " + (action ? action->c_str() : "-"));
  return 1;
}

namespace {
game::Behaviour* make_action_recorder() { return new ActionRecorder(); }
void end_action_recorder(game::Behaviour* b) { delete b; }
} // namespace

void PhysPartsTest::start_world(const std::string& config)
{
  GameTest::SetUp();
  g_actions.clear();
  {
    support::CaptureLog quiet;
    _world_trees.push_back(std::make_unique<DataTree>());
    DataParser p;
    // A failed assert leaves only this function, and gtest still runs TearDown afterwards; that is
    // why TearDown asks whether the world was initialized before closing it.
    ASSERT_TRUE(p.parse_memory(config.data(), uint32_t(config.size()), *_world_trees.back(), DataParser::FormatText,
                               "world"));
    ASSERT_TRUE(PhysWorld::instance().initialize(_world_trees.back()->root_node()));
  }
  stand_ins = std::make_unique<EngineStandIns>();
  game::EnginePartClass* classes = game::engine_part_classes();
  classes[3].get = &game::static_mesh_part_class;
  classes[6].get = &game::simulated_motion_part_class;
  classes[10].get = &game::billboard_part_class;
  classes[11].get = &game::segment_billboard_part_class;
  classes[12].get = &game::rigid_body_part_class;
  classes[13].get = &game::collider_part_class;
  classes[14].get = &game::breakable_mesh_part_class;
  classes[15].get = &game::projectile_part_class;
  classes[16].get = &game::fixed_constraint_part_class;
  classes[19].get = &game::behaviour_part_class;
  game::Behaviour::reset_classes();
  game::Behaviour::register_class("test.ActionRecorder", &make_action_recorder, &end_action_recorder);
  game::Entity::initialize(nullptr);
  events.set_listening(true);
}

void PhysPartsTest::TearDown()
{
  events.set_listening(false);
  game::Entity::destroy_all();
  game::Entity::update(0.0f);
  {
    support::CaptureLog quiet;
    if (PhysWorld::instance().initialized()) PhysWorld::instance().uninitialize();
  }
  phys::world_scale = 1.0f;
  stand_ins.reset();
  game::Behaviour::reset_classes();
  GameTest::TearDown();
}

game::Handle PhysPartsTest::spawn(const std::string& parts, const Matrix4& at)
{
  const std::string type = "physthing" + std::to_string(++_types);
  const DataNode* root = parse("entity { type = \"" + type + "\" " + parts + " }");
  EXPECT_TRUE(game::Entity::add_prototype(root->child(0)));
  game::Handle h;
  game::Entity::spawn(&h, FixedName(type.c_str()), at);
  return h;
}

game::Handle PhysPartsTest::part(game::Handle entity, const char* id)
{
  game::Handle p = game::InvalidHandle;
  game::Entity::find_part(&p, entity, FixedName(id));
  return p;
}

void PhysPartsTest::frame(float seconds)
{
  game::Entity::update(seconds);
  PhysWorld::instance().on_update(seconds * 1000.0f);
}

} // namespace gametest
