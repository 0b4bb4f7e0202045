#pragma once
// Ogg Vorbis files encoded from 16-bit PCM (for music streams), so tests and the content build make
// their music from generated waves.
#include <cstdint>
#include <string>

namespace pack {

// The whole file for interleaved little-endian int16 samples; quality is Vorbis' -0.1 to 1. Empty when
// the encoder refuses the format (channel count or rate).
std::string write_ogg_vorbis(const std::string& pcm16, uint32_t rate, uint16_t channels, float quality = 0.4f);

} // namespace pack
