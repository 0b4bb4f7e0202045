/*
 * Stands in for the local store in tests, recording what was asked and forcing chosen outcomes.
 * The store calls first write a log line, then let an armed refusal return at once, then apply an
 * armed I/O or not-found fault where they support one, and otherwise hand over to LocalClient.
 * Because logging comes first, a refused call still counts. The refusal, I/O and not-found flags
 * are shared by the calls and cleared on use, so the first call they apply to uses them up.
 */
#include "Services/store/store_RecordingClient.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace store {

namespace {
LocalSettings recording_settings(const char* persona, UserId user)
{
  LocalSettings s;
  s.persona = persona;
  s.user_id = user;
  s.app_id = build_app_id();
  s.build_id = build_build_id();
  return s;
}
} // namespace

RecordingClient::RecordingClient(const char* persona, UserId user)
    : LocalClient(recording_settings(persona, user)), _log(&mem::std_mem())
{
}

void RecordingClient::log_call(const char* fmt, ...)
{
  // A longer line is cut at 255 characters by vsnprintf and is still terminated.
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  FixedString<127> line(buf);
  _log.add(1, &line, 64);
}

uint32_t RecordingClient::count_calls(const char* prefix) const
{
  // A null prefix counts as an empty one. Comparing zero characters matches every line, so both
  // return the full call count.
  size_t n = std::strlen(prefix ? prefix : "");
  uint32_t c = 0;
  for (const FixedString<127>& l : _log) c += std::strncmp(l.c_str(), prefix ? prefix : "", n) == 0 ? 1 : 0;
  return c;
}

bool RecordingClient::take_refusal()
{
  bool r = _refuse_next;
  _refuse_next = false;
  return r;
}

void RecordingClient::set_time_costs(double pump_ms, double call_ms, SpendFn spend, void* context)
{
  _pump_ms = pump_ms;
  _call_ms = call_ms;
  _spend = spend;
  _spend_context = context;
}

void RecordingClient::spend(double ms)
{
  if (_spend && ms > 0.0) _spend(_spend_context, ms);
}

CallHandle RecordingClient::io_failure(CallKind kind, BoardHandle board)
{
  // The fault is used up here. The caller still gets a call handle, and the failure shows only in
  // the queued result.
  _io_failure_next = false;
  CallResult r;
  r.kind = kind;
  r.board = kind == CallKind::FindBoard ? 0 : board;
  r.io_failure = true;
  return queue_result(r);
}

void RecordingClient::seed(const char* board, UserId user, const char* persona, int32_t score)
{
  log_call("seed %s %llu %d", board ? board : "(null)", static_cast<unsigned long long>(user), score);
  // Board handles are one-based and 0 means no board, so handle 3 puts the entry on board index 2.
  if (BoardHandle b = board_handle(board, true)) put_entry(uint32_t(b - 1), user, persona, score);
}

bool RecordingClient::start()
{
  log_call("start");
  bool ok = LocalClient::start();
  // The mask is written after the base start so that it has the last word. It keeps the interfaces
  // that come before the missing one in InterfaceOrder; the return value is not affected.
  if (_missing_from) {
    uint32_t keep = 0;
    for (Interface i : InterfaceOrder) {
      if (i == _missing_from) break;
      keep |= i;
    }
    _interfaces = keep;
  }
  return ok;
}

bool RecordingClient::set_achievement(const char* name)
{
  log_call("set_achievement %s", name ? name : "(null)");
  if (take_refusal()) return false;
  return LocalClient::set_achievement(name);
}

bool RecordingClient::store_stats()
{
  log_call("store_stats");
  if (take_refusal()) return false;
  return LocalClient::store_stats();
}

CallHandle RecordingClient::find_or_create_board(const char* name, SortMethod sort, DisplayType display)
{
  log_call("find_or_create_board %s", name ? name : "(null)");
  if (take_refusal()) return 0;
  if (!started()) return 0;
  // With both faults armed the I/O failure wins, and the not-found one waits for the next search.
  if (_io_failure_next) return io_failure(CallKind::FindBoard, 0);
  if (_not_found_next) {
    _not_found_next = false;
    CallResult r;
    r.kind = CallKind::FindBoard;
    return queue_result(r);
  }
  return LocalClient::find_or_create_board(name, sort, display);
}

CallHandle RecordingClient::upload_score(BoardHandle board, UploadMethod method, int32_t score)
{
  log_call("upload_score %s %d", board_name(uint32_t(board - 1)) ? board_name(uint32_t(board - 1)) : "?", score);
  // Time is spent before the refusal check, so a refused call costs as much as an accepted one.
  spend(_call_ms);
  if (take_refusal()) return 0;
  // On a stopped client or an invalid board the fault stays armed for a later call.
  if (_io_failure_next && started() && valid_board(board)) return io_failure(CallKind::UploadScore, board);
  return LocalClient::upload_score(board, method, score);
}

CallHandle RecordingClient::download_entries(BoardHandle board, DownloadType type, int32_t first, int32_t last)
{
  log_call("download_entries %s %d %d %d", board_name(uint32_t(board - 1)) ? board_name(uint32_t(board - 1)) : "?",
           int32_t(type), first, last);
  spend(_call_ms);
  if (take_refusal()) return 0;
  if (_io_failure_next && started() && valid_board(board)) {
    // the answer still carries what was found: an I/O failure does not mean an empty board
    _io_failure_next = false;
    CallHandle h = LocalClient::download_entries(board, type, first, last);
    if (CallResult* r = pending_result(h)) r->io_failure = true;
    return h;
  }
  return LocalClient::download_entries(board, type, first, last);
}

bool RecordingClient::downloaded_entry(EntriesHandle entries, int32_t index, BoardEntry* out)
{
  if (_failed_entry >= 0 && index == _failed_entry) return false;
  return LocalClient::downloaded_entry(entries, index, out);
}

void RecordingClient::run_callbacks()
{
  spend(_pump_ms);
  LocalClient::run_callbacks();
}

bool RecordingClient::save()
{
  // Each save uses up one failure: after fail_writes(2) two saves return false and the third
  // returns true.
  if (_write_failures) {
    --_write_failures;
    return false;
  }
  return true;
}

} // namespace store
