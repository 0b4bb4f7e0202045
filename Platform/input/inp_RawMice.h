#pragma once
// The raw mice, by SDL's mouse id. SDL merges every mouse into one, so the list holds that one unless a
// caller (a test, a machine with a mouse source of its own) sets it.
#include <cstdint>

namespace inp {

constexpr uint32_t MaxRawMice = 32;
// No mouse reports under this id.
constexpr uint32_t NoRawMouse = 0xFFFFFFFEu;

uint32_t raw_mouse_count();
// The id of entry index; NoRawMouse past the list.
uint32_t raw_mouse(uint32_t index);
// The device name of entry index ("" past the list).
const char* raw_mouse_name(uint32_t index);
// count 0 restores the one merged mouse; names may be null.
void set_raw_mice(const uint32_t* ids, uint32_t count, const char* const* names = nullptr);

} // namespace inp
