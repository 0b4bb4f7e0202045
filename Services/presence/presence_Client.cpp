/*
 * Implements two presence clients behind one interface: one writes to the log, the other keeps
 * what it was given and plays back injected events. In the second, inject only queues an event,
 * and run_callbacks later hands it to the handlers stored by initialize.
 */
#include "Services/presence/presence_Client.h"

#include "Core/dbg_Log.h"

namespace presence {

namespace {
const char* const PresenceChannel = "discord";
}

void LogClient::initialize(const char* app_id, const Handlers&, bool, const char*)
{
  Log::trace(PresenceChannel, "no chat client here; presence of application %s is only logged\n",
             app_id ? app_id : "");
}

void LogClient::update_presence(const Presence& p)
{
  Log::trace(PresenceChannel, "presence : state \"%s\", details \"%s\", start %lld\n", p.state ? p.state : "",
             p.details ? p.details : "", static_cast<long long>(p.start_time));
}

void LogClient::shutdown() { Log::trace(PresenceChannel, "presence stopped\n"); }

void RecordingClient::initialize(const char* app_id, const Handlers& handlers, bool auto_register,
                                 const char* store_app_id)
{
  // The handler table is copied, so the caller's need not outlive this call.
  _handlers = handlers;
  _app_id.set(app_id ? app_id : "");
  _store_app_id.set(store_app_id ? store_app_id : "");
  _auto_register = auto_register;
  _running = true;
  ++_initialize_count;
}

// Null texts are stored as empty. The count goes up even when nothing changed.
void RecordingClient::update_presence(const Presence& p)
{
  _state.set(p.state ? p.state : "");
  _details.set(p.details ? p.details : "");
  _start_time = p.start_time;
  _end_time = p.end_time;
  ++_update_count;
}

void RecordingClient::inject(Event event, int code, const char* text, const char* user_id, const char* name,
                             const char* discriminator)
{
  Queued q{};
  q.event = event;
  q.code = code;
  q.text.set(text);
  q.user_id.set(user_id);
  q.name.set(name);
  q.discriminator.set(discriminator);
  _events.add(1, &q);
}

void RecordingClient::run_callbacks()
{
  // Events injected while stopped stay queued until initialize has run.
  if (!_running) return;
  // a handler may inject again: those wait for the next pump
  uint32_t n = _events.count();
  for (uint32_t i = 0; i < n; ++i) {
    // A copy, because a handler that injects can make the array grow and move. The User pointers
    // refer to this copy, so they hold only during the handler call.
    Queued q = _events[i];
    User u{q.user_id.c_str(), q.name.c_str(), q.discriminator.c_str()};
    switch (q.event) {
    case Event::Ready: if (_handlers.ready) _handlers.ready(&u); break;
    case Event::Disconnected: if (_handlers.disconnected) _handlers.disconnected(q.code, q.text.c_str()); break;
    case Event::Errored: if (_handlers.errored) _handlers.errored(q.code, q.text.c_str()); break;
    case Event::JoinGame: if (_handlers.join_game) _handlers.join_game(q.text.c_str()); break;
    case Event::SpectateGame: if (_handlers.spectate_game) _handlers.spectate_game(q.text.c_str()); break;
    case Event::JoinRequest: if (_handlers.join_request) _handlers.join_request(&u); break;
    }
  }
  // Drops just the events delivered above, including those without a handler; newly injected ones
  // sit behind them and stay.
  _events.remove(0, n);
}

} // namespace presence
