#pragma once
// The game's side of the store: starting the client once, the local user's name, and the registry that
// turns leaderboard names into the 32-bit ids the leaderboard module and the requests use.
#include <cstddef>
#include <cstdint>

class DataNode;
namespace store {
class Client;
}

// Starts the store client once (a second call only prints the closing timing line); true while it runs.
bool Steam_Init();
// Forgets the started client: the next Steam_Init starts whatever client is set then.
void Steam_Shutdown();

namespace steam {

constexpr uint32_t UserNameChars = 59;
constexpr uint32_t BoardNameChars = 27;

// The client Steam_Init starts and everyone after it talks to (not owned); the null client until set.
void set_client(store::Client* client);
store::Client* client();
// The program's client: the null client for "none", else the local store in the user's state folder
// ("quillwind-store.tc") knowing the trophy names of the "TrophySet" module node. Owned by this unit.
store::Client* make_program_client(const char* store_option, const DataNode* trophy_node);
// Where the program's local store lives; false when the user has no state folder.
bool program_store_path(char* buf, size_t size);

bool is_initialized();
// False without a running client or without its user interface.
bool is_logged_on();
// The persona the store gave at the start, else the operating system's user name (59 characters);
// "player" when neither has one.
const char* get_user_name();

// The id of a name is the hash of all of it; the first 27 characters are kept. A different name under
// an id already taken is refused with 0, and the first name stays.
uint32_t register_score_board(const char* name);
// The kept name of an id, or null (with a warning) for 0 or an id not registered.
const char* score_board_name(uint32_t id);
uint32_t score_board_count();

// The operating system's user name as the start-up asks it (tests put their own in).
using UserNameFn = bool (*)(char* out, size_t size);
void set_user_name_fn(UserNameFn fn);

// A second hash of a whole name, so that names of equal id can be told apart.
uint32_t name_check(const char* name);

} // namespace steam
