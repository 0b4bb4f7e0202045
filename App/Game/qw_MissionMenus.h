#pragma once
// The mission's pages: the pause menu and its settings page while the flight is paused, and the
// results page of the game mode after its end. Each page is one GameUI frame; it changes the settings
// itself and hands the mission the choice made, which the mission carries out after the frame.
#include <cstdint>

class ScoreBoardRequest;

namespace GameUI {
class Listener;
}

namespace qw {

class App;

namespace MissionMenu {

enum class Choice : uint8_t { None, Resume, Restart, Settings, Abort, Back, GiveUp, Retry, Quit, Next };

inline constexpr uint32_t TagPausePanel = 0x807B6826u;
inline constexpr uint32_t TagZoneResults = 0x334C7736u;
inline constexpr uint32_t TagOwnRow = 0x77C0F01Fu, TagOtherRow = 0x63F5EF76u;
inline constexpr uint32_t TagLevelUp = 0x5122DEEBu;
inline constexpr uint32_t TagPointBox = 0xF62ED0F6u, TagPointBoxLevelUp = 0x5B0B8194u;
inline constexpr uint32_t TagSettingsBack = 0x89BA0334u;

// What the results pages show of the flight.
struct Results {
  int32_t mode = 0;
  int64_t points = 0;
  int32_t chain = 0;
  uint32_t zone_number = 1;
  float total_distance = 0;
  bool completed = false;
  // Experience before and after the flight, the levels, and the experience to the next level.
  int32_t xp_before = 0, level_before = 1, xp_after = 0, level_after = 1;
  int32_t xp_to_next = 1;
  float level_fraction = 0; // the current progress to the next level
  int32_t upgrade_points = 0;
};

// listener: the UI sounds (GameUI's activations and the pages' own requests).
Choice pause_page(float dt, GameUI::Listener* listener);
// Changes the volumes (applied through app when given) and the input toggles; Back when leaving.
Choice settings_page(float dt, GameUI::Listener* listener, App* app);
// Zen has no page: None, and no frame is described.
Choice results_page(float dt, GameUI::Listener* listener, const Results& r);

// The rows of a mode's list: three entries with the own rank tagged, or "loading..." / "offline".
void rank_list(const ScoreBoardRequest* request);
// The request a mode's results list comes from (null in Arcade and Zen).
ScoreBoardRequest* results_board(int32_t mode);

} // namespace MissionMenu
} // namespace qw
