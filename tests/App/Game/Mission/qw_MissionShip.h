#pragma once
// The content library's test ship as the current character, so the mission spawns a real ship with
// its flight part ("ctrl") at every level start, as the game does with a character of the catalogs.
#include <string>

#include "tests/support/support_TestShip.h"

namespace qw {
class App_Mission;
}

namespace mission_test {

// One frame in the program's order: the world's update (the ship flies, posted events go out), the
// flight camera, then the mission.
void mission_frame(qw::App_Mission& mission, int ms);
// The ship's tank at exactly `fuel`, through the part's own operations.
void set_fuel(qw::App_Mission& mission, float fuel);
float fuel(const qw::App_Mission& mission);

class MissionShip {
public:
  MissionShip() = default;
  ~MissionShip();
  MissionShip(const MissionShip&) = delete;
  MissionShip& operator=(const MissionShip&) = delete;

  // The ship's content and a one-character catalog naming it; false when either fails.
  bool load();
  // The same with the ship's engine parts as looped 3-D sounds of the buffers "engine-main",
  // "engine-down" and "engine-turn" (the test loads them), and a character speaking through
  // entities of the type `voice_type`.
  bool load_sounding(const char* voice_type);

  static constexpr const char* Type = "MissionShip";
  // The members of the ship's "shadow" part (its class registered before the load).
  std::string shadow_part = "type = \"Debug\"";

private:
  bool load_with(const std::string& engine_part, const char* voice_type);

  support::ShipContent _content;
  bool _catalog = false;
};

} // namespace mission_test
