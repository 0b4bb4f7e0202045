#pragma once
// The "AudioBufferSet" record: per semantic its key and the names of its variant "AudioBuffer"s.
#include <cstdint>
#include <string>
#include <vector>

namespace pack {

constexpr uint8_t AudioBufferSetVersion = 1;

struct AudioBufferSetEntry {
  std::string semantic;
  uint32_t key = 0;  // 0: the hash of the semantic's name
  std::vector<std::string> variants;
};

std::string write_AudioBufferSet(const std::vector<AudioBufferSetEntry>& entries);

} // namespace pack
