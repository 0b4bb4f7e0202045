#pragma once
// What the debug drawing layer keeps inside the program, written at build time by tools/ddgen: the
// package "DD" with the four debug shader sets, and the two built-in font bitmaps (128 x 128, four
// bytes a pixel).
#include <cstdint>

namespace dbg {

extern const uint8_t dd_package[];
extern const uint32_t dd_package_size;
extern const uint8_t dd_font_normal[65536];
extern const uint8_t dd_font_small[65536];

} // namespace dbg
