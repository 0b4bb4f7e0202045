#include "App/Data/qw_RankTables.h"

#include <cstdio>

#include "App/Data/qw_Catalogs.h"
#include "App/Data/qw_ParamDB.h"
#include "App/Data/qw_SaveDataStore.h"
#include "Core/core_Array.h"
#include "Core/core_CArray.h"
#include "Core/dbg_Log.h"

namespace qw {

namespace {

const char* const RankChannel = "qw_Common";
constexpr uint32_t BoardNameBytes = 123;
constexpr uint32_t MaxWorldBoards = 4;

using WorldBoards = CArray<uint32_t, MaxWorldBoards>;

Array<ScoreBoardRequest>& global_ranks()
{
  static Array<ScoreBoardRequest> list(&mem::std_mem());
  return list;
}
Array<ScoreBoardRequest>& arcade_ranks()
{
  static Array<ScoreBoardRequest> list(&mem::std_mem());
  return list;
}
Array<WorldBoards>& world_boards()
{
  static Array<WorldBoards> list(&mem::std_mem());
  return list;
}

ScoreBoardRequest g_level_rank(ScoreBoardRequest::Level);
ScoreBoardRequest g_darkflight_rank(ScoreBoardRequest::DarkFlight);
ScoreBoardRequest g_zone_rank(ScoreBoardRequest::Zone);

void resize_requests(Array<ScoreBoardRequest>& list, uint32_t count, ScoreBoardRequest::Kind kind)
{
  list.clear();
  ScoreBoardRequest fresh(kind);
  for (uint32_t i = 0; i < count; ++i) list.add(1, &fresh);
}

ScoreBoardRequest& idle_request(ScoreBoardRequest::Kind kind)
{
  static ScoreBoardRequest idle;
  idle = ScoreBoardRequest(kind);
  return idle;
}

} // namespace

void resize_character_boards(uint32_t count) { resize_requests(global_ranks(), count, ScoreBoardRequest::CharExperience); }

void register_character_board(uint32_t char_index, int32_t uid)
{
  Array<ScoreBoardRequest>& list = global_ranks();
  if (char_index >= list.count()) return;
  char name[BoardNameBytes];
  std::snprintf(name, sizeof name, "char-%u.total-xp", uint32_t(uid));
  if (uint32_t id = steam::register_score_board(name)) list[char_index].set_board(id);
  list[char_index].reset_request();
}

void refresh_character_rank(uint32_t char_index)
{
  if (char_index < global_ranks().count()) global_ranks()[char_index].refresh();
}

void resize_world_boards(uint32_t count)
{
  Array<WorldBoards>& list = world_boards();
  list.clear();
  WorldBoards empty;
  for (uint32_t i = 0; i < count; ++i) list.add(1, &empty);
}

void register_world_boards(uint32_t world_index, const char* scoreboard)
{
  Array<WorldBoards>& list = world_boards();
  if (world_index >= list.count()) return;
  const auto& classes = ParamDB.gameplay.speed_class;
  uint32_t n = classes.count();
  if (n > MaxWorldBoards) {
    Log::error(RankChannel, "%u speed classes, only the first %u get world boards\n", n, MaxWorldBoards);
    n = MaxWorldBoards;
  }
  WorldBoards& boards = list[world_index];
  boards.resize(n);
  for (uint32_t j = 0; j < n; ++j) {
    char name[BoardNameBytes];
    std::snprintf(name, sizeof name, "%s.%s", scoreboard ? scoreboard : "", classes[j].short_name.c_str());
    boards[j] = steam::register_score_board(name);
  }
}

void init_arcade_ranks()
{
  const auto& classes = ParamDB.gameplay.speed_class;
  Array<ScoreBoardRequest>& list = arcade_ranks();
  resize_requests(list, classes.count(), ScoreBoardRequest::Arcade);
  for (uint32_t i = 0; i < list.count(); ++i) {
    // the buffer of the other boards: two long short names must not meet in one cut name
    char name[BoardNameBytes];
    std::snprintf(name, sizeof name, "arcade.%s", classes[i].short_name.c_str());
    list[i].set_board(steam::register_score_board(name));
    list[i].reset_request();
  }
}

uint32_t global_rank_count() { return global_ranks().count(); }
uint32_t arcade_rank_count() { return arcade_ranks().count(); }
const ScoreBoardRequest* arcade_rank(uint32_t i) { return i < arcade_ranks().count() ? &arcade_ranks()[i] : nullptr; }

uint32_t world_board_count(uint32_t world_index)
{
  return world_index < world_boards().count() ? world_boards()[world_index].count() : 0;
}

uint32_t world_board(uint32_t world_index, uint32_t speed_class)
{
  if (world_index >= world_boards().count()) return 0;
  const WorldBoards& b = world_boards()[world_index];
  return speed_class < b.count() ? b[speed_class] : 0;
}

ScoreBoardRequest& cur_global_rank()
{
  int32_t i = cur_char_index();
  if (i >= 0 && uint32_t(i) < global_ranks().count()) return global_ranks()[uint32_t(i)];
  Log::error(RankChannel, "no experience board for character index %i\n", i);
  return idle_request(ScoreBoardRequest::CharExperience);
}

ScoreBoardRequest& cur_arcade_rank()
{
  int32_t s = cur_profile().cur_speedclass_i;
  if (s >= 0 && uint32_t(s) < arcade_ranks().count()) return arcade_ranks()[uint32_t(s)];
  Log::error(RankChannel, "no arcade board for speed class %i\n", s);
  return idle_request(ScoreBoardRequest::Arcade);
}

ScoreBoardRequest& level_rank() { return g_level_rank; }
ScoreBoardRequest& darkflight_rank() { return g_darkflight_rank; }
ScoreBoardRequest& zone_rank() { return g_zone_rank; }

} // namespace qw
