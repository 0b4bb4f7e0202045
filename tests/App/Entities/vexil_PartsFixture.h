#pragma once
// The game's own part types on the bare entity system (support::PartsWorld, one per case), and the
// world events sent to the listeners recorded with the part handle.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_Event.h"
#include "Engine/Game/g_PartClass.h"
#include "tests/support/support_GameParts.h"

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
  void start(std::initializer_list<game::PartClass*> classes) { _world.start(classes); }
  void TearDown() override { _world.stop(); }
  game::Handle spawn_part(const std::string& part_type, const std::string& members, game::Handle* entity = nullptr,
                          const Matrix4& at = Matrix4())
  {
    return _world.spawn_part(part_type, members, entity, at);
  }

private:
  support::PartsWorld _world;
};

} // namespace vexil_test
