#pragma once
// What the entity-system tests share: a clean registry and prototype table per test, recording
// stand-ins for the engine part classes, and text configuration parsed into trees.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Engine/Game/g_EngineParts.h"
#include "Engine/Game/g_EntityPrototype.h"
#include "Engine/Game/g_PartRegistry.h"
#include "tests/support/support_RecordingPartClass.h"

namespace gametest {

// The engine's twenty classes as recording classes of the same type names.
class EngineStandIns {
public:
  EngineStandIns();
  ~EngineStandIns();
  support::RecordingPartClass& at(uint32_t i) { return *_classes[i]; }
  support::RecordingPartClass& by_name(const std::string& type_name);

private:
  std::vector<std::unique_ptr<support::RecordingPartClass>> _classes;
};

class GameTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    game::reset_part_classes();
    game::reset_prototypes();
    game::restore_engine_part_classes();
  }
  void TearDown() override
  {
    game::reset_part_classes();
    game::reset_prototypes();
    game::restore_engine_part_classes();
  }

  // The root of a tree parsed from configuration text (the tree lives as long as the fixture).
  const DataNode* parse(const std::string& text)
  {
    _trees.push_back(std::make_unique<DataTree>());
    DataParser p;
    EXPECT_TRUE(p.parse_memory(text.data(), uint32_t(text.size()), *_trees.back(), DataParser::FormatText, "test"))
        << p.last_error();
    return _trees.back()->root_node();
  }

private:
  std::vector<std::unique_ptr<DataTree>> _trees;
};

} // namespace gametest
