/*
 * Builds the main menu's screens in immediate mode: a screen function runs on each update, lays
 * out its items through nested GameUI calls and reacts at once to what fired or is selected. Data
 * comes from ParamDB, the current profile's settings and the progression functions, and changes go
 * straight back there. The App_MainMenu passed in switches screens and plays sounds. Begin and end
 * helpers must pair, and next-item ids and tags must be set right before the item they belong to.
 * A mission start waits in a flag until the screen's outermost sizer is closed.
 */
#include "App/Game/qw_MainMenuScreens.h"

#include <cstdio>
#include <cstring>

#include "App/Data/qw_Catalogs.h"
#include "App/Data/qw_ParamDB.h"
#include "App/Data/qw_Progression.h"
#include "App/Data/qw_RankTables.h"
#include "App/Data/qw_SaveDataStore.h"
#include "App/Data/qw_Switches.h"
#include "App/Game/qw_App.h"
#include "App/Game/qw_GuiColors.h"
#include "Core/core_Hash.h"
#include "Core/core_Utf.h"
#include "Core/core_Localization.h"
#include "Engine/Render2D/gui_GameUI.h"
#include "audio/a_MusicPlayer.h"

namespace qw::MainMenu {

namespace {

using namespace GameUI;

constexpr uint32_t KeyLeft = 37, KeyRight = 39;
// These values are also array indices: the names in mode_crumb, the keys and infos in mode_infos
// and the lookup in mode_info_column follow this order, so a new or moved mode has to be changed
// in all of them.
constexpr uint32_t ModeArcade = 0, ModeChallenge = 1, ModeZen = 2, ModeZone = 3, ModeDarkFlight = 4;

// The tip shown in the footer: the one of the selected entry, set while the entries are described.
struct Tip {
  // Not owned. The text has to stay valid until screen_end passes it to the footer, which string
  // literals and static buffers do.
  const char* text;
};

// Opens an indented column of buttons and leaves two sizers and a selection group open for
// menu_column_end. The closing select_next makes the first item that follows the default
// selection, so the first entry needs no call of its own.
void menu_column_begin(float width)
{
  begin_sizer(Horizontal, 0, 0, Plain);
  dummy(0.1f, 0);
  begin_sizer(Vertical, width, 0, Plain);
  begin_sel_group(true);
  select_next();
}

// Closes in the reverse order of menu_column_begin: the group first, then the column, then the row
// that holds the indent.
void menu_column_end()
{
  end_sel_group();
  end_sizer();
  end_sizer();
}

// Like menu_column_begin, but with a group that selects whole panels instead of buttons. It does
// not call select_next: the page marks its own default row, for example through the `first`
// argument of option_row.
void option_page_begin(float width)
{
  begin_sizer(Horizontal, 0, 0, Plain);
  dummy(0.1f, 0);
  begin_sizer(Vertical, width, 0, Plain);
  begin_psel_group(true);
}

// Must follow option_page_begin once the last row's sizer is closed, or the ends would close the
// wrong levels.
void option_page_end()
{
  end_psel_group();
  end_sizer();
  end_sizer();
}

void heading(const char* text)
{
  set_next_item_tag(TagHeader);
  // The parameter `text` hides the function of the same name, hence the qualified call.
  GameUI::text(text, 0, 0, row_h());
}

// Screen open: the whole window, the header on top.
void screen_begin(const char* crumb)
{
  // This sizer stays open for the whole screen and is closed by screen_end. What a screen adds in
  // between must be balanced.
  begin_sizer(Vertical, 0, 0, Plain);
  header(crumb, 0.1f, TagHeader);
}

// The rest of the window, then the footer with the tip.
void screen_end(const char* tip)
{
  // The zero-sized dummy takes up the remaining height and so pushes the footer to the bottom
  // edge.
  dummy(0, 0);
  footer(tip, 0.1f);
  end_sizer();
}

// A plain entry of a menu column; true when it fired. The tip follows the selection.
bool entry(const char* label, float w, const char* tip, Tip& out, uint32_t id = 0)
{
  if (id) set_next_item_id(id);
  const bool fired = button(label, w, button_h());
  // Asks about the last item, so it must come directly after the button. A null tip leaves the
  // earlier text in place, as on the settings screen.
  if (tip && is_last_item_selected()) out.text = tip;
  return fired;
}

// The Back entry or Escape / Circle anywhere: once per update.
void back_entry(App_MainMenu& m, float w, bool& gone)
{
  // The button is called before `gone` is tested, so it is still laid out in an update in which
  // the screen was already left. The flag is shared with back_on_escape and keeps one update from
  // leaving two screens.
  if (button("$MENU__BACK", w, button_h()) && !gone) {
    gone = true;
    m.leave_screen();
  }
}

void back_on_escape(App_MainMenu& m, bool& gone)
{
  // Screens call this after back_entry or back_panel with the same flag, so a click on Back
  // together with Escape counts once.
  if (!gone && back_pressed()) {
    gone = true;
    m.leave_screen();
  }
}

// The option pages' Back: a panel holding a button; Accept on the panel goes back too.
void back_panel(App_MainMenu& m, uint32_t id, bool& gone)
{
  dummy(0, 0.5f * row_h());
  set_next_item_id(id);
  set_next_item_tag(TagBackPanel);
  // The panel is the selectable item and the button lies inside it. A click fires the button,
  // while a gamepad or keyboard selects the panel, so Accept is checked separately below.
  const bool selected = begin_sizer(Horizontal, 0, button_h(), HoverPanel);
  const bool fired = button("$MENU__BACK", 0.25f, button_h());
  end_sizer();
  if (!gone && (fired || (selected && accept_pressed()))) {
    gone = true;
    m.leave_screen();
  }
}

// One option row: label and value; true while it is the selected panel.
bool option_row(uint32_t id, const char* label, const char* value, bool first = false)
{
  // The row's sizer is left open on return, so that a caller could add more to the row. Each
  // caller must call end_sizer before it acts on the result, also when the row is not selected.
  // bar_row differs: it closes its own.
  if (first) select_next();
  set_next_item_id(id);
  const bool selected = begin_sizer(Horizontal, 0, row_h(), HoverPanel);
  GameUI::text(label, 0, 0.66f, row_h());
  // Tags the value, not the label, because it stands directly before the value's text call. The
  // arrows appear just while the row can be changed with Left and Right.
  if (selected && value) set_next_item_tag(TagArrows);
  if (value) GameUI::text(value, 0, 0.18f, row_h());
  return selected;
}

// Lays out a label and a level bar and closes the row itself, so the caller must not call
// end_sizer. The result tells whether the row is selected and may react to Left and Right.
bool bar_row(uint32_t id, const char* label, float value, float width, bool first = false)
{
  if (first) select_next();
  set_next_item_id(id);
  const bool selected = begin_sizer(Horizontal, 0, row_h(), HoverPanel);
  GameUI::text(label, 0, 0.66f, row_h());
  set_next_item_tag(TagBar);
  bar(value, width, row_h());
  end_sizer();
  return selected;
}

// -1 Left, +1 Right or Accept (when accept_steps), 0 nothing.
int32_t change(bool accept_steps)
{
  // Left is tested first and wins when both directions are pressed in the same update.
  if (left_pressed()) return -1;
  if (right_pressed() || (accept_steps && accept_pressed())) return 1;
  return 0;
}

void save_settings() { SaveData_Save(); }

// The count is tested first because cur_world is meaningful just when there is a world. The cheat
// that unlocks all worlds overrides the single world's lock.
bool world_playable() { return world_count() && (is_world_unlocked(cur_world().uid) || are_all_worlds_unlocked()); }

// The mode's name the player reads, for the world screen's breadcrumb.
const char* mode_crumb(int32_t mode)
{
  static const char* const names[] = {"$MENU__ARCADE", "$MENU__CHALLENGE", "$MENU__ZEN", "$MENU__ZONE", "$MENU__DARKFLIGHT"};
  // The 5 is the length of `names`. A mode outside the list gives an empty crumb instead of
  // reading past the array.
  return mode >= 0 && mode < 5 ? names[mode] : "";
}

// The texts beside the play screen's column, split at '|' once.
struct ModeInfo {
  // MaxTexts matches the four key columns in mode_infos. MaxLines and LineSize bound what
  // split_info stores: further lines are dropped and a line keeps at most 127 bytes and its
  // terminator.
  static constexpr uint32_t MaxTexts = 4, MaxLines = 4, LineSize = 128;
  struct Text {
    uint32_t line_cnt = 0;
    char line[MaxLines][LineSize] = {};
  };
  uint32_t text_cnt = 0;
  Text txt[MaxTexts];
};

// Expands a localization key and cuts the result at '|' into at most MaxLines lines. "One|Two"
// gives two lines, and a text without a bar gives one. An empty piece still counts as a line, and
// so keeps its place in the layout.
void split_info(const char* key, ModeInfo::Text& out)
{
  char16_t wide[512];
  Localization::expand_vars_utf8(key, wide, 512);
  // UTF-8, so that every script's letters reach the theme (a line is cut at a whole character).
  char narrow[1024];
  // Terminated beforehand, so the splitting below always starts from a valid string.
  narrow[0] = 0;
  utf16_to_utf8(wide, sizeof narrow, narrow);
  out.line_cnt = 0;
  const char* s = narrow;
  while (out.line_cnt < ModeInfo::MaxLines) {
    const char* bar_at = std::strchr(s, '|');
    const size_t len = bar_at ? size_t(bar_at - s) : std::strlen(s);
    char* line = out.line[out.line_cnt++];
    // First limited to 127 bytes, then moved back while the first byte left out is a UTF-8
    // continuation byte (10xxxxxx). If a three-byte letter starts at byte 126, byte 127 is a
    // continuation, so `keep` becomes 126 and the letter is left out whole.
    size_t keep = len < ModeInfo::LineSize - 1 ? len : ModeInfo::LineSize - 1;
    while (keep < len && keep > 0 && (uint8_t(s[keep]) & 0xC0u) == 0x80u) --keep;
    std::memcpy(line, s, keep);
    line[keep] = 0;
    // No bar means that this was the last piece. It must be tested before `s` moves on, since
    // bar_at is null here.
    if (!bar_at) break;
    s = bar_at + 1;
  }
}

// Returns the five modes' split texts from a static cache. The pointer stays valid, but its
// contents are rewritten by the first call after the language changes, so nobody should hold on to
// single lines.
const ModeInfo* mode_infos()
{
  static ModeInfo infos[5];
  // Built once a language: a language chosen on the settings page shows its own texts.
  static uint32_t built_for = 0;
  const uint32_t locale = Localization::current_locale().hash;
  // A locale hash of 0 is not treated as a cache hit, because it equals the initial built_for and
  // would return the table before it was filled.
  if (built_for == locale && locale) return infos;
  built_for = locale;
  // The texts are appended through text_cnt below, so the counts must return to 0 first. Otherwise
  // a second language would be written past txt[MaxTexts].
  for (ModeInfo& i : infos) i.text_cnt = 0;
  static const char* const keys[5][4] = {
      {"$INFO__ARCADE0", "$INFO__ENERGY", "$INFO__ARCADE1", nullptr},
      {"$INFO__CHALLENGE0", "$INFO__ENERGY", "$INFO__CHALLENGE1", nullptr},
      {"$INFO__ZEN0", nullptr, nullptr, nullptr},
      {"$INFO__ZONE0", "$INFO__ENERGY", "$INFO__ZONE1", "$INFO__ZONE2"},
      {"$INFO__DARKFLIGHT0", "$INFO__ENERGY", "$INFO__DARKFLIGHT1", nullptr},
  };
  for (uint32_t m = 0; m < 5; ++m)
    for (uint32_t i = 0; i < 4 && keys[m][i]; ++i) split_info(keys[m][i], infos[m].txt[infos[m].text_cnt++]);
  return infos;
}

// Draws the selected mode's texts beside the play screen's column, with a mark level with the
// selected row. `mode` indexes the table unchecked, so the caller must pass a valid one; play
// skips the call while no mode is selected.
void mode_info_column(int32_t mode, uint32_t row)
{
  const ModeInfo& info = mode_infos()[mode];
  const float bh = button_h();
  // The mark is half a button high, so a further quarter button centres it on its row: row 2
  // starts at 2.25 button heights and the mark ends at 2.75. This relies on the mode entries
  // following each other without gaps.
  const float align = float(row) * bh + 0.25f * bh;
  dummy(0.25f * bh, 0);
  begin_sizer(Vertical, 0.75f * bh, 0, Plain);
  dummy(0, align);
  set_next_item_tag(0x5A7EC787u);
  dummy(0, 0.5f * bh);
  set_next_item_tag(TagFiller);
  dummy(0, 0);
  end_sizer();
  begin_sizer(Vertical, 0, 0, Plain);
  dummy(0, align);
  for (uint32_t t = 0; t < info.text_cnt; ++t) {
    for (uint32_t l = 0; l < info.txt[t].line_cnt; ++l) {
      set_next_item_tag(0x83CCDC40u);
      begin_sizer(Horizontal, 0, 0.5f * bh, Panel);
      // The first line of a text gets an icon tag, and the first text another one than those after
      // it. Later lines get an untagged dummy of the same width, which keeps them aligned.
      if (l == 0) set_next_item_tag(t == 0 ? 0xC5D35B26u : 0x32F38523u);
      dummy(0.75f * bh, 0);
      set_next_item_tag(TagHeader);
      GameUI::text(info.txt[t].line[l], 0, 0, 0.5f * bh);
      end_sizer();
    }
    dummy(0, 0.5f * bh);
  }
  end_sizer();
}

const char* yes_no(bool on) { return on ? "$OPT__YES" : "$OPT__NO"; }

// One width for every settings page, so their rows line up from page to page.
constexpr float OptionPageWidth = 0.84f;

// Looks up an ability group by index and gives null when it is out of range. The callers test for
// that before they touch the levels.
const param::PlayerAbility* ability_group(uint32_t group)
{
  const auto& list = ParamDB.gameplay.player_ability;
  return group < list.count() ? &list[group] : nullptr;
}

} // namespace

// Menu sizes derive from one parameter, so that a change to button_height scales buttons, rows,
// header and footer together. With button_height 0.1 a button is 0.08 high and an option row
// 0.045.
float button_h() { return 0.8f * ParamDB.ui.button_height; }
float row_h() { return 0.45f * ParamDB.ui.button_height; }

// Lays out a band of fixed height with the text between two zero-sized dummies that share the
// space left over. An empty or null text still takes the full band, so the content below does not
// move.
void header(const char* text, float indent, uint32_t tag)
{
  begin_sizer(Vertical, 0, 0.2f, Plain);
  dummy(0, 0);
  if (text && text[0]) {
    begin_sizer(Horizontal, 0, 0.6f * button_h(), Plain);
    dummy(indent, 0);
    set_next_item_id(TagHeader);
    set_next_item_tag(tag);
    GameUI::text(text, 0, 0, 0.6f * button_h());
    end_sizer();
  }
  dummy(0, 0);
  end_sizer();
}

// The text item is created even for a null tip, so the footer keeps its id and height while the
// selection moves between entries with and without a tip.
void footer(const char* tip, float indent)
{
  begin_sizer(Vertical, 0, 0.55f * button_h(), Plain);
  begin_sizer(Horizontal, 0, 0, Plain);
  dummy(indent, 0);
  set_next_item_id(TagFooter);
  set_next_item_tag(TagFooter);
  GameUI::text(tip ? tip : "", 0, 0, 0);
  end_sizer();
  dummy(0, 0.1f * button_h());
  end_sizer();
}

// Moves a 0..1 level by a tenth and clamps it. Values within 0.001 of an end snap to it, because
// repeated steps of 0.1f do not add up exactly: something like 0.9999999 becomes 1, and a tiny
// rest above zero becomes 0.
float step_level(float value, int32_t direction)
{
  float v = value + 0.1f * float(direction);
  if (v <= 0.001f) v = 0.0f;
  if (v >= 1.0f - 0.001f) v = 1.0f;
  return v;
}

// Steps through a list as a ring. With count 3, index 2 forward gives 0 and index 0 back gives 2.
// An index out of range also lands inside: 7 back gives 2 and 7 forward gives 0. An empty list
// gives 0, which the caller must not use as an index.
uint32_t wrap_index(uint32_t i, int32_t direction, uint32_t count)
{
  if (!count) return 0;
  if (direction < 0) return i == 0 || i >= count ? count - 1 : i - 1;
  return i + 1 >= count ? 0 : i + 1;
}

// Gives the score board that belongs to a mode, or null when there is no current character or the
// mode has none, as with Zen. Callers must check for null.
ScoreBoardRequest* mode_board(int32_t mode)
{
  if (cur_char_index() < 0) return nullptr;
  switch (mode) {
  case ModeArcade: return &cur_arcade_rank();
  case ModeChallenge: return &challenge_rank();
  case ModeDarkFlight: return &darkflight_rank();
  case ModeZone: return &zone_rank();
  default: return nullptr;
  }
}

// Turns a class's short name into its localization key: "abc" becomes "$SPEED__ABC". Just a to z
// are raised to capitals. The result may be the shared static buffer, overwritten by the next
// call, or the argument itself, so it should be copied or printed at once.
const char* speed_class_text(const char* short_name)
{
  static char text[48];
  if (!short_name || !short_name[0]) return "";
  uint32_t n = uint32_t(std::snprintf(text, sizeof text, "$SPEED__"));
  for (const char* p = short_name; *p && n + 1 < sizeof text; ++p)
    text[n++] = *p >= 'a' && *p <= 'z' ? char(*p - 'a' + 'A') : *p;
  text[n] = 0;
  // The lookup takes the key without its '$', hence text + 1. Without a translation the plain
  // short name is shown instead of a raw key.
  return Localization::get(text + 1) ? text : short_name;
}

// Asks for the ranks of the mode that is current now, so set_game_mode must come before it. Modes
// without a board are skipped.
void refresh_mode_board()
{
  if (ScoreBoardRequest* b = mode_board(get_game_mode())) b->request_ranks(10);
}

// A level can be bought when it is the next one of its group and the points cover it. With 2
// levels bought, just index 2 qualifies: 0 and 1 are owned, and 3 has to wait.
bool can_buy_level(uint32_t group, uint32_t level)
{
  const param::PlayerAbility* g = ability_group(group);
  if (!g || level >= g->level.count()) return false;
  const int32_t bought = ability_level(g->uid);
  if (int32_t(level) != bought) return false;
  int64_t cost = 0;
  // As `level` equals `bought` here, the loop adds exactly one level's cost. The sum is 64-bit, so
  // it compares with the points without overflow.
  for (uint32_t l = uint32_t(bought); l <= level; ++l) cost += g->level[l].cost;
  return cost <= cur_upgrade_points();
}

// Handles Accept on an upgrade: buys the level if possible, then equips it or steps it back.
// Returns whether anything changed, which the upgrade page turns into the success or fail sound.
bool accept_level(uint32_t group, uint32_t level)
{
  const param::PlayerAbility* g = ability_group(group);
  if (!g || level >= g->level.count()) return false;
  bool changed = false;
  if (can_buy_level(group, level)) changed = upgrade_ability(g->uid);
  // ability_level is read again because the purchase above may have raised it. A level that is
  // still not owned cannot be equipped.
  if (int32_t(level) >= ability_level(g->uid)) return changed;
  // Bought: the level becomes the active one; the active level itself switches back to the one below.
  const int32_t eq = ability_equipped_level(g->uid);
  // Equipped levels are counts, so index 2 is active when eq is 3. Accept on it then wants 2, and
  // on index 0 it wants 0, which leaves none active. A level bought in this very call is excluded,
  // so that it is not switched off again at once.
  const int32_t want = eq == int32_t(level) + 1 && !changed ? int32_t(level) : int32_t(level) + 1;
  if (want != eq) {
    equip_ability_level(g->uid, uint32_t(want));
    changed = true;
  }
  return changed;
}

// Writes the footer for an upgrade level into `out` and returns `out`: just the description for an
// owned or affordable level, otherwise the description and what is still needed. An unknown group
// or level gives an empty string; with size 0 nothing is written.
const char* upgrade_footer(uint32_t group, uint32_t level, char* out, size_t size)
{
  const param::PlayerAbility* g = ability_group(group);
  if (!size) return out;
  out[0] = 0;
  if (!g || level >= g->level.count()) return out;
  const char* description = ui_data_text(g->level[level].description.c_str());
  const int32_t bought = ability_level(g->uid);
  if (int32_t(level) < bought || can_buy_level(group, level)) {
    std::snprintf(out, size, "%s", description);
    return out;
  }
  // Locked: an earlier level of the group comes first, else the points are short; each level of the
  // character brings one, so the level at which they are there is the player's goal.
  const char* sep = description[0] ? "   " : "";
  if (int32_t(level) > bought) {
    // Names the next level to buy, not the one directly below: with 1 bought and index 3 selected,
    // it is the level at index 1. As bought < level, the index is in range; a negative count is
    // raised to 0.
    const char* first = ui_data_text(g->level[uint32_t(bought < 0 ? 0 : bought)].display_name.c_str());
    std::snprintf(out, size, "%s%s$UPGRADE__LOCKED_BUY_FIRST %s", description, sep, first);
    return out;
  }
  const int64_t cost = g->level[level].cost, have = cur_upgrade_points();
  // One point per character level: at level 10 with 3 points, a cost of 5 lacks 2, so the goal is
  // level 12. Nothing is added when the points already suffice.
  const int64_t at_level = int64_t(cur_char_level()) + (cost > have ? cost - have : 0);
  std::snprintf(out, size,
                "%s%s$UPGRADE__LOCKED_POINTS_NEEDED %lld, $UPGRADE__LOCKED_POINTS_HAVE %lld, "
                "$UPGRADE__LOCKED_AT_LEVEL %lld",
                description, sep, (long long)cost, (long long)have, (long long)at_level);
  return out;
}

// Lists the languages, each under its own name, and applies the chosen one. The names are
// collected once and kept in static storage for later visits. Without an app the count stays 0, so
// the loop below never dereferences the null pointer.
void language(App_MainMenu& m, int32_t)
{
  static char names[7][64];
  static uint32_t count = 0;
  App* app = m.app();
  if (!count && app) {
    const uint32_t cur = app->cur_language();
    for (uint32_t i = 0; i < app->languages().count() && i < 7; ++i) {
      // Each name exists just in its own language's texts, so the locale is switched for every
      // lookup. The current language is remembered before the loop and must be selected again
      // after it.
      Localization::set_locale(app->languages()[i].code, nullptr);
      const char16_t* name = Localization::get("MENU_LANGUAGE_NAME");
      // The buttons take UTF-8: a name is cut at a whole character, never inside one.
      names[i][0] = 0;
      if (name) utf16_to_utf8(name, sizeof names[i], names[i]);
      // A language whose texts hold no name is listed by its code, so that its button is not
      // blank.
      if (!names[i][0]) std::snprintf(names[i], sizeof names[i], "%s", app->languages()[i].code);
      ++count;
    }
    app->select_language(cur, nullptr);
  }
  char title_text[128];
  std::snprintf(title_text, sizeof title_text, "$MENU__TITLE <SUBTITLE>%s</> <BUILD>build#%u</>", "", BuildNumber);
  begin_sizer(Vertical, 0, 0, Plain);
  header(title_text, 0.1f, TagTitle);
  menu_column_begin(0.75f);
  for (uint32_t i = 0; i < count; ++i) {
    set_next_item_tag(app->languages()[i].id);
    if (button(names[i], 0.75f, button_h())) {
      qw_Settings& s = CurProfile_Settings();
      s.language = FixedName(app->languages()[i].code);
      s.need_language_select = 0;
      // The index is valid for the app because `names` was filled in the order of
      // app->languages(). The settings above store the code rather than the index.
      app->select_language(i, nullptr);
      m.play_sound(SoundSelect);
      save_settings();
      m.request_reset();
      m.replace_screen(&title);
    }
  }
  menu_column_end();
  screen_end("$TIP__CHOOSE_LANGUAGE");
}

// The root of the menu: each entry opens its screen when fired, and the character entry also
// changes with Left and Right. The build mark and the cheat entry depend on saved state and on a
// switch.
void title(App_MainMenu& m, int32_t)
{
  char title_text[128];
  std::snprintf(title_text, sizeof title_text, "$MENU__TITLE <SUBTITLE>%s</> <BUILD>build#%u</>", "", BuildNumber);
  Tip tip{"<help>"};
  begin_sizer(Vertical, 0, 0, Plain);
  header(title_text, 0.1f, TagTitle);
  menu_column_begin(0.75f);
  if (entry("$MENU__PLAY", 0.75f, "$TIP__GO_FOR_A_FLIGHT", tip)) m.enter_screen(&play);
  // With a single character there is nothing to choose, so the entry is left out.
  if (char_count() > 1) {
    // The label is the character's name and changes with the choice, so the entry gets a fixed id
    // of its own.
    set_next_item_id(calc_hash("char"));
    const bool fired = button(cur_char_display_name(), 0.75f, button_h());
    if (is_last_item_selected()) {
      tip.text = "$TIP__SEL_CHARACTER";
      set_last_item_tag(TagArrows);
      // Pressing the button counts as a step to the next character. change is called without
      // accept_steps because `fired` already covers Accept.
      const int32_t d = fired ? 1 : change(false);
      if (d) {
        if (d < 0) prev_char();
        else next_char();
        if (!fired) m.play_sound(SoundSelect);
        // Must follow the switch above, so that the menu picks up the new current character.
        m.character_changed();
      }
    }
  }
  if (entry("$MENU__SETTINGS", 0.75f, "$TIP__SETTINGS", tip)) m.enter_screen(&settings);
  if (entry("$MENU__CUSTOMIZE", 0.75f, "$TIP__CUSTOMIZE_CHARACTER", tip)) m.enter_screen(&customize);
  if (entry("$MENU__HOW_TO_PLAY", 0.75f, "$TIP__HOW_TO_PLAY", tip)) m.show_howto();
  // The tag goes to the entry created on the next line. It is set while the last build the player
  // has seen is older than the running one.
  if (save_data().last_build_seen < int32_t(BuildNumber)) set_next_item_tag(TagNewBuild);
  if (entry("$MENU__CHANGE_LOG", 0.75f, "$TIP__CHANGE_LOG", tip)) m.enter_screen(&change_log);
  set_next_item_tag(TagFiller);
  if (entry("$MENU__CREDITS", 0.75f, "$TIP__CREDITS", tip)) m.enter_screen(&credits);
  if (m.cheat_menu_enabled()) {
    const char* warn = is_cheat_room_enabled() ? "Cheat-room enabled, saving and achievements/leaderboards are disabled"
                                               : "WARNING! entering cheat-room disables saving and achievements/leaderboards";
    if (entry("Cheat Room", 0.75f, warn, tip)) {
      enable_cheat_room();
      m.enter_screen(&cheat_room);
    }
  }
  dummy(0, 0.3f * button_h());
  if (entry("$MENU__QUIT_TO_OS", 0.75f, "$TIP__QUIT", tip) && m.app()) m.app()->quit();
  menu_column_end();
  screen_end(tip.text);
}

// The mission starts once the screen's frame is closed: resetting the UI inside it leaves the groups and
// sizers still open with nothing to close them.
void start_after_screen(App_MainMenu& m, bool starting)
{
  if (!starting) return;
  // The order matters: the UI state is cleared before the mission starts.
  GameUI::reset();
  m.start_mission();
}

// Lets the player pick a mode. Zone starts its mission directly, while the other modes go on to
// the world screen. The selected row is remembered during the loop, so that its texts can be laid
// out beside the column afterwards.
void play(App_MainMenu& m, int32_t)
{
  struct Row {
    const char* label;
    int32_t mode;
    const char* tip;
  };
  static const Row rows[] = {
      {"$MENU__ARCADE", ModeArcade, "$TIP__ARCADE"},     {"$MENU__CHALLENGE", ModeChallenge, "$TIP__CHALLENGE"},
      {"$MENU__DARKFLIGHT", ModeDarkFlight, "$TIP__DARKFLIGHT"}, {"$MENU__ZONE", ModeZone, "$TIP__ZONE"},
      {"$MENU__ZEN", ModeZen, "$TIP__ZEN"},
  };
  Tip tip{""};
  bool gone = false, starting = false;
  int32_t shown = -1;
  uint32_t shown_row = 0;
  begin_sizer(Vertical, 0, 0, Plain);
  header("$MENU__PLAY >", 0.1f, TagHeader);
  begin_sizer(Horizontal, 0, 0, Plain);
  dummy(0.1f, 0);
  begin_sizer(Vertical, 0.7f, 0, Plain);
  begin_sel_group(true);
  select_next();
  for (uint32_t i = 0; i < 5; ++i) {
    const Row& r = rows[i];
    const bool fired = entry(r.label, 0.7f, r.tip, tip);
    if (is_last_item_selected()) shown = r.mode, shown_row = i;
    // Once the screen is being left, the remaining rows are still drawn, but a second one can no
    // longer act.
    if (!fired || gone) continue;
    // Set before anything else, because refresh_mode_board and the world screen both read the
    // current mode.
    set_game_mode(r.mode);
    if (r.mode == int32_t(ModeZone)) {
      refresh_mode_board();
      gone = starting = true;
    } else {
      if (r.mode != int32_t(ModeZen)) refresh_mode_board();
      m.enter_screen(&world);
    }
  }
  dummy(0, 0.3f * button_h());
  back_entry(m, 0.7f, gone);
  end_sel_group();
  end_sizer();
  if (shown >= 0) mode_info_column(shown, shown_row);
  end_sizer();
  back_on_escape(m, gone);
  screen_end(tip.text);
  start_after_screen(m, starting);
}

// Chooses world and speed class for the current mode and starts the mission. The labels are
// formatted before the step is handled, so a change made in this update shows in the next one.
void world(App_MainMenu& m, int32_t)
{
  const int32_t mode = get_game_mode();
  char crumb[64], sc[160];
  std::snprintf(crumb, sizeof crumb, "$MENU__PLAY > %s", mode_crumb(mode));
  const auto& classes = ParamDB.gameplay.speed_class;
  const int32_t ci = cur_speed_class();
  std::snprintf(sc, sizeof sc, "$MENU__SPEED_CLASS : %s",
                speed_class_text(ci >= 0 && uint32_t(ci) < classes.count() ? classes[uint32_t(ci)].short_name.c_str() : ""));
  Tip tip{""};
  bool gone = false, starting = false;
  screen_begin(crumb);
  begin_sizer(Horizontal, 0, 0, Plain);
  dummy(0.1f, 0);
  begin_sizer(Vertical, 0.7f, 0, Plain);
  begin_sel_group(true);
  set_next_item_tag(calc_hash("cur-world-thumb"));
  dummy(0, 4.0f * button_h());
  // Shared by the world button and the Play entry. A locked world gives the fail sound and leaves
  // `gone` unset, so the player stays on the screen and can choose again.
  auto start = [&] {
    if (gone) return;
    if (!world_playable()) {
      m.play_sound(SoundFail);
      return;
    }
    gone = starting = true;
  };
  set_next_item_id(calc_hash("zsel"));
  const bool world_fired = button(world_count() ? ui_data_text(cur_world().display_name.c_str()) : "", 0.7f, button_h());
  if (is_last_item_selected()) {
    tip.text = "$TIP__SEL_WORLD";
    set_last_item_tag(TagArrows);
    // Accept is not a step here, unlike on the speed class: pressing the world button starts the
    // mission.
    const int32_t d = change(false);
    if (d) {
      if (d < 0) prev_world();
      else next_world();
      if (mode != int32_t(ModeArcade) && mode != int32_t(ModeDarkFlight)) refresh_mode_board();
      m.play_sound(SoundSelect);
    }
  }
  if (world_fired) start();
  set_next_item_id(calc_hash("scls"));
  const bool class_fired = button(sc, 0.7f, button_h());
  if (is_last_item_selected()) {
    tip.text = "$TIP__SEL_SPEED_CLASS";
    set_last_item_tag(TagArrows);
    const int32_t d = class_fired ? 1 : change(false);
    if (d) {
      if (d < 0) prev_speed_class();
      else next_speed_class();
      if (!class_fired) {
        m.play_sound(SoundSelect);
        if (mode != int32_t(ModeDarkFlight)) refresh_mode_board();
      }
    }
  }
  // Comes right before Play and makes it the default selection, although the world and class
  // buttons stand above it.
  select_next();
  if (entry("$MENU__PLAY", 0.7f, "$TIP__PLAY", tip)) start();
  back_entry(m, 0.7f, gone);
  end_sel_group();
  end_sizer();
  end_sizer();
  back_on_escape(m, gone);
  screen_end(tip.text);
  start_after_screen(m, starting);
}

void settings(App_MainMenu& m, int32_t)
{
  Tip tip{""};
  bool gone = false;
  screen_begin("$MENU__SETTINGS >");
  menu_column_begin(0.82f);
  if (entry("$OPT__VIDEO", 0.82f, nullptr, tip, IdVideo)) m.enter_screen(&video);
  if (entry("$OPT__AUDIO", 0.82f, nullptr, tip, IdAudio)) m.enter_screen(&audio);
  if (entry("$OPT__GAMEPLAY", 0.82f, nullptr, tip, IdGeneral)) m.enter_screen(&general);
  dummy(0, 0.3f * button_h());
  // The id reaches the Back button because that is the first item back_entry creates.
  set_next_item_id(IdSettingsBack);
  back_entry(m, 0.82f, gone);
  menu_column_end();
  back_on_escape(m, gone);
  screen_end("");
}

// Edits the profile's video settings in place. The two switches apply all settings and request a
// UI reset, while the quality rows pass the new value to the render pipeline through a member
// function pointer.
void video(App_MainMenu& m, int32_t)
{
  static const char* const quality[] = {"$OPT__OFF", "$OPT__LOW", "$OPT__MEDIUM", "$OPT__GOOD", "$OPT__BEST"};
  static const char* const quality3[] = {"$OPT__OFF", "$OPT__LOW", "$OPT__MEDIUM", "$OPT__GOOD"};
  static const char* const quality1[] = {"$OPT__OFF", "$OPT__GOOD"};
  save::Video& v = CurProfile_Settings().video;
  App* app = m.app();
  Tip tip{""};
  bool gone = false;
  screen_begin("$MENU__SETTINGS > $OPT__VIDEO");
  option_page_begin(OptionPageWidth);
  heading("$OPT__DISPLAY");
  auto toggle_row = [&](uint32_t id, const char* label, uint8_t& flag, const char* row_tip, bool first) {
    const bool sel = option_row(id, label, yes_no(flag), first);
    // The row's sizer is closed before the early return, so the nesting is balanced for unselected
    // rows too.
    end_sizer();
    if (!sel) return;
    tip.text = row_tip;
    // Left, Right and Accept all flip the flag, since just two states exist.
    if (change(true)) {
      flag = flag ? 0 : 1;
      if (app) app->apply_settings();
      m.request_reset();
    }
  };
  toggle_row(IdFullscreen, "$OPT__FULLSCREEN", v.fullscreen, "$TIP__FULLSCREEN", true);
  toggle_row(IdTopmost, "$OPT__TOPMOST_WINDOW", v.window_topmost, "$TIP__TOPMOST_WINDOW", false);
  dummy(0, 0.5f * row_h());
  heading("$OPT__GRAPHICS");
  struct QRow {
    uint32_t id;
    const char* label;
    int32_t* value;
    const char* const* names;
    // The highest valid index, one less than the length of `names`. The two must be changed
    // together.
    int32_t max;
    // Null for a setting that is just stored in the profile and not passed to the pipeline.
    void (RenderPipeline::*set)(uint32_t);
  };
  const QRow rows[] = {
      {IdShadows, "$OPT__SHADOWS_QUALITY", &v.shadows_quality, quality, 4, &RenderPipeline::set_shadows_quality},
      {IdSsao, "$OPT__SSAO_QUALITY", &v.ssao_quality, quality3, 3, &RenderPipeline::set_ssao_quality},
      {IdSblur, "$OPT__MBLUR_QUALITY", &v.sblur_quality, quality3, 3, &RenderPipeline::set_sblur_quality},
      {IdFlowFx, "$OPT__FLOWFX_QUALITY", &v.flowfx_quality, quality1, 1, nullptr},
  };
  for (const QRow& r : rows) {
    // A stored value out of the list shows its nearest end instead of reading past the names.
    const int32_t shown = *r.value < 0 ? 0 : *r.value > r.max ? r.max : *r.value;
    const bool sel = option_row(r.id, r.label, r.names[shown]);
    end_sizer();
    if (!sel) continue;
    const int32_t d = change(true);
    if (!d) continue;
    int32_t next = shown + d;
    // The choice stops at the ends instead of wrapping. Because the step starts from the clamped
    // value, a stored 7 with a maximum of 3 shows as 3, and Left gives 2.
    next = next < 0 ? 0 : next > r.max ? r.max : next;
    *r.value = next;
    if (app && r.set) (app->render_pipeline().*r.set)(uint32_t(next));
    m.play_sound(SoundSelect);
  }
  if (m.debug_ui_enabled()) {
    dummy(0, 0.5f * row_h());
    heading("Debug Options");
    const bool sel = option_row(IdDynLighting, "Dynamic Lighting", m.dynamic_lighting_off() ? "Disabled" : "Enabled");
    end_sizer();
    if (sel && change(true)) {
      m.toggle_dynamic_lighting();
      m.play_sound(SoundSelect);
    }
  }
  back_panel(m, IdVideoBack, gone);
  option_page_end();
  back_on_escape(m, gone);
  screen_end(tip.text);
}

// Edits the volumes and the music style in place. Volumes move in tenths and stop at the ends; the
// style runs as a ring.
void audio(App_MainMenu& m, int32_t)
{
  save::Audio& a = CurProfile_Settings().audio;
  App* app = m.app();
  bool gone = false;
  screen_begin("$MENU__SETTINGS > $OPT__AUDIO");
  option_page_begin(OptionPageWidth);
  heading("$OPT__VOLUME");
  struct VRow {
    uint32_t id;
    const char* label;
    float* value;
    bool apply;
  };
  const VRow rows[] = {{IdSfxVolume, "$OPT__SFX_VOLUME", &a.sfx_volume, true},
                       {IdMusicVolume, "$OPT__MUSIC_VOLUME", &a.music_volume, true},
                       {IdVoiceVolume, "$OPT__VOICE_VOLUME", &a.voice_volume, false}};
  for (const VRow& r : rows) {
    if (!bar_row(r.id, r.label, *r.value, 0.24f, r.id == IdSfxVolume)) continue;
    const int32_t d = change(false);
    if (!d) continue;
    *r.value = step_level(*r.value, d);
    m.play_sound(SoundSelect);
    if (r.apply && app) app->apply_settings();
  }
  dummy(0, 0.5f * row_h());
  heading("$OPT__STYLE");
  const uint32_t styles = music_style_count();
  const uint32_t style = uint32_t(a.music_style);
  set_next_item_tag(TagArrows);
  const bool sel = option_row(IdMusicStyle, "$OPT__MUSIC_STYLE", ui_data_text(music_style_name(style)));
  end_sizer();
  if (sel && styles) {
    const int32_t d = change(true);
    // A stored style out of range is brought back by wrap_index: a negative one becomes a huge
    // unsigned number, from which Right gives 0 and Left the last style. With a single style the
    // index stays the same, and the music is not restarted.
    const uint32_t next = d ? wrap_index(style, d, styles) : style;
    if (next != style) {
      a.music_style = int32_t(next);
      m.play_sound(SoundSelect);
      if (app) {
        // The style is applied before the menu music is played again, so that the new start uses
        // it.
        app->apply_music_style();
        if (!app->dev().no_music && app->has_music_player()) app->music_player().play(FixedName("menu"));
      }
    }
  }
  back_panel(m, IdAudioBack, gone);
  option_page_end();
  back_on_escape(m, gone);
  screen_end("");
}

void general(App_MainMenu& m, int32_t)
{
  qw_Settings& s = CurProfile_Settings();
  App* app = m.app();
  Tip tip{""};
  bool gone = false;
  screen_begin("$MENU__SETTINGS > $OPT__GAMEPLAY");
  option_page_begin(OptionPageWidth);
  heading("$OPT__GENERAL");
  {
    select_next();
    set_next_item_id(IdLanguage);
    const bool sel = begin_sizer(Horizontal, 0, row_h(), HoverPanel);
    GameUI::text("$OPT__LANGUAGE", 0, 0.66f, row_h());
    if (sel) set_next_item_tag(TagArrows);
    // The text is looked up in the current language, so the row names the language by itself and
    // needs no update after a change.
    GameUI::text("$MENU_LANGUAGE_NAME", 0, 0.16f, row_h());
    end_sizer();
    if (sel) {
      tip.text = "$TIP__LANGUAGE";
      const int32_t d = change(true);
      if (d && app) {
        if (d < 0) app->prev_language();
        else app->next_language();
      }
      if (d) m.play_sound(SoundSelect);
    }
  }
  if (bar_row(IdHudOpacity, "$OPT__HUD_OPACITY", s.video.hud_opacity, 0.16f)) {
    const int32_t d = change(false);
    if (d) {
      s.video.hud_opacity = step_level(s.video.hud_opacity, d);
      m.play_sound(SoundSelect);
    }
  }
  dummy(0, 0.5f * row_h());
  heading("$OPT__INPUT");
  struct TRow {
    uint32_t id;
    const char* label;
    uint8_t* flag;
    const char* tip;
  };
  const TRow rows[] = {{IdInvertY, "$OPT__INVERT_Y", &s.input.invert_y_axis, "$TIP__INVERT_Y"},
                       {IdSwapSticks, "$OPT__SWAP_STICKS", &s.input.swap_sticks, "$TIP__SWAP_STICKS"}};
  // The pointers lead into the profile's settings, so a flip is stored at once; apply_settings
  // then puts it into effect.
  for (const TRow& r : rows) {
    const bool sel = option_row(r.id, r.label, yes_no(*r.flag));
    end_sizer();
    if (!sel) continue;
    tip.text = r.tip;
    if (change(true)) {
      *r.flag = *r.flag ? 0 : 1;
      m.play_sound(SoundSelect);
      if (app) app->apply_settings();
    }
  }
  back_panel(m, IdPageBack, gone);
  option_page_end();
  back_on_escape(m, gone);
  screen_end(tip.text);
}

void customize(App_MainMenu& m, int32_t)
{
  Tip tip{""};
  bool gone = false;
  screen_begin("$MENU__CUSTOMIZE >");
  menu_column_begin(0.8f);
  if (entry("$MENU__UPGRADE", 0.8f, "$TIP__CUSTOMIZE_CHARACTER", tip, IdUpgrade)) m.enter_screen(&upgrade);
  if (entry("$MENU__DRESS_UP", 0.8f, "$TIP__DRESS_UP", tip, IdDressUp)) m.enter_screen(&dress_up);
  dummy(0, 0.3f * button_h());
  set_next_item_id(IdCustomizeBack);
  back_entry(m, 0.8f, gone);
  menu_column_end();
  back_on_escape(m, gone);
  screen_end(tip.text);
}

// Draws every ability group as a staircase of levels and handles Accept on the selected one. The
// state of a row is read before Accept is handled, so a purchase changes its mark and colour in
// the next update.
void upgrade(App_MainMenu& m, int32_t)
{
  static uint32_t last_selected = 0;
  const float rh = row_h();
  static char footer_text[512];
  const char* description = "";
  bool gone = false;
  screen_begin("$MENU__CUSTOMIZE > $MENU__UPGRADE");
  option_page_begin(0.8f);
  const auto& groups = ParamDB.gameplay.player_ability;
  for (uint32_t g = 0; g < groups.count(); ++g) {
    const param::PlayerAbility& group = groups[g];
    const int32_t bought = ability_level(group.uid), active = ability_equipped_level(group.uid);
    for (uint32_t l = 0; l < group.level.count(); ++l) {
      // Each group has 15 ids, so group 1 level 2 gets offset 17. A group with more than 15 levels
      // would share ids with the next one.
      const uint32_t id = IdUpgradeLevel0 + 15u * g + l;
      const bool is_bought = int32_t(l) < bought;
      const bool buyable = can_buy_level(g, l);
      if (g == 0 && l == 0) select_next();
      set_next_item_id(id);
      const bool sel = begin_sizer(Horizontal, 0, rh, HoverPanel);
      // Indents by one row height per level. The small addition keeps level 0 from passing a width
      // of 0, which elsewhere in these layouts means the remaining space.
      dummy(float(l) * rh + 0.0001f, 0);
      // Owned levels below the active count are checked: with 3 bought and 2 active, indices 0 and
      // 1 carry the check and index 2 is owned but unchecked.
      set_next_item_tag(!is_bought ? 0x19F59072u : int32_t(l) < active ? calc_hash("checkmark-checked") : 0xB6A3F18Eu);
      dummy(rh, rh);
      set_next_item_tag(is_bought ? 0x5F237EAFu : 0x19F59072u);
      GameUI::text(ui_data_text(group.level[l].display_name.c_str()), 0, 0.3f, rh);
      if (!is_bought) {
        set_next_item_tag(buyable || last_selected == id ? 0xF62ED0F6u : 0x77B2301Bu);
        dummy(rh, rh);
        char cost[16];
        std::snprintf(cost, sizeof cost, "%u", unsigned(group.level[l].cost));
        set_next_item_tag(buyable ? 0x5F237EAFu : 0xF197DB75u);
        GameUI::text(cost, 0, 2.0f * rh, rh);
      }
      end_sizer();
      dummy(0, 0.08f * rh);
      if (!sel) continue;
      last_selected = id;
      // Accept is handled before the footer text is made, so the footer already describes the
      // state after the purchase.
      if (accept_pressed()) m.play_sound(accept_level(g, l) ? SoundSuccess : SoundFail);
      description = upgrade_footer(g, l, footer_text, sizeof footer_text);
    }
  }
  back_panel(m, IdCustomizeBack, gone);
  option_page_end();
  back_on_escape(m, gone);
  screen_end(description);
}

void dress_up(App_MainMenu& m, int32_t)
{
  bool gone = false;
  // The page shows the current character, made on its first display.
  m.ensure_character_view();
  screen_begin("$MENU__CUSTOMIZE > $MENU__DRESS_UP");
  option_page_begin(0.8f);
  // Without a character there is no skin to read, so just the Back panel is shown.
  if (char_count()) {
    const auto& parts = cur_char().visual_skin.part;
    for (uint32_t s = 0; s < parts.count(); ++s) {
      heading(ui_data_text(parts[s].display_name.c_str()));
      if (s == 0) select_next();
      // The id follows the slot, not the variant, so the selection stays on the row while its text
      // changes.
      set_next_item_id(IdSkinSlot0 + s);
      const bool sel = begin_sizer(Horizontal, 0, row_h(), HoverPanel);
      if (sel) set_next_item_tag(TagArrows);
      GameUI::text(ui_data_text(skin_variant_display_name(parts[s].uid)), 0, 0, row_h());
      end_sizer();
      if (!sel) continue;
      const int32_t d = change(false);
      if (!d) continue;
      if (d < 0) prev_skin_variant(parts[s].uid);
      else next_skin_variant(parts[s].uid);
      // Called after the variant has changed, so that the shown character is rebuilt from the new
      // choice.
      m.skins_changed();
      m.play_sound(SoundSelect);
    }
  }
  back_panel(m, IdDressUpBack, gone);
  option_page_end();
  back_on_escape(m, gone);
  screen_end("");
}

// Shows one build's entry at a time and turns the pages with Left and Right. The index lives in
// the menu object and is stored back on each update.
void change_log(App_MainMenu& m, int32_t)
{
  const Array<App_MainMenu::ChangeLogEntry>& log = m.change_log();
  bool gone = false;
  uint32_t index = m.change_log_index();
  if (log.count()) {
    if (index > 0 && (key_pressed(KeyLeft) || pad_pressed(vb_PS_Left))) --index;
    else if (index + 1 < log.count() && (key_pressed(KeyRight) || pad_pressed(vb_PS_Right))) ++index;
    // Brings an index kept from a longer list back to the last entry: 9 with 3 entries becomes 2.
    // The subtraction cannot underflow, since the list is not empty here.
    if (index >= log.count()) index = log.count() - 1;
    m.set_change_log_index(index);
  }
  const float line_h = 0.35f * ParamDB.ui.button_height;
  screen_begin("$MENU__CHANGE_LOG >");
  option_page_begin(0.86f);
  if (log.count()) {
    const App_MainMenu::ChangeLogEntry& e = log[index];
    char title_text[64];
    std::snprintf(title_text, sizeof title_text, "$LOG__BUILD %u %s", e.build,
                  int64_t(e.build) > int64_t(save_data().last_build_seen) ? "$LOG__NEW" : "");
    set_next_item_tag(TagLogTitle);
    GameUI::text(title_text, 0, 0, row_h());
    dummy(0, 0.5f * row_h());
    for (uint32_t i = 0; i < e.line_count; ++i) {
      // An empty line is a paragraph break and becomes a gap of half a line instead of a text
      // item.
      if (!e.line[i][0]) {
        dummy(0, 0.5f * line_h);
        continue;
      }
      set_next_item_tag(TagLogLine);
      GameUI::text(e.line[i], 0, 0, line_h);
    }
  }
  // The Back panel is the one thing to select on this page, so it is made the default; Accept then
  // leaves at once.
  select_next();
  back_panel(m, IdPageBack, gone);
  option_page_end();
  back_on_escape(m, gone);
  screen_end("");
}

// Lays the texts out in plain sizers and opens a selection group just around the Back panel, so
// that the texts cannot be selected.
void credits(App_MainMenu& m, int32_t)
{
  const float rh = row_h();
  bool gone = false;
  screen_begin("$MENU__CREDITS >");
  begin_sizer(Horizontal, 0, 0, Plain);
  dummy(0.1f, 0);
  begin_sizer(Vertical, 0.82f, 0, Plain);
  set_next_item_tag(TagCredits);
  GameUI::text("$MENU__TITLE", 0, 0, rh);
  GameUI::text("$CREDITS__DEV_BY_OM", 0, 0, 0.7f * rh);
  dummy(0, 0.8f * rh);
  struct Section {
    const char* heading;
    const char* lines[2];
  };
  static const Section sections[] = {{"$CREDITS__IDEA", {"$CREDITS__IDEA_BY", nullptr}},
                                     {"$CREDITS__MUSIC", {"$CREDITS__MUSIC_BY", nullptr}},
                                     {"$CREDITS__ENGINE", {"$CREDITS__ENGINE_BY", "$CREDITS__ENGINE_TOOLS"}}};
  for (uint32_t i = 0; i < 3; ++i) {
    if (i) dummy(0, 0.3f * rh);
    set_next_item_tag(TagHeader);
    GameUI::text(sections[i].heading, 0, 0, rh);
    for (const char* line : sections[i].lines) {
      // A section has room for two lines; the unused one is null and takes no space.
      if (!line) continue;
      set_next_item_tag(TagCredits);
      GameUI::text(line, 0, 0, rh);
    }
  }
  begin_psel_group(true);
  select_next();
  back_panel(m, IdPageBack, gone);
  end_psel_group();
  end_sizer();
  end_sizer();
  back_on_escape(m, gone);
  screen_end("");
}

// A plain column of switches that can be turned on but not off here. The tips are chosen from the
// current state on each update, so they change after an entry has fired.
void cheat_room(App_MainMenu& m, int32_t)
{
  Tip tip{""};
  bool gone = false;
  screen_begin("cheat-room > ");
  menu_column_begin(0.7f);
  if (entry("Unlock All Worlds", 0.7f, are_all_worlds_unlocked() ? "All words are available" : "Make all worlds playable",
            tip))
    unlock_all_worlds();
  if (entry("Enable Infinite Energy", 0.7f,
            is_god_mode_enabled() ? "infinite-energy enabled" : "make player have infinite energy", tip))
    enable_god_mode();
  if (button("Back", 0.7f, button_h()) && !gone) {
    gone = true;
    m.leave_screen();
  }
  menu_column_end();
  back_on_escape(m, gone);
  screen_end(tip.text);
}

} // namespace qw::MainMenu
