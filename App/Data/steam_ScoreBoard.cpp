/*
 * Runs leaderboard calls against the store without waiting for them and reports the outcomes to
 * listeners. Three pools of workers submit scores, find the user's own rank and fetch ranges. A
 * request takes an idle worker, whose finder first looks up the board by name. _update() pumps the
 * store's callbacks, then issues the real call for workers whose board was found; the answer
 * arrives in on_call_result(), which frees the worker and raises the outcome. Callers match
 * outcomes by request id, and -1 means that no request was started.
 */
#include "App/Data/steam_ScoreBoard.h"

#include <cstring>

#include "App/Data/steam_Steam.h"
#include "Core/core_Stopwatch.h"
#include "Core/dbg_Log.h"
#include "Core/mt_ScopedLock.h"

namespace {

const char* const BoardChannel = "ScoreBoard";
const char* const StoreCallChannel = "steam";
ScoreBoard* g_board = nullptr;

// The fixed string bounds the copy and turns a null name into an empty one; the extra byte is the
// terminator.
void copy_rank_name(RankRecord& r, const char* name)
{
  FixedString<35> cut(name ? name : "");
  std::memcpy(r.name, cut.c_str(), cut.length() + 1);
}

} // namespace

// --- finder ---

ScoreBoard::LeaderboardFinder::~LeaderboardFinder()
{
  // A call left registered would be answered through a pointer to a destroyed finder. The store
  // client must therefore still exist while a call is outstanding.
  if (call) steam::client()->unregister_call(call, this);
}

int32_t ScoreBoard::LeaderboardFinder::cur_phase()
{
  ScopedLock<CriticalSection> hold(lock);
  return phase;
}

void ScoreBoard::LeaderboardFinder::set_phase(int32_t p)
{
  ScopedLock<CriticalSection> hold(lock);
  phase = p;
}

// Each path sets the phase, so a phaseFound left from the worker's previous request is not taken
// for this one's board. A failure is only recorded as phaseIdle; advance() reports it when it next
// looks at the worker, after the caller has received its request id.
void ScoreBoard::LeaderboardFinder::start(uint32_t board_id)
{
  const char* text = steam::score_board_name(board_id);
  if (!text) {
    Log::error(StoreCallChannel, "unknown scoreboard-id %08X \n", board_id);
    set_phase(phaseIdle);
    return;
  }
  store::Client* c = steam::client();
  store::CallHandle h = c->find_or_create_board(text, store::SortMethod::Descending, store::DisplayType::Numeric);
  if (!h) {
    Log::error(StoreCallChannel, "FindOrCreateLeaderboard call failed\n");
    set_phase(phaseIdle);
    return;
  }
  name.set(text);
  set_phase(phaseWorking);
  // An earlier call is dropped first, so that its answer cannot pass for the answer to this one.
  if (call) c->unregister_call(call, this);
  call = h;
  c->register_call(h, this);
}

void ScoreBoard::LeaderboardFinder::on_call_result(const store::CallResult& r)
{
  // The answered handle is spent; clearing it keeps start() and the destructor from unregistering
  // it again.
  call = 0;
  if (!r.found || r.io_failure) {
    if (!r.found) Log::error(StoreCallChannel, "leaderboard \"%s\" not found\n", name.c_str());
    if (r.io_failure) Log::error(StoreCallChannel, "failed to get leaderboard \"%s (I/O failure)\"\n", name.c_str());
    set_phase(phaseIdle);
    return;
  }
  TASSERT_MSG(cur_phase() == phaseWorking, "cur_phase() == phaseWorking");
  // Stored before phaseFound is set, because advance() uses the board as soon as it sees that
  // phase.
  board = r.board;
  set_phase(phaseFound);
}

// --- workers ---

ScoreBoard::Worker::~Worker()
{
  // Drops only the worker's own call; the finder is a member, destroyed after this body, and drops
  // its own.
  if (call) steam::client()->unregister_call(call, this);
}

int32_t ScoreBoard::Worker::cur_phase()
{
  ScopedLock<CriticalSection> hold(lock);
  return phase;
}

void ScoreBoard::Worker::set_phase(int32_t p)
{
  ScopedLock<CriticalSection> hold(lock);
  phase = p;
}

