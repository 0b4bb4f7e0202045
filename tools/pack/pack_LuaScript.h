#pragma once
// The record of a compiled script ("LuaScript").
#include <cstdint>
#include <string>

namespace pack {

constexpr uint8_t LuaScriptVersion = 9;

// The payload: the chunk's size and its bytes (compiled script, as the script library dumps it).
std::string write_LuaScript(const std::string& chunk);

} // namespace pack
