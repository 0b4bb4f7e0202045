#pragma once
// The tree's string pool and the small text helpers the translator shares.
#include <cstddef>
#include <cstdint>

namespace sl {

// Interns texts: equal texts give one pointer, so names compare by address.
class StringTable {
public:
  StringTable();
  ~StringTable();
  StringTable(const StringTable&) = delete;
  StringTable& operator=(const StringTable&) = delete;

  const char* add(const char* text);
  int count() const { return _count; }

private:
  struct Block;
  struct Entry {
    uint32_t key;
    const char* text;
  };
  char* copy(const char* text, size_t length);
  bool grow();

  Block* _blocks = nullptr;
  size_t _block_used = 0;
  Entry* _entries = nullptr;
  int _capacity = 0;
  int _count = 0;
};

uint32_t calc_hash(const char* text);
bool str_equal(const char* a, const char* b);
bool str_equal_nocase(const char* a, const char* b);
int format_float(char* buffer, int size, float value);
double str_to_double(const char* text, char** end);
int str_to_int(const char* text, char** end);

} // namespace sl
