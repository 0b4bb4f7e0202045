/*
 * Draws the pause, settings and results pages as immediate-mode GameUI frames: input is tested
 * while the buttons and rows are being placed, and the outcome goes back to the caller as a
 * Choice. The helpers split one sizer nest between them, so what page_begin opens must be closed
 * by page_end, with the panel and its selection group closed in between. Pause and settings also
 * share GameUI's selection stack: one pushes before leaving, the other pops on return. The results
 * page picks its body by mode, an experience bar in Arcade and a rank list otherwise.
 */
#include "App/Game/qw_MissionMenus.h"

#include <cstdio>

#include "App/Data/qw_Catalogs.h"
#include "App/Data/qw_ParamDB.h"
#include "App/Data/qw_RankTables.h"
#include "App/Data/qw_SaveDataStore.h"
#include "App/Data/qw_ScoreBoardRequest.h"
#include "App/Game/qw_App.h"
#include "App/Game/qw_MainMenuScreens.h"
#include "Core/core_Format.h"
#include "Core/core_Hash.h"
#include "Engine/Render2D/gui_GameUI.h"

namespace qw::MissionMenu {

namespace {

using namespace GameUI;

// Page heights are multiples of this unit, so a panel height such as 4.75 units has to grow when a
// row is added. The parameter is read on each call, which lets a changed button height show in the
// next frame.
float page_unit() { return 0.8f * ParamDB.ui.button_height; }
float settings_unit() { return 0.45f * ParamDB.ui.button_height; }

void sound(Listener* l, uint32_t tag)
{
  // The pages may run without a listener; they are then silent.
  if (l) l->activated(tag);
}

// A named button; true when it fired.
bool named_button(const char* name, const char* label, float w, float h)
{
  // The name applies to the next item placed, so nothing may come between these two calls.
  set_next_item_name(name);
  return button(label, w, h);
}

// Root, spacer and the column the panel hangs in.
void page_begin(float column_w, float top)
{
  // Leaves two sizers open, the horizontal root and the vertical column. The empty dummies here
  // and in page_end stand on both sides of the column.
  begin_sizer(Horizontal, 0, 0, Plain);
  dummy(0, 0);
  begin_sizer(Vertical, column_w, 0, Plain);
  dummy(0, top);
}

void page_end()
{
  // Closes the column first and the root second, with the trailing spacer of each placed before
  // its sizer ends.
  dummy(0, 0);
  end_sizer();
  dummy(0, 0);
  end_sizer();
}

// Closes the selection group, the panel and the page, ends the frame; a choice resets the game UI.
Choice page_finish(float dt, Listener* listener, Choice choice)
{
  // The order mirrors the opening order in the pages: group, panel, then column and root. A page
  // must have closed its inner sizers before it comes here. The reset waits until the frame has
  // ended.
  end_sel_group();
  end_sizer();
  page_end();
  end_frame(dt, listener);
  if (choice != Choice::None) reset();
  return choice;
}

// Arcade and Dark Flight both take the default tag.
uint32_t results_tag(int32_t mode)
{
  switch (mode) {
  case ModeChallenge: return calc_hash("challenge-results");
  case ModeZone: return TagZoneResults;
  default: return calc_hash("level-results");
  }
}

} // namespace

ScoreBoardRequest* results_board(int32_t mode)
{
  // Without a current character there is no board to show, whatever the mode.
  if (cur_char_index() < 0) return nullptr;
  switch (mode) {
  case ModeChallenge: return &challenge_rank();
  case ModeZone: return &zone_rank();
  case ModeDarkFlight: return &darkflight_rank();
  default: return nullptr;
  }
}

Choice pause_page(float dt, Listener* listener)
{
  // When two buttons fire in one frame the later one wins, since each simply overwrites the
  // choice.
  const float u = page_unit();
  Choice choice = Choice::None;
  begin_frame();
  page_begin(0.6f, 0.3f);
  set_next_item_tag(TagPausePanel);
  begin_sizer(Vertical, 0, 4.75f * u, Panel);
  begin_sel_group(false);
  dummy(0, 0.5f * u);
  select_next();
  if (named_button("p.continue", "$MENU__RESUME", 0, u)) choice = Choice::Resume;
  if (named_button("p.restart", "$MENU__RESTART", 0, u)) choice = Choice::Restart;
  if (named_button("p.settings", "$MENU__SETTINGS", 0, u)) {
    // The selection that led to the settings comes back when they close.
    push_selection();
    choice = Choice::Settings;
  }
  dummy(0, 0.25f * u);
  if (named_button("p.abort", "$MENU__ABORT", 0, u)) choice = Choice::Abort;
  return page_finish(dt, listener, choice);
}

Choice settings_page(float dt, Listener* listener, App* app)
{
  const float a = settings_unit();
  // A reference into the current profile: the rows below write straight into it, so a change holds
  // without any confirm step and Back undoes nothing.
  qw_Settings& s = CurProfile_Settings();
  bool leave = false;
  begin_frame();
  page_begin(0.95f, 0.2f);
  set_next_item_tag(calc_hash("pause-menu-settings"));
  begin_sizer(Vertical, 0, 13.85f * a, Panel);
  begin_sel_group(false);
  dummy(0, 1.5f * a);
  begin_psel_group(true);
  set_next_item_tag(MainMenu::TagHeader);
  text("$OPT__AUDIO", 0, 0, a);
  struct VRow {
    uint32_t id;
    const char* label;
    float* value;
    bool apply;
  };
  // Only rows with the last field set call apply_settings; a new voice volume is just stored.
  const VRow rows[] = {{0x4001, "$OPT__SFX_VOLUME", &s.audio.sfx_volume, true},
                       {0x4002, "$OPT__MUSIC_VOLUME", &s.audio.music_volume, true},
                       {0x4003, "$OPT__VOICE_VOLUME", &s.audio.voice_volume, false}};
  for (const VRow& r : rows) {
    // Only the first row asks for the selection, ahead of its sizer, which is the item meant.
    if (r.id == 0x4001) select_next();
    set_next_item_id(r.id);
    const bool sel = begin_sizer(Horizontal, 0, a, HoverPanel);
    text(r.label, 0, 0.7f, a);
    set_next_item_tag(MainMenu::TagBar);
    bar(*r.value, 0, a);
    end_sizer();
    // The row's sizer is already closed here, so leaving the iteration early keeps the nesting
    // balanced.
    if (!sel) continue;
    // Left wins when both directions are pressed in the same frame.
    const int32_t d = left_pressed() ? -1 : right_pressed() ? 1 : 0;
    if (!d) continue;
    *r.value = MainMenu::step_level(*r.value, d);
    sound(listener, MainMenu::SoundSelect);
    if (r.apply && app) app->apply_settings();
  }
  dummy(0, 0.5f * a);
  set_next_item_tag(MainMenu::TagHeader);
  text("$OPT__INPUT", 0, 0, a);
  struct TRow {
    uint32_t id;
    const char* label;
    uint8_t* flag;
  };
  const TRow toggles[] = {{0x4011, "$OPT__INVERT_Y", &s.input.invert_y_axis},
                          {0x4012, "$OPT__SWAP_STICKS", &s.input.swap_sticks}};
  for (const TRow& t : toggles) {
    set_next_item_id(t.id);
    const bool sel = begin_sizer(Horizontal, 0, a, HoverPanel);
    text(t.label, 0, 0.7f, a);
    text(*t.flag ? "$OPT__YES" : "$OPT__NO", 0, 0, a);
    end_sizer();
    // With only two states, accept, left and right all do the same flip.
    if (sel && (accept_pressed() || left_pressed() || right_pressed())) {
      *t.flag = *t.flag ? 0 : 1;
      sound(listener, MainMenu::SoundSelect);
      if (app) app->apply_settings();
    }
  }
  dummy(0, 1.5f * a);
  set_next_item_id(0x40FF);
  const bool back_sel = begin_sizer(Horizontal, 0, 1.5f * a, HoverPanel);
  // Accept on the selected row and the button inside it both leave, as does the back input read
  // further down. All three only set the flag, because the frame still has to be completed.
  if (back_sel && accept_pressed()) {
    set_last_item_tag(TagSettingsBack);
    leave = true;
  }
  if (button("$MENU__BACK", 0.25f, 1.5f * a)) leave = true;
  end_sizer();
  end_psel_group();
  end_sel_group();
  end_sizer();
  page_end();
  if (back_pressed()) leave = true;
  end_frame(dt, listener);
  if (!leave) return Choice::None;
  // Must follow end_frame. The reset comes first, then the pop brings back the selection that
  // pause_page pushed; the other way round the reset would act on the restored selection.
  reset();
  pop_selection();
  sound(listener, MainMenu::SoundBack);
  return Choice::Back;
}

void rank_list(const ScoreBoardRequest* request)
{
  const float u = page_unit();
  // The request is dereferenced only past this test, so the state given for a null board must not
  // be Ready.
  if (MainMenu::rank_list_state(request) != MainMenu::RankListState::Ready) {
    const bool loading = MainMenu::rank_list_state(request) == MainMenu::RankListState::Loading;
    text(loading ? "$PANEL__LOADING" : "$PANEL__OFFLINE", 0, 0, 0.5f * u);
    // One text and two spacers make three half-unit rows, the same height as a filled list.
    dummy(0, 0.5f * u);
    dummy(0, 0.5f * u);
    return;
  }
  uint32_t n = 0;
  const RankEntry* e = request->entries(&n);
  for (uint32_t i = 0; i < 3; ++i) {
    // Missing entries become spacers: with one entry the list still takes 1.5 units.
    if (i >= n) {
      dummy(0, 0.5f * u);
      continue;
    }
    const uint32_t tag = e[i].rank == request->rank() ? TagOwnRow : TagOtherRow;
    begin_sizer(Horizontal, 0, 0.5f * u, Plain);
    // One byte more than the number's own buffer, for the leading "#".
    char rank[sizeof(NumberText::text) + 1];
    std::snprintf(rank, sizeof rank, "#%s", format_number(e[i].rank, "'").c_str());
    const NumberText score = format_number(e[i].score, "'");
    set_next_item_tag(tag);
    text(rank, 2, 0.2f, 0.5f * u);
    // The rank ends right in its cell and the name begins left in the next: a gap keeps "#1" off the name.
    dummy(0.03f, 0.5f * u);
    // Other players' names are shown as they are: they reach the theme as values, never as formats.
    set_next_item_tag(tag);
    text(e[i].name.c_str(), 0, 0.5f, 0.5f * u);
    set_next_item_tag(tag);
    text(score, 0, 0, 0.5f * u);
    end_sizer();
  }
}

Choice results_page(float dt, Listener* listener, const Results& r)
{
  // Leaves before begin_frame, so no frame is left open.
  if (r.mode == ModeZen) return Choice::None;
  const float u = page_unit();
  const bool arcade = r.mode == ModeArcade;
  Choice choice = Choice::None;
  char title[96];
  switch (r.mode) {
  case ModeChallenge: std::snprintf(title, sizeof title, "$MENU__SCORE : %s", format_number(r.chain, "'").c_str()); break;
  case ModeZone:
    // The current zone is not finished yet: in zone 5 the title says 4. Widening before the
    // subtraction keeps a zone number of 0 from wrapping around.
    std::snprintf(title, sizeof title, "$MENU__ZONES_COMPLETED : %s", format_number(int64_t(r.zone_number) - 1, "'").c_str());
    break;
  case ModeDarkFlight:
    std::snprintf(title, sizeof title, "$MENU__YOU_SURVIVED : %s m", format_number(int64_t(r.total_distance), "'").c_str());
    break;
  default: std::snprintf(title, sizeof title, "$MENU__SCORE : %s", format_number(r.points, "'").c_str()); break;
  }
  begin_frame();
  page_begin(arcade ? 0.95f : 1.03f, 0);
  set_next_item_tag(results_tag(r.mode));
  begin_sizer(Vertical, 0, arcade ? 4.35f * u : 4.0f * u, Panel);
  text(title, 1, 0, u);
  dummy(0, arcade ? 0.6f * u : 0.3f * u);
  if (arcade) {
    const bool level_up = r.level_before < r.level_after;
    if (level_up) set_next_item_tag(TagLevelUp);
    // "Next level in" with the experience still needed for it.
    char tnl_text[96];
    // With 500 to the next level and 320 reached, 180 is shown; at or past the goal it is 0, never
    // negative.
    const int32_t needed = r.xp_to_next > r.xp_after ? r.xp_to_next - r.xp_after : 0;
    std::snprintf(tnl_text, sizeof tnl_text, "$MENU__LEVEL_TNL %s", format_number(needed, "'").c_str());
    text(tnl_text, 1, 0, 0.5f * u);
    begin_sizer(Horizontal, 0, 0.5f * u, Plain);
    // At least 1, because the bar's shares are divided by it. With 200 before, 320 after and 500
    // needed, the bar gets 0.4 and 0.24.
    const float tnl = float(r.xp_to_next > 0 ? r.xp_to_next : 1);
    if (level_up) range_bar(r.level_fraction, r.level_fraction, 0.7f, 0.3f * u);
    else range_bar(float(r.xp_before) / tnl, float(r.xp_after - r.xp_before) / tnl, 0.7f, 0.3f * u);
    char points[16];
    // Clamped at 0 first, since a negative count printed as unsigned would turn into a huge
    // number.
    std::snprintf(points, sizeof points, "%u", unsigned(r.upgrade_points > 0 ? r.upgrade_points : 0));
    set_next_item_tag(level_up ? TagPointBoxLevelUp : TagPointBox);
    text(points, 0, 0.15f, 0.5f * u);
    end_sizer();
  } else {
    rank_list(results_board(r.mode));
  }
  begin_sel_group(false);
  begin_sizer(Horizontal, 0, u, Plain);
  // An Arcade flight that was not completed gets the same two buttons as the other modes. In both
  // branches the preselected button is the one named "lr.fwd".
  if (arcade && r.completed) {
    select_next();
    if (named_button("lr.fwd", "$MENU__QUIT", 0, u)) choice = Choice::Quit;
    if (named_button("Next", "$MENU__NEXT", 0, u)) choice = Choice::Next;
  } else {
    if (named_button("lr.giveup", "$MENU__GIVE_UP", 0, u)) choice = Choice::GiveUp;
    select_next();
    if (named_button("lr.fwd", "$MENU__RETRY", 0, u)) choice = Choice::Retry;
  }
  end_sizer();
  return page_finish(dt, listener, choice);
}

} // namespace qw::MissionMenu
