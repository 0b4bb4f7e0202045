#pragma once
// The textures the render pipeline reads that are made, not drawn: "null" (white), "noise" (unit
// vectors in x and y as x * 127.5 + 127.5), "grain" (film grain around mid grey), "lut32-neutral" (the
// identity colour table: 32 slices of 32 x 32 side by side, blue choosing the slice) and the irradiance
// cube "sky-01--irradiance". Each is a "Texture3" record description; pixels are 0xAARRGGBB.
#include <cstdint>
#include <vector>

#include "tools/pack/pack_Texture3.h"

namespace pack {

Texture3Desc null_texture();
Texture3Desc noise_texture(uint32_t size = 64, uint32_t seed = 0xDEADBABEu);
Texture3Desc grain_texture(uint32_t size = 64, uint32_t seed = 0x5EEDu);
Texture3Desc neutral_lut32();
// Six faces of one colour each, in face order +x, -x, +y, -y, +z, -z.
Texture3Desc irradiance_cube(const uint32_t face_argb[6], uint16_t size = 4);

} // namespace pack
