#pragma once
// One leaderboard as the menus and the mission end use it: submit the player's value, then find the
// player's own rank, then fetch the few entries around it, and keep the outcome for the screens. The
// kinds differ in how they choose their board and what they submit.
#include <cstdint>

#include "App/Data/steam_ScoreBoard.h"
#include "Core/core_Array.h"
#include "Core/core_FixedString.h"

struct RankEntry {
  FixedString<27> name;
  int32_t rank = 0;
  int32_t score = 0;
};

class ScoreBoardRequest : public ScoreBoard::Listener {
public:
  explicit ScoreBoardRequest(int32_t span = 3);
  ~ScoreBoardRequest() override;
  ScoreBoardRequest(const ScoreBoardRequest&) = delete;
  ScoreBoardRequest& operator=(const ScoreBoardRequest&) = delete;

  // Refused while the cheat room is on. While a step runs the value waits (the latest one) and is
  // submitted when the running chain ends.
  virtual void submit(int32_t score);
  // Abandons what runs and fetches the own rank and count entries around it.
  virtual void request_ranks(int32_t count);
  virtual bool is_pending() const { return _pending; }
  virtual bool is_ready() const { return _ready; }
  virtual int32_t rank() const { return _rank; }
  // Valid until the request's next operation or notification.
  virtual const RankEntry* entries(uint32_t* count) const;

  uint32_t board() const { return _board; }
  void set_board(uint32_t id) { _board = id; }
  // Nothing running, nothing known (request id -1, step 0, rank 0, no entries).
  void clear_request();
  void reset_to_placeholder();
  int32_t step() const { return _step; }
  int32_t request_id() const { return _request_id; }
  int32_t span() const { return _span; }
  bool has_queued_submit() const { return _queued; }

  void on_score_submitted(int32_t request_id) override;
  void on_request_failed(int32_t request_id) override;
  void on_abort() override;
  void on_abort_all() override;
  void on_self_rank(int32_t request_id, RankRecord record) override;
  void on_ranks(int32_t request_id, const RankRecord* records, int32_t count) override;

protected:
  // The board of the next submit or fetch (0: none).
  virtual uint32_t choose_board() { return _board; }
  virtual int32_t value_for(int32_t score) { return score; }
  // Not on the board: fetch the top of it (else one entry with rank -1).
  virtual bool top_when_unranked() const { return false; }
  virtual bool keeps_scores() const { return false; }

  int32_t _span = 3;
  uint32_t _board = 0;

private:
  void join();
  void leave();
  // The chain ended: a submit that waited starts now.
  void chain_ended();

  int32_t _step = 0;
  bool _pending = false;
  bool _ready = false;
  int32_t _request_id = -1;
  int32_t _rank = 0;
  Array<RankEntry> _entries;
  bool _queued = false;
  int32_t _queued_score = 0;
};
