#pragma once
// The leaderboard module: uploads a score, fetches the user's own entry or a range of ranks, each as a
// short chain of store calls on a worker of a fixed pool, pumps the store's callbacks once a frame and
// tells its listeners every outcome. Boards are addressed by the ids of steam::register_score_board.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_FixedString.h"
#include "Core/core_ListenerList.h"
#include "Core/core_Module.h"
#include "Core/mt_CriticalSection.h"
#include "Services/store/store_Client.h"

struct RankRecord {
  int32_t rank = -1;
  int32_t score = 0;
  uint8_t valid : 1;
  char name[36];

  RankRecord() : valid(0) { name[0] = 0; }
};

class ScoreBoard final : public Module {
public:
  class Listener {
  public:
    virtual ~Listener() = default;
    virtual void on_score_submitted(int32_t request_id) { (void)request_id; }
    virtual void on_request_failed(int32_t request_id) { (void)request_id; }
    // never raised by the board; the requests abandon what they run on them
    virtual void on_abort() {}
    virtual void on_abort_all() {}
    virtual void on_notify(uint32_t value) { (void)value; }
    virtual void on_self_rank(int32_t request_id, RankRecord record)
    {
      (void)request_id;
      (void)record;
    }
    // The records belong to the board and are valid only during the call.
    virtual void on_ranks(int32_t request_id, const RankRecord* records, int32_t count)
    {
      (void)request_id;
      (void)records;
      (void)count;
    }
  };

  // Phase 2 is the main call outstanding (a worker) or the board known (a finder).
  enum Phase : int32_t {
    phaseIdle = 0,
    phaseWorking = 1,
    phaseMain = 2,
    phaseSubmittingScore = phaseMain,
    phaseGettingRank = phaseMain,
    phaseGettingRanks = phaseMain,
    phaseFound = phaseMain,
  };
  static constexpr uint32_t PoolSize = 8;

  // The one board, made on first use.
  static ScoreBoard& instance();
  static ScoreBoard* existing();

  const char* name() const override { return "ScoreBoard"; }
  bool on_initialize(const DataNode* config) override;
  bool on_uninitialize() override;
  void on_update(float elapsed_ms) override;
  void _update();

  // The request id, or -1 (no store, pool busy, board 0 for an upload).
  int32_t submit_score(uint32_t board, int32_t score);
  int32_t get_self_rank(uint32_t board);
  int32_t get_ranks(uint32_t board, int32_t first, int32_t count);

  void add_listener(Listener* l) { _listeners.add_listener(l); }
  void remove_listener(Listener* l) { _listeners.remove_listener(l); }
  bool has_listener(const Listener* l) const { return _listeners.contains(l); }

  // The last request id taken (tests start it near the wrap).
  int32_t request_counter() const { return _request_counter; }
  void set_request_counter(int32_t v) { _request_counter = v; }
  uint32_t pool_size() const { return _pool_size; }

  struct Worker;
  struct LeaderboardFinder;
  ~ScoreBoard() override;

private:
  ScoreBoard();
  int32_t next_request_id();
  Worker* take_worker(Worker* pool);
  void start(Worker& w, uint32_t board);
  void advance(Worker& w, double* ms);

public:
  // raised by the workers' result handlers
  void raise_submitted(int32_t id);
  void raise_failed(int32_t id);
  void raise_self_rank(int32_t id, const RankRecord& r);
  void raise_ranks(int32_t id, const RankRecord* r, int32_t count);

private:
  ListenerList<Listener> _listeners;
  int32_t _request_counter = 0;
  uint32_t _pool_size = 0;
  Worker* _submitters = nullptr;
  Worker* _self_rank_getters = nullptr;
  Worker* _ranks_getters = nullptr;
};

struct ScoreBoard::LeaderboardFinder final : store::CallListener {
  store::CallHandle call = 0;
  // its own copy: a growing registry never leaves it a dangling text
  FixedString<27> name;
  store::BoardHandle board = 0;
  int32_t phase = phaseIdle;
  CriticalSection lock;

  ~LeaderboardFinder() override;
  int32_t cur_phase();
  void set_phase(int32_t p);
  void start(uint32_t board_id);
  void on_call_result(const store::CallResult& r) override;
};

struct ScoreBoard::Worker final : store::CallListener {
  enum Kind : uint8_t { ScoreSubmitter, SelfRankGetter, RanksGetter };
  Kind kind = ScoreSubmitter;
  store::CallHandle call = 0;
  int32_t request_id = -1;
  int32_t score = 0;
  int32_t phase = phaseIdle;
  CriticalSection lock;
  LeaderboardFinder finder;
  int32_t first = 0;
  int32_t count = 0;
  Array<RankRecord> records{&mem::std_mem()};

  ~Worker() override;
  int32_t cur_phase();
  void set_phase(int32_t p);
  void wait_for(store::CallHandle h);
  void on_call_result(const store::CallResult& r) override;
  void on_uploaded(const store::CallResult& r);
  void on_self_rank(const store::CallResult& r);
  void on_ranks(const store::CallResult& r);
};
