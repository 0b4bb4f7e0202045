#include "App/Data/steam_ScoreBoard.h"

#include "Core/core_Array.h"
#include "Core/core_FixedName.h"
#include "Core/core_Hash.h"
#include "Core/dbg_Log.h"

namespace steam {

namespace {
struct BoardEntry {
  uint32_t id;
  FixedName name;
};
Array<BoardEntry>& score_boards()
{
  static Array<BoardEntry> boards(&mem::std_mem());
  return boards;
}
} // namespace

uint32_t register_score_board(const char* name)
{
  if (!name) name = "";
  uint32_t id = calc_hash(name);
  Array<BoardEntry>& boards = score_boards();
  for (const BoardEntry& b : boards)
    if (b.id == id) return id;
  BoardEntry e{id, FixedName(name)};
  boards.add(1, &e);
  Log::note("steam", "registered score-board \"%s\" (%08X)\n", name, id);
  return id;
}

const char* score_board_name(uint32_t id)
{
  for (const BoardEntry& b : score_boards())
    if (b.id == id) return b.name.c_str();
  return nullptr;
}

uint32_t score_board_count() { return score_boards().count(); }
void clear_score_boards() { score_boards().clear(); }

} // namespace steam
