#pragma once
// The game's own part types on the bare entity system: a clean registry and prototype table per case
// with the classes under test registered, prototypes from text, spawns, and the world events sent to
// the listeners recorded with the part handle and the hit points a listener saw.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Engine/Game/g_EngineParts.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPrototype.h"
#include "Engine/Game/g_Event.h"
#include "Engine/Game/g_PartClass.h"
#include "Engine/Game/g_PartRegistry.h"

namespace vexil_test {

struct SentEvents : game::EventListener {
  struct Got {
    std::string name;
    game::Handle part;
  };
  SentEvents() { set_listening(true); }
  ~SentEvents() override { set_listening(false); }
  void on_event(const game::Event& e) override
  {
    got.push_back({e.name, e.params.get_handle(calc_hash("part"))});
    if (react) react(e);
  }
  size_t count(const std::string& name) const
  {
    size_t n = 0;
    for (const Got& g : got) n += g.name == name;
    return n;
  }
  std::vector<Got> got;
  std::function<void(const game::Event&)> react;
};

class PartsTest : public ::testing::Test {
protected:
  // The classes are registered before the entity system starts, as the program does.
  void start(std::initializer_list<game::PartClass*> classes)
  {
    game::reset_part_classes();
    game::reset_prototypes();
    game::restore_engine_part_classes();
    for (game::PartClass* c : classes) game::Entity::register_part_class(c);
    game::Entity::initialize(nullptr);
  }
  void TearDown() override
  {
    game::Entity::destroy_all();
    game::Entity::update(0.0f);
    game::reset_part_classes();
    game::reset_prototypes();
    game::restore_engine_part_classes();
  }
  // An entity of a type of its own holding one part of the class with the id and members.
  game::Handle spawn_part(const std::string& part_type, const std::string& members, game::Handle* entity = nullptr,
                          const Matrix4& at = Matrix4())
  {
    const std::string type = "parts" + std::to_string(++_types);
    const std::string text =
        "entity { type = \"" + type + "\" part { type = \"" + part_type + "\" ; id = \"it\" " + members + " } }";
    _trees.push_back(std::make_unique<DataTree>());
    DataParser parser;
    EXPECT_TRUE(parser.parse_memory(text.data(), uint32_t(text.size()), *_trees.back(), DataParser::FormatText, "parts"))
        << parser.last_error();
    EXPECT_TRUE(game::Entity::add_prototype(_trees.back()->root_node()->child(0)));
    game::Handle e = game::InvalidHandle;
    game::Entity::spawn(&e, FixedName(type.c_str()), at);
    if (entity) *entity = e;
    game::Handle part = game::InvalidHandle;
    game::Entity::find_part(&part, e, FixedName("it"));
    return part;
  }

private:
  std::vector<std::unique_ptr<DataTree>> _trees;
  int _types = 0;
};

} // namespace vexil_test