void ScoreBoard::Worker::wait_for(store::CallHandle h)
{
  store::Client* c = steam::client();
  if (call) c->unregister_call(call, this);
  call = h;
  c->register_call(h, this);
}

void ScoreBoard::Worker::on_call_result(const store::CallResult& r)
{
  call = 0;
  switch (kind) {
  case ScoreSubmitter: on_uploaded(r); break;
  case SelfRankGetter: on_self_rank(r); break;
  case RanksGetter: on_ranks(r); break;
  }
}

void ScoreBoard::Worker::on_uploaded(const store::CallResult& r)
{
  const char* board = finder.name.c_str();
  // The id is copied, and the worker made idle, before the outcome is raised: a listener may start
  // a new request from inside the notification, which can reuse this worker and overwrite
  // request_id.
  int32_t id = request_id;
  if (r.success && !r.io_failure) {
    Log::trace(StoreCallChannel, "submitted score (%u) to leaderboard \"%s\" for user \"%s\"\n", uint32_t(score), board,
               steam::get_user_name());
    TASSERT_MSG(cur_phase() == phaseSubmittingScore, "cur_phase() == phaseSubmittingScore");
    set_phase(phaseIdle);
    ScoreBoard::instance().raise_submitted(id);
    return;
  }
  if (!r.success) Log::error(StoreCallChannel, "failed to submit score to leaderboard \"%s\"\n", board);
  if (r.io_failure) Log::error(StoreCallChannel, "failed to submit score to leaderboard \"%s\" (I/O failure)\n", board);
  set_phase(phaseIdle);
  ScoreBoard::instance().raise_failed(id);
}

void ScoreBoard::Worker::on_self_rank(const store::CallResult& r)
{
  const char* board = finder.name.c_str();
  int32_t id = request_id;
  const char* user = steam::get_user_name();
  // an answer that failed says nothing about the user's rank, whatever its count
  if (r.io_failure) {
    Log::error(StoreCallChannel, "failed to get self-rank from leaderboard \"%s\" (I/O failure)\n", board);
    set_phase(phaseIdle);
    ScoreBoard::instance().raise_failed(id);
    return;
  }
  RankRecord rec;
  rec.valid = 1;
  copy_rank_name(rec, user);
  // Having no entry is a valid answer and not a failure. Rank -1 tells the listener that the user
  // is not on the board, and the listener decides what to do next.
  if (r.entry_count <= 0) {
    rec.rank = -1;
    rec.score = 0;
    Log::trace(StoreCallChannel, "no rank on leaderboard \"%s\" for \"%s\"\n", board, user);
    set_phase(phaseIdle);
    ScoreBoard::instance().raise_self_rank(id, rec);
    return;
  }
  TASSERT_MSG(cur_phase() == phaseGettingRank, "cur_phase() == phaseGettingRank");
  store::BoardEntry e;
  set_phase(phaseIdle);
  // Index 0 is the user's own entry, the only one asked for. If it cannot be read the request
  // fails, so no made-up rank is reported.
  if (!steam::client()->downloaded_entry(r.entries, 0, &e)) {
    ScoreBoard::instance().raise_failed(id);
    return;
  }
  rec.rank = e.rank;
  rec.score = e.score;
  Log::trace(StoreCallChannel, "got self-rank (%u) from leaderboard \"%s\" for user \"%s\"\n", uint32_t(e.rank), board, user);
  ScoreBoard::instance().raise_self_rank(id, rec);
}

