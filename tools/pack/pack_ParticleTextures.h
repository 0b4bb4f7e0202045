#pragma once
// The particle images, generated: a soft dot, a 4 x 4 sheet of smoke puffs, a streak and a ring (white,
// the picture in alpha, so the particle colour tints them), and the page of the "fx" atlas that holds
// the dot, the streak and the ring side by side. Pixels are 0xAARRGGBB.
#include <cstdint>

#include "tools/pack/pack_Texture3.h"

namespace pack {

Texture3Desc particle_dot_texture(uint32_t size = 32);
// Cells row by row from the top, the puff growing and thinning from cell to cell. Each cell's picture
// is stored upside down: particle drawing reads a cell from its lower edge up.
Texture3Desc particle_smoke_sheet(uint32_t cell = 16);
Texture3Desc particle_streak_texture(uint32_t size = 32);
Texture3Desc particle_ring_texture(uint32_t size = 32);
// 64 x 64: the dot top left, the streak top right, the ring bottom left (an atlas page).
Texture3Desc particle_atlas_page();

} // namespace pack
