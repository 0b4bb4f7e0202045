#pragma once
// The chat client's rich presence: a connection started with six event handlers, presence updates,
// and a pump that delivers the client's events to the handlers on the calling thread.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_FixedString.h"

namespace presence {

struct User {
  const char* user_id;
  const char* name;
  const char* discriminator;
};

struct Handlers {
  void (*ready)(const User* user) = nullptr;
  void (*disconnected)(int error_code, const char* message) = nullptr;
  void (*errored)(int error_code, const char* message) = nullptr;
  void (*join_game)(const char* join_secret) = nullptr;
  void (*spectate_game)(const char* spectate_secret) = nullptr;
  void (*join_request)(const User* user) = nullptr;
};

// Every field the game does not fill stays empty or 0.
struct Presence {
  const char* state = "";
  const char* details = "";
  int64_t start_time = 0; // seconds since 1970-01-01 UTC
  int64_t end_time = 0;
  int8_t instance = 0;
};

class Client {
public:
  virtual ~Client() = default;
  virtual void initialize(const char* app_id, const Handlers& handlers, bool auto_register,
                          const char* store_app_id) = 0;
  virtual void update_presence(const Presence& presence) = 0;
  virtual void run_callbacks() = 0;
  virtual void shutdown() = 0;
};

// No chat client here: the presence is only written to the log (trace, "discord"); no event ever comes.
class LogClient final : public Client {
public:
  void initialize(const char* app_id, const Handlers& handlers, bool auto_register, const char* store_app_id) override;
  void update_presence(const Presence& presence) override;
  void run_callbacks() override {}
  void shutdown() override;
};

// For tests: keeps the last presence and counts updates; injected events reach the handlers only
// inside run_callbacks.
class RecordingClient final : public Client {
public:
  RecordingClient() : _events(&mem::std_mem()) {}

  void initialize(const char* app_id, const Handlers& handlers, bool auto_register, const char* store_app_id) override;
  void update_presence(const Presence& presence) override;
  void run_callbacks() override;
  void shutdown() override { _running = false; }

  enum class Event : uint8_t { Ready, Disconnected, Errored, JoinGame, SpectateGame, JoinRequest };
  // code: the error code of disconnected and errored; text: their message, or the secret; the user's
  // three texts for ready and join requests.
  void inject(Event event, int code = 0, const char* text = "", const char* user_id = "", const char* name = "",
              const char* discriminator = "");

  bool running() const { return _running; }
  uint32_t initialize_count() const { return _initialize_count; }
  const char* app_id() const { return _app_id.c_str(); }
  const char* store_app_id() const { return _store_app_id.c_str(); }
  bool auto_register() const { return _auto_register; }
  uint32_t update_count() const { return _update_count; }
  const char* state() const { return _state.c_str(); }
  const char* details() const { return _details.c_str(); }
  int64_t start_time() const { return _start_time; }
  int64_t end_time() const { return _end_time; }
  uint32_t pending_events() const { return _events.count(); }

private:
  struct Queued {
    Event event;
    int code;
    FixedString<127> text, user_id, name, discriminator;
  };
  Handlers _handlers;
  Array<Queued> _events;
  FixedString<63> _app_id, _store_app_id;
  FixedString<127> _state, _details;
  int64_t _start_time = 0, _end_time = 0;
  uint32_t _initialize_count = 0, _update_count = 0;
  bool _auto_register = false;
  bool _running = false;
};

} // namespace presence
