#pragma once
// The main menu's screens: each describes its whole screen through GameUI for one update, with the
// shared header, footer, menu column and option pages.
#include <cstdint>

#include "App/Game/qw_App_MainMenu.h"

class ScoreBoardRequest;

namespace qw::MainMenu {

// Tags the theme and the UI sounds pick their behaviour by.
inline constexpr uint32_t TagHeader = 0x3B625A4Cu;
inline constexpr uint32_t TagTitle = 0x01BC7C22u;
inline constexpr uint32_t TagFooter = 0xB0A1116Cu;
inline constexpr uint32_t TagArrows = 0x350905A0u;
inline constexpr uint32_t TagBar = 0x0B404D8Au;
inline constexpr uint32_t TagBackPanel = 0x89BA0334u;
inline constexpr uint32_t TagNewBuild = 0x8B01A5CAu;
inline constexpr uint32_t TagFiller = 0xBD49D10Du;
inline constexpr uint32_t TagCredits = 0x170C5907u;
inline constexpr uint32_t TagLogTitle = 0xB5FC4B17u;
inline constexpr uint32_t TagLogLine = 0xC466C522u;
// The four sound requests.
inline constexpr uint32_t SoundSelect = 0x6EC7EAEAu;
inline constexpr uint32_t SoundBack = 0xC4529AE1u;
inline constexpr uint32_t SoundFail = 0x029ED658u;
inline constexpr uint32_t SoundSuccess = 0x8B4BF8EEu;

// Option-page panel ids.
enum : uint32_t {
  IdVideo = 4353, IdAudio = 4354, IdGeneral = 4355, IdSettingsBack = 4356,
  IdFullscreen = 4865, IdTopmost = 4866, IdShadows = 4881, IdSsao = 4882, IdSblur = 4883, IdFlowFx = 4884,
  IdVideoBack = 4879, IdDynLighting = 65297,
  IdSfxVolume = 4609, IdMusicVolume = 4610, IdVoiceVolume = 4611, IdMusicStyle = 4624, IdAudioBack = 4612,
  IdLanguage = 10000, IdHudOpacity = 10001, IdInvertY = 301, IdSwapSticks = 303, IdPageBack = 999,
  IdUpgrade = 0xAAAAAAABu, IdDressUp = 0xAAAAAAACu, IdCustomizeBack = 0xAAAAAAA9u, IdUpgradeLevel0 = 0xAAAAAAAAu,
  IdSkinSlot0 = 3549, IdDressUpBack = 3554,
};

float button_h(); // bh
float row_h();    // rh

void header(const char* text, float indent, uint32_t tag);
void footer(const char* tip, float indent);

void language(App_MainMenu& m, int32_t arg);
void title(App_MainMenu& m, int32_t arg);
void play(App_MainMenu& m, int32_t arg);
void world(App_MainMenu& m, int32_t arg);
void settings(App_MainMenu& m, int32_t arg);
void video(App_MainMenu& m, int32_t arg);
void audio(App_MainMenu& m, int32_t arg);
void general(App_MainMenu& m, int32_t arg);
void customize(App_MainMenu& m, int32_t arg);
void upgrade(App_MainMenu& m, int32_t arg);
void dress_up(App_MainMenu& m, int32_t arg);
void change_log(App_MainMenu& m, int32_t arg);
void credits(App_MainMenu& m, int32_t arg);
void cheat_room(App_MainMenu& m, int32_t arg);

// A volume or opacity step of 0.1, clamped to 0..1 with a tolerance of 0.001.
float step_level(float value, int32_t direction);
// The next or previous index of count, wrapping at both ends.
uint32_t wrap_index(uint32_t i, int32_t direction, uint32_t count);

// Upgrade groups: the next level of its group, with the points covering the cost up to it.
bool can_buy_level(uint32_t group, uint32_t level);
// Accept on a level: buys it when it can, makes it (or the next one) the active level. True when
// something changed.
bool accept_level(uint32_t group, uint32_t level);
// The upgrade page's footer for a level: its description and, while it is locked, why: the level of
// the group to buy first, or the upgrade points it needs, those the player has and the character level
// at which they are there (one point a level). Texts as the theme shows them ("$KEY" words).
const char* upgrade_footer(uint32_t group, uint32_t level, char* out, size_t size);

// What a rank list shows: "loading..." while its request runs, "offline" without a store (or a request
// that neither runs nor has come back), else its entries.
enum class RankListState { Loading, Offline, Ready };
RankListState rank_list_state(const ScoreBoardRequest* request);

// The board the current mode's lists come from (the arcade rank of the speed class in Arcade).
ScoreBoardRequest* mode_board(int32_t mode);
void refresh_mode_board();

// The player's text of a speed class's short name: "$SPEED__<NAME>" when the string tables have it.
const char* speed_class_text(const char* short_name);

} // namespace qw::MainMenu