void ScoreBoard::Worker::on_ranks(const store::CallResult& r)
{
  const char* board = finder.name.c_str();
  int32_t id = request_id;
  if (r.entry_count <= 0 || r.io_failure) {
    // A range that came back empty is a failed download: the screens show it as one (placeholder or
    // "offline"), not as a board without players.
    if (r.entry_count <= 0) Log::error(StoreCallChannel, "failed to get self-rank from leaderboard \"%s\"\n", board);
    if (r.io_failure) Log::error(StoreCallChannel, "failed to get ranks from leaderboard \"%s\" (I/O failure)\n", board);
    set_phase(phaseIdle);
    ScoreBoard::instance().raise_failed(id);
    return;
  }
  TASSERT_MSG(cur_phase() == phaseGettingRanks, "cur_phase() == phaseGettingRanks");
  // The records stay with the worker. Listeners get a pointer that holds at most until this
  // worker's next range arrives, so they must copy what they keep.
  records.resize(uint32_t(r.entry_count));
  store::Client* c = steam::client();
  for (int32_t i = 0; i < r.entry_count; ++i) {
    RankRecord& rec = records[uint32_t(i)];
    rec = RankRecord();
    store::BoardEntry e;
    if (!c->downloaded_entry(r.entries, i, &e)) continue; // valid 0
    rec.valid = 1;
    rec.rank = e.rank;
    rec.score = e.score;
    copy_rank_name(rec, c->friend_persona_name(e.user));
    Log::trace(StoreCallChannel, "got rank (%u) from leaderboard \"%s\" for user \"%s\"\n", uint32_t(e.rank), board, rec.name);
  }
  set_phase(phaseIdle);
  ScoreBoard::instance().raise_ranks(id, records.begin(), r.entry_count);
}

// --- the board ---

ScoreBoard& ScoreBoard::instance()
{
  if (!g_board) g_board = new ScoreBoard;
  return *g_board;
}

ScoreBoard* ScoreBoard::existing() { return g_board; }

ScoreBoard::ScoreBoard() : _listeners(&mem::std_mem()) {}

ScoreBoard::~ScoreBoard()
{
  delete[] _submitters;
  delete[] _self_rank_getters;
  delete[] _ranks_getters;
  if (g_board == this) g_board = nullptr;
}

bool ScoreBoard::on_initialize(const DataNode*)
{
  // A repeated initialization keeps the existing workers. The kind set here stays with a worker,
  // since both advance() and on_call_result() choose their action by it.
  if (!_pool_size) {
    _submitters = new Worker[PoolSize];
    _self_rank_getters = new Worker[PoolSize];
    _ranks_getters = new Worker[PoolSize];
    for (uint32_t i = 0; i < PoolSize; ++i) {
      _submitters[i].kind = Worker::ScoreSubmitter;
      _self_rank_getters[i].kind = Worker::SelfRankGetter;
      _ranks_getters[i].kind = Worker::RanksGetter;
    }
    _pool_size = PoolSize;
  }
  // the callbacks must run every frame, also while the game is paused
  set_enabled(true);
  set_update_when_frozen(true);
  return true;
}

// Outstanding calls are dropped with their workers (each unregisters itself); ids start over.
bool ScoreBoard::on_uninitialize()
{
  delete[] _submitters;
  delete[] _self_rank_getters;
  delete[] _ranks_getters;
  _submitters = _self_rank_getters = _ranks_getters = nullptr;
  _pool_size = 0;
  _request_counter = 0;
  return true;
}

void ScoreBoard::on_update(float) { _update(); }

int32_t ScoreBoard::next_request_id()
{
  // counted in unsigned arithmetic: the wrap is defined, and 0 and -1 are never handed out
  uint32_t n = uint32_t(_request_counter);
  // After -2 (0xFFFFFFFE) the next id is 1, as 0xFFFFFFFF and 0 are stepped over. Ids can be
  // negative after a wrap, so only -1 may be read as a refusal.
  do {
    ++n;
  } while (n == 0u || n == 0xFFFFFFFFu);
  _request_counter = int32_t(n);
  return _request_counter;
}

// The pool size limits how many requests of one kind run at once. With all workers busy, without
// the store or before initialization the result is null, which the callers turn into -1. The
// worker is not reserved here; start() does that.
ScoreBoard::Worker* ScoreBoard::take_worker(Worker* pool)
{
  if (!steam::is_initialized() || !pool) return nullptr;
  for (uint32_t i = 0; i < _pool_size; ++i)
    if (pool[i].cur_phase() == phaseIdle) return &pool[i];
  return nullptr;
}

void ScoreBoard::start(Worker& w, uint32_t board)
{
  // Marks the worker as busy, so take_worker() does not hand it out again before the request ends.
  w.set_phase(phaseWorking);
  w.request_id = next_request_id();
  w.finder.start(board);
}

int32_t ScoreBoard::submit_score(uint32_t board, int32_t score)
{
  if (board == 0) return -1;
  Worker* w = take_worker(_submitters);
  if (!w) return -1;
  // The request's values go in before start(), since advance() may use them once the worker is in
  // phaseWorking.
  w->score = score;
  start(*w, board);
  return w->request_id;
}

