#pragma once
// Part types on the bare entity system: a clean registry and prototype table with the classes under
// test registered before the system starts (as the program does), and entities of one part each made
// from prototype text. Header only: the cases that use it link the entity system themselves.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "Core/core_Matrix.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Engine/Game/g_EngineParts.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPrototype.h"
#include "Engine/Game/g_PartClass.h"
#include "Engine/Game/g_PartRegistry.h"

namespace support {

class PartsWorld {
public:
  void start(std::initializer_list<game::PartClass*> classes)
  {
    game::reset_part_classes();
    game::reset_prototypes();
    game::restore_engine_part_classes();
    for (game::PartClass* c : classes) game::Entity::register_part_class(c);
    game::Entity::initialize(nullptr);
  }
  // Every entity gone (zombies purged), the registry back to the engine's classes.
  void stop()
  {
    game::Entity::destroy_all();
    game::Entity::update(0.0f);
    game::reset_part_classes();
    game::reset_prototypes();
    game::restore_engine_part_classes();
  }
  // A prototype of its own from the text of its parts ("part { ... } ..."); its type name.
  std::string add_type(const std::string& parts)
  {
    const std::string type = "parts" + std::to_string(++_types);
    const std::string text = "entity { type = \"" + type + "\" " + parts + " }";
    _trees.push_back(std::make_unique<DataTree>());
    DataParser parser;
    EXPECT_TRUE(parser.parse_memory(text.data(), uint32_t(text.size()), *_trees.back(), DataParser::FormatText, "parts"))
        << parser.last_error();
    EXPECT_TRUE(game::Entity::add_prototype(_trees.back()->root_node()->child(0)));
    return type;
  }
  // An entity of a type of its own holding one part of the class (id "it") with the members.
  game::Handle spawn_part(const std::string& part_type, const std::string& members, game::Handle* entity = nullptr,
                          const Matrix4& at = Matrix4())
  {
    const std::string type = add_type("part { type = \"" + part_type + "\" ; id = \"it\" " + members + " }");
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

} // namespace support
