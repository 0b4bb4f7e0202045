#pragma once
// The library every script state starts with on top of Lua's own: logging natives with a channel,
// random numbers, the engine clock, a null test, and helper chunks (tables, colours, vectors, rects).
#include <cstdint>
#include <string>

struct lua_State;

namespace script_base {

// Enters the natives and runs the helper chunks on the environment's state.
void open();

// The scripts' formatter: '%' and one character; i, x, X, u take integers, f single floats, s texts;
// a conversion of another kind, or whose argument has the wrong type, is dropped; the walk ends at
// "%%". Arguments from first_arg on the stack of L.
std::string format(lua_State* L, int first_arg);

// The generator behind RandomInt (seeded with 777 on first use); reset() starts it over.
double random_unit();
void reset_random_unit();

} // namespace script_base
