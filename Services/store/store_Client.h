#pragma once
// The store client: the user, friends, apps and user-stats services the game calls, leaderboards and
// asynchronous call results. Calls that answer later return a 64-bit call handle (0: refused); the
// answer reaches the listener registered for that handle, only from inside run_callbacks, with an
// I/O-failure flag.
#include <cstdint>

namespace store {

using CallHandle = uint64_t;
using BoardHandle = uint64_t;
using EntriesHandle = uint64_t;
using UserId = uint64_t;

// The services a started client offers; a client that lacks one lacks every later one too.
enum Interface : uint32_t {
  InterfaceUser = 1u << 0,
  InterfaceFriends = 1u << 1,
  InterfaceUserStats = 1u << 2,
  InterfaceApps = 1u << 3,
};
constexpr uint32_t AllInterfaces = InterfaceUser | InterfaceFriends | InterfaceUserStats | InterfaceApps;
constexpr Interface InterfaceOrder[] = {InterfaceUser, InterfaceFriends, InterfaceUserStats, InterfaceApps};

enum class SortMethod : int32_t { Ascending = 1, Descending = 2 };
enum class DisplayType : int32_t { Numeric = 1 };
enum class UploadMethod : int32_t { KeepBest = 1, ForceUpdate = 2 };
// Global: ranks first..last (from 1). AroundUser: offsets from the user's own rank (0, 0: the own entry).
enum class DownloadType : int32_t { Global = 0, AroundUser = 1 };

struct BoardEntry {
  UserId user = 0;
  int32_t rank = 0;
  int32_t score = 0;
};

enum class CallKind : uint8_t { FindBoard, UploadScore, DownloadEntries };

struct CallResult {
  CallKind kind = CallKind::FindBoard;
  CallHandle call = 0;
  bool io_failure = false;
  bool found = false;   // find: the board exists (or was made)
  bool success = false; // upload: the score was taken
  BoardHandle board = 0;
  int32_t score = 0;    // upload: the score sent
  EntriesHandle entries = 0;
  int32_t entry_count = 0;
};

class CallListener {
public:
  virtual ~CallListener() = default;
  virtual void on_call_result(const CallResult& result) = 0;
};

class Client {
public:
  virtual ~Client() = default;

  // False when no store runs; the other calls then answer nothing (0, false, null).
  virtual bool start() = 0;
  virtual bool started() const = 0;
  // Interface bits available since the start.
  virtual uint32_t interfaces() const = 0;

  // user
  virtual bool logged_on() = 0;
  virtual UserId user_id() = 0;
  // friends
  virtual const char* persona_name() = 0;
  virtual const char* friend_persona_name(UserId user) = 0;
  // apps
  virtual uint32_t app_id() = 0;
  virtual int32_t build_id() = 0;
  // user stats: achievements
  virtual uint32_t achievement_count() = 0;
  virtual const char* achievement_name(uint32_t i) = 0;
  // False for a name the store does not know; *achieved is left alone then.
  virtual bool get_achievement(const char* name, bool* achieved) = 0;
  virtual bool set_achievement(const char* name) = 0;
  // Makes the changes since the last store permanent; false when they could not be kept.
  virtual bool store_stats() = 0;
  // user stats: leaderboards
  virtual CallHandle find_or_create_board(const char* name, SortMethod sort, DisplayType display) = 0;
  virtual CallHandle upload_score(BoardHandle board, UploadMethod method, int32_t score) = 0;
  virtual CallHandle download_entries(BoardHandle board, DownloadType type, int32_t first, int32_t last) = 0;
  virtual bool downloaded_entry(EntriesHandle entries, int32_t index, BoardEntry* out) = 0;

  // One listener per call; a result delivered or unregistered ends the registration.
  virtual void register_call(CallHandle call, CallListener* listener) = 0;
  virtual void unregister_call(CallHandle call, CallListener* listener) = 0;
  virtual void run_callbacks() = 0;
};

// No client runs: the start fails and every call is refused.
class NullClient final : public Client {
public:
  bool start() override { return false; }
  bool started() const override { return false; }
  uint32_t interfaces() const override { return 0; }
  bool logged_on() override { return false; }
  UserId user_id() override { return 0; }
  const char* persona_name() override { return nullptr; }
  const char* friend_persona_name(UserId) override { return nullptr; }
  uint32_t app_id() override { return 0; }
  int32_t build_id() override { return 0; }
  uint32_t achievement_count() override { return 0; }
  const char* achievement_name(uint32_t) override { return nullptr; }
  bool get_achievement(const char*, bool*) override { return false; }
  bool set_achievement(const char*) override { return false; }
  bool store_stats() override { return false; }
  CallHandle find_or_create_board(const char*, SortMethod, DisplayType) override { return 0; }
  CallHandle upload_score(BoardHandle, UploadMethod, int32_t) override { return 0; }
  CallHandle download_entries(BoardHandle, DownloadType, int32_t, int32_t) override { return 0; }
  bool downloaded_entry(EntriesHandle, int32_t, BoardEntry*) override { return false; }
  void register_call(CallHandle, CallListener*) override {}
  void unregister_call(CallHandle, CallListener*) override {}
  void run_callbacks() override {}
};

// The ids the build was configured with.
uint32_t build_app_id();
int32_t build_build_id();

} // namespace store
