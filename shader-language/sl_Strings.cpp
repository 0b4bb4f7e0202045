/*
 * Interns texts and supplies the comparisons and number conversions that go with them.
 * StringTable::add hashes a text, probes an open-addressing table of slots and, on a miss, has
 * copy store the characters in a chain of blocks. Growing moves slots but not characters, so
 * returned pointers stay valid until the table is destroyed.
 */
#include "shader-language/sl_Strings.h"

#include "Core/dbg_Assert.h"
#include "Core/mem_Allocator.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sl {

namespace {
constexpr size_t kBlockBytes = 1024;
}

struct StringTable::Block {
  Block* next;
  size_t size;
  // First byte of the storage; the allocation is made longer than the struct so that the text runs
  // on from here.
  char data[1];
};

StringTable::StringTable() = default;

StringTable::~StringTable()
{
  while (_blocks) {
    Block* next = _blocks->next;
    mem::tmp_mem().free(_blocks);
    _blocks = next;
  }
  if (_entries) mem::tmp_mem().free(_entries);
}

uint32_t calc_hash(const char* text)
{
  // FNV-1a; zero is kept free as the empty-slot mark.
  uint32_t h = 2166136261u;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) h = (h ^ *p) * 16777619u;
  return h ? h : 1u;
}

// Copies the terminator too, so text[length] must be the closing zero.
char* StringTable::copy(const char* text, size_t length)
{
  size_t need = length + 1;
  // With 1000 bytes used, a need of 30 passes 1024 and opens a new block; the last 24 bytes stay
  // unused. A longer text gets a block of its own size.
  if (!_blocks || _block_used + need > _blocks->size) {
    size_t size = need > kBlockBytes ? need : kBlockBytes;
    auto* b = static_cast<Block*>(mem::tmp_mem().alloc(offsetof(Block, data) + size));
    if (!b) return nullptr;
    b->next = _blocks;
    b->size = size;
    _blocks = b;
    _block_used = 0;
  }
  char* out = _blocks->data + _block_used;
  memcpy(out, text, need);
  _block_used += need;
  return out;
}

bool StringTable::grow()
{
  // Capacity stays a power of two, which the slot masks rely on.
  int capacity = _capacity ? _capacity * 2 : 64;
  auto* entries = static_cast<Entry*>(mem::tmp_mem().alloc(sizeof(Entry) * capacity));
  if (!entries) return false;
  memset(entries, 0, sizeof(Entry) * capacity);
  for (int i = 0; i < _capacity; ++i) {
    if (!_entries[i].key) continue;
    // The slot depends on the capacity: key 70 sits at 6 of 64 but at 70 of 128.
    int slot = int(_entries[i].key & uint32_t(capacity - 1));
    while (entries[slot].key) slot = (slot + 1) & (capacity - 1);
    entries[slot] = _entries[i];
  }
  if (_entries) mem::tmp_mem().free(_entries);
  _entries = entries;
  _capacity = capacity;
  return true;
}

const char* StringTable::add(const char* text)
{
  if (!text) return nullptr;
  uint32_t key = calc_hash(text);
  TASSERT(key != 0);
  // Keeping at least half the slots empty guarantees that the probe below ends.
  if (_count * 2 >= _capacity && !grow()) return nullptr;
  int slot = int(key & uint32_t(_capacity - 1));
  // A matching key is not enough: two texts may share a hash, and merging them would merge names.
  while (_entries[slot].key) {
    if (_entries[slot].key == key && strcmp(_entries[slot].text, text) == 0) return _entries[slot].text;
    slot = (slot + 1) & (_capacity - 1);
  }
  char* c = copy(text, strlen(text));
  if (!c) return nullptr;
  _entries[slot].key = key;
  _entries[slot].text = c;
  ++_count;
  return c;
}

bool str_equal(const char* a, const char* b)
{
  if (a == b) return true;
  if (!a || !b) return false;
  return strcmp(a, b) == 0;
}

bool str_equal_nocase(const char* a, const char* b)
{
  if (a == b) return true;
  if (!a || !b) return false;
  for (;; ++a, ++b) {
    int ca = (unsigned char)*a, cb = (unsigned char)*b;
    if (ca >= 'A' && ca <= 'Z') ca += 32;
    if (cb >= 'A' && cb <= 'Z') cb += 32;
    if (ca != cb) return false;
    if (!ca) return true;
  }
}

int format_float(char* buffer, int size, float value)
{
  if (!buffer || size <= 0) return 0;
  int n = snprintf(buffer, size_t(size), "%f", double(value));
  if (n < 0) {
    buffer[0] = 0;
    return 0;
  }
  // snprintf returns the uncut length: 1.5 in 4 bytes gives 8, but "1.5" is stored and 3 returned.
  return n >= size ? size - 1 : n;
}

double str_to_double(const char* text, char** end) { return strtod(text, end); }

int str_to_int(const char* text, char** end)
{
  long v = strtol(text, end, 10);
  // Out-of-range literals saturate like strtol does on 32-bit longs.
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return int(v);
}

} // namespace sl
