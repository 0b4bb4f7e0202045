/*
 * Keeps the tables that lead from a character, speed class or world to its leaderboard, and the
 * request objects that fetch the ranks. The tables are sized first and then filled by registering
 * boards by name with Steam; registering past the size is ignored. Character and arcade requests
 * carry a board set in advance, while the Challenge, Dark Flight and Zone requests work theirs out
 * in choose_board. Board id 0 stands for "no board" throughout.
 */
#include "App/Data/qw_RankTables.h"

#include <cstdio>

#include "App/Data/qw_Catalogs.h"
#include "App/Data/qw_ParamDB.h"
#include "App/Data/qw_SaveDataStore.h"
#include "App/Data/steam_Steam.h"
#include "Core/core_Array.h"
#include "Core/core_CArray.h"
#include "Core/dbg_Log.h"

namespace qw {

namespace {

const char* const RankChannel = "qw_Common";
constexpr uint32_t BoardNameBytes = 123;
constexpr uint32_t MaxWorldBoards = 4;

using WorldBoards = CArray<uint32_t, MaxWorldBoards>;

// Requests live at fixed addresses: the score board's listener list points at them.
template <class R>
struct RequestList {
  Array<ScoreBoardRequest*> list{&mem::std_mem()};
  ~RequestList() { resize(0); }
  // Deletes the old requests and makes new ones without a board, even if the count is the same.
  // Pointers and references handed out earlier are dead afterwards, and the boards must be
  // registered again.
  void resize(uint32_t count)
  {
    for (ScoreBoardRequest* r : list) delete r;
    list.clear();
    for (uint32_t i = 0; i < count; ++i) {
      ScoreBoardRequest* r = new R;
      list.add(1, &r);
    }
  }
};

// Built on the first call, so the list is ready however early a loader asks for it.
RequestList<GlobalRankRequest>& global_ranks()
{
  static RequestList<GlobalRankRequest> l;
  return l;
}
RequestList<ArcadeRankRequest>& arcade_ranks()
{
  static RequestList<ArcadeRankRequest> l;
  return l;
}
Array<WorldBoards>& world_boards()
{
  static Array<WorldBoards> list(&mem::std_mem());
  return list;
}

ChallengeRankRequest g_challenge_rank;
DarkFlightRankRequest g_darkflight_rank;
ZoneRankRequest g_zone_rank;

// The speed class of the current character's profile, or -1.
int32_t cur_speed_class_index()
{
  // Compared with the database as it is now, because a reload can change the number of classes.
  int32_t s = cur_profile().cur_speedclass_i;
  return s >= 0 && uint32_t(s) < ParamDB.gameplay.speed_class.count() ? s : -1;
}

// One shared object, wiped on each call, so nothing a previous caller left in it survives. A
// character and an arcade lookup that both fail get the same request.
ScoreBoardRequest& idle_request()
{
  static ArcadeRankRequest idle;
  idle.clear_request();
  idle.set_board(0);
  return idle;
}

} // namespace

// A world index of -1 turns into a huge unsigned number, which world_board answers with 0.
uint32_t ChallengeRankRequest::choose_board()
{
  int32_t s = cur_speed_class_index();
  return s < 0 ? 0 : world_board(uint32_t(cur_world_index()), uint32_t(s));
}

// Builds the name and registers it on each call, so the board follows a change of speed class.
uint32_t DarkFlightRankRequest::choose_board()
{
  int32_t s = cur_speed_class_index();
  if (s < 0) return 0;
  const std::string name =
      std::string("darkflight.") + ParamDB.gameplay.speed_class[uint32_t(s)].short_name.c_str();
  return steam::register_score_board(name.c_str());
}

// The id is kept once it is not 0; as long as registration yields 0, the next call tries again.
uint32_t ZoneRankRequest::choose_board()
{
  if (_board == 0) _board = steam::register_score_board("Zone");
  return _board;
}

// Ignores the score passed in. total_xp is the sum add_experience keeps, so experience from a run
// has to be added before this is asked for.
int32_t GlobalRankRequest::value_for(int32_t) { return cur_profile().total_xp; }

void resize_character_boards(uint32_t count) { global_ranks().resize(count); }

// Needs resize_character_boards first. Uid 7 gives the name "char-7.total-xp". If registration
// yields 0, the request keeps the board it had, but its results are cleared either way.
void register_character_board(uint32_t char_index, int32_t uid)
{
  Array<ScoreBoardRequest*>& list = global_ranks().list;
  if (char_index >= list.count()) return;
  char name[BoardNameBytes];
  std::snprintf(name, sizeof name, "char-%u.total-xp", uint32_t(uid));
  if (uint32_t id = steam::register_score_board(name)) list[char_index]->set_board(id);
  list[char_index]->clear_request();
}

void refresh_character_rank(uint32_t char_index)
{
  // the character shown changed: its rank is fetched again
  Array<ScoreBoardRequest*>& list = global_ranks().list;
  if (char_index < list.count()) list[char_index]->request_ranks(list[char_index]->span());
}

// Drops all registered boards; until register_world_boards runs for a world, world_board returns 0
// for it.
void resize_world_boards(uint32_t count)
{
  Array<WorldBoards>& list = world_boards();
  list.clear();
  WorldBoards empty;
  for (uint32_t i = 0; i < count; ++i) list.add(1, &empty);
}

// Scoreboard "alpha" with a class whose short name is "C" registers "alpha.C". The position in the
// list is the speed class index, which world_board relies on.
void register_world_boards(uint32_t world_index, const char* scoreboard)
{
  Array<WorldBoards>& list = world_boards();
  if (world_index >= list.count()) return;
  const auto& classes = ParamDB.gameplay.speed_class;
  uint32_t n = classes.count();
  if (n > MaxWorldBoards) {
    Log::error(RankChannel, "%u speed classes, only the first %u get world boards\n", n, MaxWorldBoards);
    // The cut must come before the resize, since the list has room for MaxWorldBoards ids.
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

// Reads the speed classes, so the database has to be loaded by now. The number of requests stays
// fixed from here on, even if a reload changes the classes.
void init_arcade_ranks()
{
  const auto& classes = ParamDB.gameplay.speed_class;
  arcade_ranks().resize(classes.count());
  Array<ScoreBoardRequest*>& list = arcade_ranks().list;
  for (uint32_t i = 0; i < list.count(); ++i) {
    // the buffer of the other boards: two long short names must not meet in one cut name
    char name[BoardNameBytes];
    std::snprintf(name, sizeof name, "arcade.%s", classes[i].short_name.c_str());
    list[i]->set_board(steam::register_score_board(name));
    list[i]->clear_request();
  }
}

uint32_t global_rank_count() { return global_ranks().list.count(); }
uint32_t arcade_rank_count() { return arcade_ranks().list.count(); }
ScoreBoardRequest* arcade_rank(uint32_t i) { return i < arcade_rank_count() ? arcade_ranks().list[i] : nullptr; }
ScoreBoardRequest* global_rank(uint32_t i) { return i < global_rank_count() ? global_ranks().list[i] : nullptr; }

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
  if (i >= 0 && uint32_t(i) < global_rank_count()) return *global_ranks().list[uint32_t(i)];
  Log::error(RankChannel, "no experience board for character index %i\n", i);
  return idle_request();
}

// Checked against the requests that exist and not against the database, whose class count may have
// changed since init_arcade_ranks.
ScoreBoardRequest& cur_arcade_rank()
{
  int32_t s = cur_profile().cur_speedclass_i;
  if (s >= 0 && uint32_t(s) < arcade_rank_count()) return *arcade_ranks().list[uint32_t(s)];
  Log::error(RankChannel, "no arcade board for speed class %i\n", s);
  return idle_request();
}

ScoreBoardRequest& challenge_rank() { return g_challenge_rank; }
ScoreBoardRequest& darkflight_rank() { return g_darkflight_rank; }
ScoreBoardRequest& zone_rank() { return g_zone_rank; }

} // namespace qw
