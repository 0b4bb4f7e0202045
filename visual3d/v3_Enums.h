#pragma once
// The named enums the visual data shares (visualization, lighting, blending, bump, reflection, detail,
// overbright, alpha usage, colour correction, texture animation, variable types).
#include <cstdint>

namespace viz3 {

// Registers each enum only when no enum of its name exists yet: whoever registers a name first wins.
void register_enums();
// The item name of a "Detail" value, "<unknown>" for the values without one.
const char* detail_name(int32_t value);

} // namespace viz3
