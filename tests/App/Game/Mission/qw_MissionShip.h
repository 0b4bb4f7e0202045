#pragma once
// The content library's test ship as the current character, so the mission spawns a real ship with
// its flight part ("ctrl") at every level start, as the game does with a character of the catalogs.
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

  static constexpr const char* Type = "MissionShip";

private:
  support::ShipContent _content;
  bool _catalog = false;
};

} // namespace mission_test
