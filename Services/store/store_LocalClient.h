#pragma once
// The store kept on this machine: one local user, the achievements of a manifest, and leaderboards by
// name (descending, numeric, keep-best; equal scores rank the earlier upload first). Every change is
// written at once to its file through a temporary file and a rename, so a crash never loses more than
// the call under way; a file that cannot be read is moved aside as ".bad" and the store starts empty.
// Without a path it lives in memory only. Results arrive at the next run_callbacks, never inside a call.
#include "Core/core_Array.h"
#include "Core/core_FixedString.h"
#include "Services/store/store_Client.h"

namespace io {
class OutStream;
}

namespace store {

// Longest board and achievement name, longest persona name the store keeps.
constexpr uint32_t NameChars = 127;
constexpr uint32_t PersonaChars = 63;

struct LocalSettings {
  const char* path = nullptr;      // the store file; null or "": memory only
  const char* persona = nullptr;   // null or "": "player"
  UserId user_id = 1;
  uint32_t app_id = 0;
  int32_t build_id = 0;
};

// The defaults of this machine: the operating system's user name and user id, the build's ids.
LocalSettings local_user_settings(const char* path);

class LocalClient : public Client {
public:
  explicit LocalClient(const LocalSettings& settings);
  ~LocalClient() override = default;

  // The achievements the store knows; any other name is refused. Set before the start.
  void set_manifest(const char* const* names, uint32_t count);
  void add_to_manifest(const char* name);

  bool start() override;
  bool started() const override { return _started; }
  uint32_t interfaces() const override { return _started ? _interfaces : 0; }

  bool logged_on() override { return _started; }
  UserId user_id() override { return _user; }
  const char* persona_name() override { return _persona.c_str(); }
  const char* friend_persona_name(UserId user) override;
  uint32_t app_id() override { return _app_id; }
  int32_t build_id() override { return _build_id; }

  uint32_t achievement_count() override;
  const char* achievement_name(uint32_t i) override;
  bool get_achievement(const char* name, bool* achieved) override;
  bool set_achievement(const char* name) override;
  bool store_stats() override;

  CallHandle find_or_create_board(const char* name, SortMethod sort, DisplayType display) override;
  CallHandle upload_score(BoardHandle board, UploadMethod method, int32_t score) override;
  CallHandle download_entries(BoardHandle board, DownloadType type, int32_t first, int32_t last) override;
  bool downloaded_entry(EntriesHandle entries, int32_t index, BoardEntry* out) override;

  void register_call(CallHandle call, CallListener* listener) override;
  void unregister_call(CallHandle call, CallListener* listener) override;
  void run_callbacks() override;

  // Reads a store file's bytes in place of the present state; false (state empty) when they do not
  // make a valid store.
  bool load_bytes(const void* data, size_t size);
  // The file's text of the present state.
  void write_text(io::OutStream& out) const;

  // Inspection: boards in creation order, entries of one in rank order.
  uint32_t board_count() const { return _boards.count(); }
  const char* board_name(uint32_t i) const { return i < _boards.count() ? _boards[i].name.c_str() : nullptr; }
  struct RankedEntry {
    UserId user;
    int32_t rank;
    int32_t score;
    const char* name;
  };
  uint32_t ranked_entries(uint32_t board, RankedEntry* out, uint32_t capacity) const;
  uint32_t pending_results() const { return _pending.count(); }
  const char* path() const { return _path; }

protected:
  // The one place the state is made permanent; false keeps the caller's change from being taken.
  virtual bool save();
  // Queues a result for the next pump (or the pump the delivery delay names); the call's handle.
  CallHandle queue_result(CallResult result);
  BoardHandle board_handle(const char* name, bool create);
  bool valid_board(BoardHandle board) const { return board >= 1 && board <= _boards.count(); }
  // The result a call left for a later pump, or null.
  CallResult* pending_result(CallHandle call);
  // Another user's entry, kept best; not saved (test stores live in memory).
  void put_entry(uint32_t board, UserId user, const char* name, int32_t score);

  uint32_t _interfaces = AllInterfaces;
  uint32_t _delivery_pumps = 1;

private:
  struct Achievement {
    FixedString<NameChars> name;
    bool in_manifest;
    bool held;
    bool staged; // set since the last store
  };
  struct Board {
    FixedString<NameChars> name;
  };
  struct StoredEntry {
    uint32_t board; // index into _boards
    UserId user;
    FixedString<PersonaChars> name;
    int32_t score;
    uint64_t order; // when the kept score was uploaded
  };
  struct Pending {
    CallResult result;
    uint64_t due_pump;
  };
  struct Registration {
    CallHandle call;
    CallListener* listener;
  };
  struct Downloaded {
    EntriesHandle handle;
    BoardEntry entry;
  };

  Achievement* find_achievement(const char* name);
  int32_t find_entry(uint32_t board, UserId user) const;
  // Indices into _entries of one board, best first.
  void rank_board(uint32_t board, Array<uint32_t>* order) const;
  void load_file();

  char _path[1024] = {};
  FixedString<PersonaChars> _persona;
  UserId _user = 1;
  uint32_t _app_id = 0;
  int32_t _build_id = 0;
  bool _started = false;
  // The file was read, was absent, or was unreadable and moved aside: only then does a write lose nothing.
  bool _file_owned = false;

  Array<Achievement> _achievements;
  Array<Board> _boards;
  Array<StoredEntry> _entries;
  uint64_t _next_order = 1;

  Array<Pending> _pending;
  Array<Registration> _registrations;
  Array<Downloaded> _downloaded;
  mutable Array<uint32_t> _scratch;
  uint64_t _pump = 0;
  CallHandle _next_call = 1;
  EntriesHandle _next_entries = 1;
};

} // namespace store
