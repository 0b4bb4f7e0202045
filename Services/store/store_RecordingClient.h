#pragma once
// The local store in memory for tests: every call is written to a call log, and faults can be
// injected one call at a time (a refused call, an I/O failure, a board not found, an entry that cannot
// be read, a failed write), as well as late delivery, missing interfaces, pumps and calls that take
// time (spent through a hook, so a test clock moves), and boards seeded with other players.
#include "Core/core_Array.h"
#include "Core/core_FixedString.h"
#include "Services/store/store_LocalClient.h"

namespace store {

class RecordingClient : public LocalClient {
public:
  explicit RecordingClient(const char* persona = "player", UserId user = 1);

  // faults, each taken by the next call it applies to
  void refuse_next_call() { _refuse_next = true; }
  void fail_next_io() { _io_failure_next = true; }
  void next_board_not_found() { _not_found_next = true; }
  void fail_next_write() { _write_failures = 1; }
  void fail_writes(uint32_t n) { _write_failures = n; }
  // Entry reads at this index of every later download fail (-1: none).
  void fail_entry_read(int32_t index) { _failed_entry = index; }
  // Results arrive after n pumps (1: the next one).
  void set_delivery_pumps(uint32_t n) { _delivery_pumps = n ? n : 1; }
  // At the start the interfaces from this one on are missing.
  void set_missing_interface(Interface first_missing) { _missing_from = first_missing; }
  // Time spent by run_callbacks and by each upload or download call, through the hook.
  using SpendFn = void (*)(void* context, double ms);
  void set_time_costs(double pump_ms, double call_ms, SpendFn spend, void* context);
  // Another player's entry on a board (made when absent), kept best as an upload would.
  void seed(const char* board, UserId user, const char* persona, int32_t score);

  // call log
  uint32_t call_count() const { return _log.count(); }
  const char* call(uint32_t i) const { return i < _log.count() ? _log[i].c_str() : ""; }
  // Calls whose log line starts with the text.
  uint32_t count_calls(const char* prefix) const;
  void clear_log() { _log.clear(); }

  bool start() override;
  bool set_achievement(const char* name) override;
  bool store_stats() override;
  CallHandle find_or_create_board(const char* name, SortMethod sort, DisplayType display) override;
  CallHandle upload_score(BoardHandle board, UploadMethod method, int32_t score) override;
  CallHandle download_entries(BoardHandle board, DownloadType type, int32_t first, int32_t last) override;
  bool downloaded_entry(EntriesHandle entries, int32_t index, BoardEntry* out) override;
  void run_callbacks() override;

protected:
  bool save() override;

private:
  void log_call(const char* fmt, ...) TARNIS_PRINTF(2, 3);
  bool take_refusal();
  // An I/O failure answers the call without touching the store.
  CallHandle io_failure(CallKind kind, BoardHandle board);
  void spend(double ms);

  Array<FixedString<127>> _log;
  bool _refuse_next = false;
  bool _io_failure_next = false;
  bool _not_found_next = false;
  uint32_t _write_failures = 0;
  int32_t _failed_entry = -1;
  uint32_t _missing_from = 0;
  double _pump_ms = 0.0;
  double _call_ms = 0.0;
  SpendFn _spend = nullptr;
  void* _spend_context = nullptr;
};

} // namespace store