int32_t ScoreBoard::get_self_rank(uint32_t board)
{
  Worker* w = take_worker(_self_rank_getters);
  if (!w) return -1;
  start(*w, board);
  return w->request_id;
}

int32_t ScoreBoard::get_ranks(uint32_t board, int32_t first, int32_t count)
{
  Worker* w = take_worker(_ranks_getters);
  if (!w) return -1;
  w->first = first;
  w->count = count;
  start(*w, board);
  return w->request_id;
}

// Moves one worker from the board lookup to its real call. It does nothing for a worker that is
// idle or already waiting for that call, or while the lookup still runs. A finder back in
// phaseIdle means the lookup failed, and the request fails with it.
void ScoreBoard::advance(Worker& w, double*)
{
  if (w.cur_phase() != phaseWorking) return;
  int32_t f = w.finder.cur_phase();
  if (f == phaseWorking) return;
  if (f == phaseIdle) {
    w.set_phase(phaseIdle);
    raise_failed(w.request_id);
    return;
  }
  store::Client* c = steam::client();
  store::CallHandle h = 0;
  const char* refused = "DownloadLeaderboardEntries call failed\n";
  switch (w.kind) {
  case Worker::ScoreSubmitter:
    // With KeepBest a lower score does not replace the user's stored one, so the rank fetched
    // afterwards can belong to an older, better score.
    h = c->upload_score(w.finder.board, store::UploadMethod::KeepBest, w.score);
    refused = "UploadLeaderboardScore call failed\n";
    break;
  // The range is relative to the user, so 0 to 0 is the user's own entry alone.
  case Worker::SelfRankGetter: h = c->download_entries(w.finder.board, store::DownloadType::AroundUser, 0, 0); break;
  case Worker::RanksGetter:
    // Both ends are included: first 4 and count 3 ask for ranks 4 to 6. The sum is made in 64 bits
    // so that first + count cannot overflow before the 1 is taken off.
    h = c->download_entries(w.finder.board, store::DownloadType::Global, w.first, int32_t(int64_t(w.first) + w.count - 1));
    break;
  }
  if (!h) {
    Log::error(StoreCallChannel, "%s", refused);
    w.set_phase(phaseIdle);
    raise_failed(w.request_id);
    return;
  }
  // Leaving phaseWorking keeps the next update from issuing the call a second time.
  w.set_phase(phaseMain);
  w.wait_for(h);
}

void ScoreBoard::_update()
{
  Stopwatch watch;
  watch.start();
  // The callbacks come before the workers, so a board found in this pump can get its real call in
  // the same update.
  steam::client()->run_callbacks();
  double pump_ms = watch.running_ms();
  if (pump_ms > 1.0) Log::warning(BoardChannel, "SteamAPI_RunCallbacks update duration : %.1fms\n", pump_ms);
  watch.start();
  for (Worker* pool : {_submitters, _self_rank_getters, _ranks_getters})
    for (uint32_t i = 0; pool && i < _pool_size; ++i) advance(pool[i], nullptr);
  // The watch was restarted after the pump, so the two times are added: 0.7 ms and 0.6 ms warn
  // here as 1.3 ms, although the pump alone stayed under its limit.
  double total = pump_ms + watch.running_ms();
  if (total > 1.0) Log::warning(BoardChannel, "ScoreBoard::_update duration : %.1fms\n", total);
}

// An outcome goes to all listeners, so each must compare the id with its own. ScoreBoardRequest
// joins and leaves the list from inside these notifications.
void ScoreBoard::raise_submitted(int32_t id) { _listeners.dispatch(&Listener::on_score_submitted, id); }
void ScoreBoard::raise_failed(int32_t id) { _listeners.dispatch(&Listener::on_request_failed, id); }
void ScoreBoard::raise_self_rank(int32_t id, const RankRecord& r)
{
  _listeners.for_each([&](Listener* l) { l->on_self_rank(id, r); });
}
void ScoreBoard::raise_ranks(int32_t id, const RankRecord* r, int32_t count)
{
  _listeners.for_each([&](Listener* l) { l->on_ranks(id, r, count); });
}
