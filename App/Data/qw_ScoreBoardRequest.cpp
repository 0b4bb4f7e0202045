/*
 * Runs one leaderboard request as a chain of up to three board calls: submit the value (step 1),
 * find the own rank (step 2), fetch the entries around it (step 3). Each answer starts the next
 * call and replaces _request_id, so answers with another id are ignored. A refused or failed call
 * ends the chain in the placeholder state. A score that arrives while a step runs waits in
 * _queued_score, and chain_ended() submits it.
 */
#include "App/Data/qw_ScoreBoardRequest.h"

#include "App/Data/qw_Switches.h"
#include "App/Data/steam_Steam.h"

ScoreBoardRequest::ScoreBoardRequest(int32_t span) : _span(span), _entries(&mem::std_mem()) {}

ScoreBoardRequest::~ScoreBoardRequest() { leave(); }

void ScoreBoardRequest::join() { ScoreBoard::instance().add_listener(this); }

void ScoreBoardRequest::leave()
{
  // Uses existing() so that destroying a request does not create a board just to leave it.
  if (ScoreBoard* b = ScoreBoard::existing()) b->remove_listener(this);
}

const RankEntry* ScoreBoardRequest::entries(uint32_t* count) const
{
  if (count) *count = _entries.count();
  return _entries.count() ? _entries.begin() : nullptr;
}

void ScoreBoardRequest::clear_request()
{
  _pending = _ready = false;
  _step = 0;
  _rank = 0;
  _request_id = -1;
  _entries.clear();
}

void ScoreBoardRequest::reset_to_placeholder()
{
  leave();
  _pending = _ready = false;
  _step = 0;
  _rank = 0;
  _request_id = -1;
  _entries.resize(1);
  _entries[0] = RankEntry();
  // One row with the player's name and rank 0 gives the screens something to show; _ready stays
  // false, which tells it from a real result.
  _entries[0].name.set(steam::get_user_name());
}

void ScoreBoardRequest::submit(int32_t score)
{
  if (qw::is_cheat_room_enabled()) {
    clear_request();
    return;
  }
  if (_step != 0) {
    // the running chain keeps its board and span; this value goes up when it ends
    _queued = true;
    _queued_score = score;
    return;
  }
  _span = 3;
  _board = choose_board();
  int32_t value = value_for(score);
  _request_id = ScoreBoard::instance().submit_score(_board, value);
  if (_request_id == -1) {
    reset_to_placeholder();
    return;
  }
  _step = 1;
  _entries.clear();
  _pending = true;
  _ready = false;
  // Joining after the call loses no answer, because submit_score() notifies nobody itself;
  // outcomes are raised from the board's update.
  join();
}

void ScoreBoardRequest::request_ranks(int32_t count)
{
  // Forgetting the old request id makes a late answer to the abandoned call fall through the id
  // checks.
  reset_to_placeholder();
  _board = choose_board();
  _request_id = ScoreBoard::instance().get_self_rank(_board);
  if (_request_id == -1) {
    reset_to_placeholder();
    chain_ended();
    return;
  }
  _pending = true;
  _ready = false;
  _step = 2;
  _span = count;
  _entries.clear();
  join();
}

// Needs _step to be 0 already, or submit() would queue the value again.
void ScoreBoardRequest::chain_ended()
{
  if (!_queued) return;
  _queued = false;
  submit(_queued_score);
}

void ScoreBoardRequest::on_score_submitted(int32_t id)
{
  // The idle _request_id is -1 too, so an id of -1 must not count as a match.
  if (id != _request_id || id == -1) return;
  _request_id = ScoreBoard::instance().get_self_rank(_board);
  if (_request_id == -1) {
    reset_to_placeholder();
    chain_ended();
    return;
  }
  _step = 2;
}

void ScoreBoardRequest::on_request_failed(int32_t id)
{
  if (id != _request_id || id == -1) return;
  reset_to_placeholder();
  chain_ended();
}

void ScoreBoardRequest::on_abort() { reset_to_placeholder(); }
void ScoreBoardRequest::on_abort_all() { reset_to_placeholder(); }

void ScoreBoardRequest::on_self_rank(int32_t id, RankRecord record)
{
  if (id != _request_id || id == -1) return;
  _rank = record.rank;
  if (record.rank == -1 && !top_when_unranked()) {
    _entries.resize(1);
    _entries[0] = RankEntry();
    _entries[0].name.set(steam::get_user_name());
    _entries[0].rank = -1;
    _step = 0;
    _request_id = -1;
    _ready = true;
    _pending = false;
    chain_ended();
    return;
  }
  // Centres the range on the player: rank 5 with span 3 gives 5 - 1 = 4, so ranks 4 to 6. Rank 1
  // would give 0 and is raised to 1.
  int32_t first = record.rank == -1 ? 1 : record.rank - _span / 2;
  if (first < 1) first = 1;
  _request_id = ScoreBoard::instance().get_ranks(_board, first, _span);
  if (_request_id == -1) {
    reset_to_placeholder();
    chain_ended();
    return;
  }
  _step = 3;
}

void ScoreBoardRequest::on_ranks(int32_t id, const RankRecord* records, int32_t count)
{
  if (id != _request_id || id == -1) return;
  _entries.resize(count > 0 ? uint32_t(count) : 0);
  for (uint32_t i = 0; i < _entries.count(); ++i) {
    RankEntry& e = _entries[i];
    e = RankEntry();
    e.rank = records[i].rank;
    e.name.set(records[i].name);
    if (keeps_scores()) e.score = records[i].score;
  }
  // The chain is marked as finished before chain_ended(), whose submit may start a new one and
  // clear these entries.
  _step = 0;
  _request_id = -1;
  _ready = true;
  _pending = false;
  leave();
  chain_ended();
}
