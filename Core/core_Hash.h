#pragma once
// The one 32-bit hash of names, ids and keys. Stored hashes (package class ids, file name hashes, node
// and member hashes) depend on every bit of it, including its treatment of bytes 0x80 and above.
#include <cstddef>
#include <cstdint>

// The hash value that stands for "no name"; calc_hash itself never treats it specially.
inline constexpr uint32_t InvalidHash = 0;

uint32_t calc_hash(const char* text);
// Same hash over a counted byte range (the text need not be terminated).
uint32_t calc_hash(const char* data, size_t length);
