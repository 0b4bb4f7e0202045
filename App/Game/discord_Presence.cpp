/*
 * Forwards the game's status to a replaceable presence client and logs the events that come back.
 * One pointer selects the client for all calls, so a replacement has to be set before start(),
 * which initializes whichever client is current. After that, run_callbacks() has to be called
 * regularly, and stop() shuts the client down. Level starts are turned into two short texts and
 * sent through update_presence().
 */
#include "App/Game/discord_Presence.h"

#include <cstdio>

#include "Core/dbg_Log.h"
#include "Platform/os/os_Time.h"
#include "Services/presence/presence_Client.h"
#include "Services/store/store_Client.h"

#ifndef TARNIS_CHAT_APP_ID
#define TARNIS_CHAT_APP_ID "0"
#endif

namespace discord {

namespace {

const char* const DiscordChannel = "discord";

presence::LogClient g_log_client;
// Never null: set_client() puts the logging client back when given null, so the calls below need
// no check.
presence::Client* g_client = &g_log_client;

void on_ready(const presence::User* u)
{
  Log::trace(DiscordChannel, "READY\n  user          : \"%s\"  (%s)\n  discriminator : \"%s\"\n", u->name, u->user_id,
             u->discriminator);
}
void on_disconnected(int code, const char* message)
{
  Log::note(DiscordChannel, "disconnected : \"%s\" err-code %i\n", message, code);
}
void on_errored(int code, const char* message) { Log::error(DiscordChannel, "%s (err-code %i)\n", message, code); }
void on_join_game(const char*) { Log::trace(DiscordChannel, "'join' requested\n"); }
void on_spectate_game(const char*) { Log::trace(DiscordChannel, "'spectate' requested\n"); }
void on_join_request(const presence::User* u)
{
  // logged and left unanswered: the game offers no joining
  Log::trace(DiscordChannel, "join request:\n  user          : \"%s\"  (%s)\n  discriminator : \"%s\"\n", u->name,
             u->user_id, u->discriminator);
}

} // namespace

const char* chat_app_id() { return TARNIS_CHAT_APP_ID; }

void set_client(presence::Client* client) { g_client = client ? client : &g_log_client; }
presence::Client* client() { return g_client; }

void start()
{
  presence::Handlers h;
  h.ready = on_ready;
  h.disconnected = on_disconnected;
  h.errored = on_errored;
  h.join_game = on_join_game;
  h.spectate_game = on_spectate_game;
  h.join_request = on_join_request;
  char store_id[16];
  // Ten digits are the most a 32-bit id needs, so 16 bytes hold it with its terminator.
  std::snprintf(store_id, sizeof store_id, "%u", store::build_app_id());
  g_client->initialize(chat_app_id(), h, true, store_id);
  // Must follow initialize(), as it already sends through the client.
  update_presence("flying tolloway", "");
}

void update_presence(const char* state, const char* details)
{
  presence::Presence p;
  p.state = state ? state : "";
  p.details = details ? details : "";
  // Microseconds to whole seconds, rounded down: 2500000 becomes 2.
  p.start_time = os::clock().wall_time_us() / 1000000;
  g_client->update_presence(p);
}

void run_callbacks() { g_client->run_callbacks(); }
void stop() { g_client->shutdown(); }

// Zone 7 shows "Segment 07" and a negative number shows the world's name. Null names become empty
// text, and longer texts are cut at 127 characters.
void show_level_start(const char* mode_name, const char* world_name, int32_t zone_number)
{
  char state[128], details[128];
  std::snprintf(state, sizeof state, "playing %s mode", mode_name ? mode_name : "");
  if (zone_number >= 0)
    std::snprintf(details, sizeof details, "Segment %02u", uint32_t(zone_number));
  else
    std::snprintf(details, sizeof details, "%s", world_name ? world_name : "");
  update_presence(state, details);
}

} // namespace discord
