#pragma once
// The game's presence in the chat client: started late in the application's start-up, pumped every
// frame, set when a level starts, stopped first at shutdown. The client's events are only logged.
#include <cstdint>

namespace presence {
class Client;
}

namespace discord {

// The client start() talks to (not owned); the logging client until set.
void set_client(presence::Client* client);
presence::Client* client();

// Connects with the build's chat application id and shows "flying tolloway".
void start();
// Sends the presence with the current time as its start.
void update_presence(const char* state, const char* details);
void run_callbacks();
void stop();

// What a level start shows: "playing <mode> mode", and the world's name, or "Segment %02u" in Zone mode
// (zone_number < 0: not Zone).
void show_level_start(const char* mode_name, const char* world_name, int32_t zone_number);

// The chat application id the build was configured with.
const char* chat_app_id();

} // namespace discord
