#include <cstdio>

#include "App/Data/qw_Catalogs.h"
#include "App/Data/qw_Param.h"
#include "App/Data/qw_ParamDB.h"
#include "App/Data/qw_Progression.h"
#include "App/Data/qw_RankTables.h"
#include "App/Data/steam_Steam.h"
#include "App/Game/qw_App.h"
#include "App/Game/qw_GuiColors.h"
#include "App/Game/qw_GuiTheme.h"
#include "App/Game/qw_MainMenuScreens.h"
#include "Core/core_Format.h"
#include "Engine/Render2D/rhi_Render2D.h"

namespace qw {

namespace MainMenu {

RankListState rank_list_state(const ScoreBoardRequest* request)
{
  if (!request || !steam::client() || !steam::is_initialized()) return RankListState::Offline;
  if (request->is_pending()) return RankListState::Loading;
  return request->is_ready() ? RankListState::Ready : RankListState::Offline;
}

} // namespace MainMenu

namespace {

constexpr uint32_t PanelRows = 15;

// The board the panel shows and the name it goes by: the character's total experience, or on the world
// screen the current mode's board.
ScoreBoardRequest* panel_board(bool world_screen, char* name, size_t size)
{
  std::snprintf(name, size, "$PANEL__TOTAL_XP");
  if (cur_char_index() < 0) return nullptr;
  const auto& classes = ParamDB.gameplay.speed_class;
  const int32_t ci = cur_speed_class();
  const char* cls =
      MainMenu::speed_class_text(ci >= 0 && uint32_t(ci) < classes.count() ? classes[uint32_t(ci)].short_name.c_str() : "");
  if (!world_screen) return &cur_global_rank();
  switch (get_game_mode()) {
  case ModeArcade: std::snprintf(name, size, "$MENU__ARCADE  $PANEL__CLASS %s", cls); return &cur_arcade_rank();
  case ModeChallenge:
    std::snprintf(name, size, "%s  $PANEL__CLASS %s", world_count() ? ui_data_text(cur_world().display_name.c_str()) : "",
                  cls);
    return &challenge_rank();
  case ModeDarkFlight: std::snprintf(name, size, "$MENU__DARKFLIGHT  $PANEL__CLASS %s", cls); return &darkflight_rank();
  default: name[0] = 0; return nullptr; // a mode without a board (Zen) shows no list at all
  }
}

} // namespace

void App_MainMenu::record_player_panel(Render2D& r, float W, float H)
{
  const uint32_t font = _app ? _app->hud_font() : 0;
  const float m = 0.01f * H, c = 0.15f * H, s = 0.05f * H, x0 = W - 2 * m - 2 * c;
  const uint32_t white = 0xFFFFFFFFu;
  Render2D::TextOptions t;
  t.font = font;
  t.layer = 1;
  t.color = white;
  t.halign = HAlignLeft;
  t.valign = VAlignMiddle;
  auto box = [&](float x, float y, float w, float h) { t.x = x, t.y = y, t.box_width = w, t.box_height = h; };

  box(W - m - 1.5f * s, 0.03f * H, c, s);
  if (font) r.draw_text_fmt(t, "%u", unsigned(cur_upgrade_points() > 0 ? cur_upgrade_points() : 0));
  if (!_point_icon_looked_up) _point_icon_looked_up = true, resolve_image(_point_icon, "hud.upgrade-point");
  if (_point_icon.frame_count())
    r.draw_image_fitted(&_point_icon.frame(0), W - m - 2.6f * s, 0.03f * H, s, s, 1, 1.0f, 0.6f, 0.0f, 1.0f, Alpha, FitFit);
  box(x0, 0.03f * H, c, s);
  if (font) r.draw_text_fmt(t, "$PANEL__LEVEL %u", unsigned(cur_char_level()));
  float frac = cur_level_progress();
  frac = frac < 0 ? 0 : frac > 1 ? 1 : frac;
  r.draw_rect(x0, 0.085f * H, x0 + (c - m) * frac, 0.0975f * H, 2, white, true, Alpha);
  r.draw_rect(x0, 0.085f * H, x0 + c - m, 0.0975f * H, 1, white, false);

  const Screen top = top_screen();
  const bool world_screen = top.fn == &MainMenu::world && top.arg == 0;
  if (!(top.fn == &MainMenu::title || world_screen) || !font) return;
  char name[136]; // the longest: a world's display name, "  Class " and a class's short name
  ScoreBoardRequest* board = panel_board(world_screen, name, sizeof name);
  box(x0, 0.1f * H, 2 * c, 0.03f * H);
  r.draw_text_fmt(t, "%s", name);
  const float row = 0.026f * H;
  float y = 0.135f * H;
  // The character's name on the same line, ending left of the board's name.
  Render2D::TextOptions who = t;
  who.x = x0 - 2 * c - m;
  who.halign = HAlignRight;
  r.draw_text_fmt(who, "$PANEL__PILOT : %s", cur_char_display_name());
  if (world_screen && !board && !name[0]) return;

  switch (MainMenu::rank_list_state(board)) {
  case MainMenu::RankListState::Loading:
    t.color = pack_color_2d(1, 1, 1, 0.3f);
    box(x0, y, 2 * c, row);
    r.draw_text_fmt(t, "$PANEL__LOADING");
    return;
  case MainMenu::RankListState::Offline:
    box(x0, y, 2 * c, row);
    r.draw_text_fmt(t, "$PANEL__OFFLINE");
    return;
  case MainMenu::RankListState::Ready: break;
  }
  uint32_t n = 0;
  const RankEntry* e = board->entries(&n);
  int32_t own = -1;
  for (uint32_t i = 0; i < n; ++i)
    if (e[i].rank == board->rank()) own = int32_t(i);
  for (uint32_t i = 0; i < n && i < PanelRows; ++i, y += row) {
    // Rows more than two away from the player's own fade with their distance.
    const int32_t away = own < 0 ? 0 : (int32_t(i) > own ? int32_t(i) - own : own - int32_t(i));
    const float fade = away > 2 ? 1.0f - 0.12f * float(away - 2) : 1.0f;
    const float k = fade < 0.2f ? 0.2f : fade;
    const bool mine = int32_t(i) == own;
    t.color = mine ? white : pack_color_2d(0.8f * k, 0.8f * k, 0.8f * k, 0.85f * k);
    // Rank, name and the entry's value, each in a box wide enough for its text at the row's height (a
    // text wider than its box is drawn smaller).
    box(x0, y, 0.7f * c, row);
    if (e[i].rank > 0) r.draw_text_fmt(t, "#%s", format_number(e[i].rank).c_str());
    else r.draw_text_fmt(t, "$PANEL__NOT_RANKED");
    box(x0 + 0.75f * c, y, 0.8f * c, row);
    r.draw_text_fmt(t, "%s", e[i].name.c_str());
    box(x0 + 1.55f * c, y, 0.45f * c, row);
    t.halign = HAlignRight;
    r.draw_text_fmt(t, "%s", format_number(e[i].score, "'").c_str());
    t.halign = HAlignLeft;
  }
}

} // namespace qw
