#pragma once
// Leaderboards, as little of them as the rank tables need until the store's boards arrive: the board
// name registry, and request objects that hold their kind, board id and request state.
#include <cstdint>

namespace steam {

// The id of a board is the hash of its whole name; the name is kept (27 characters) once.
uint32_t register_score_board(const char* name);
// The name a board id was registered under, or null.
const char* score_board_name(uint32_t id);
uint32_t score_board_count();
void clear_score_boards();

} // namespace steam

class ScoreBoardRequest {
public:
  enum Kind : uint32_t { CharExperience = 0, Arcade = 1, Level = 2, DarkFlight = 3, Zone = 4 };
  enum State : uint32_t { Idle = 0, Refreshing = 1 };

  explicit ScoreBoardRequest(Kind kind = CharExperience) : _kind(kind) {}

  Kind kind() const { return _kind; }
  uint32_t board() const { return _board; }
  void set_board(uint32_t id) { _board = id; }
  State state() const { return _state; }
  int32_t rank() const { return _rank; }
  // No request running, rank unknown.
  void reset_request() { _state = Idle, _rank = -1; }
  // Asks for the rank to be fetched again; the store's requests answer it.
  void refresh() { _state = Refreshing; }

private:
  Kind _kind;
  uint32_t _board = 0;
  State _state = Idle;
  int32_t _rank = -1;
};
