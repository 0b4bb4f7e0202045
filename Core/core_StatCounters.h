#pragma once
// Named statistics counters in one process-wide table: an id made of a module word, an apostrophe and a
// name ("rhi'dip-count"), a short label, a count and a 64-bit total. Per-frame counters are zeroed at the
// start of every frame, persistent ones keep their values. Main thread only; no lock.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_FixedString.h"

class CounterSource;

class StatCounterTable {
public:
  static constexpr uint8_t Persistent = 0x01;

  struct Record {
    FixedString<59> id;
    FixedString<27> label;
    int32_t group;
    uint32_t count;
    uint64_t total;
    uint8_t flags;
  };

  // Appends a counter and returns its index, which never changes; ids and labels are cut to 59 and 27
  // characters, null leaves them empty. ArrayFailed when the table cannot grow.
  uint32_t register_counter(const char* id, const char* label, int32_t group);
  uint32_t register_persistent(const char* id, const char* label, int32_t group);

  // Writers ignore an index past the table.
  void set(uint32_t index, uint32_t count, uint64_t total);
  void add(uint32_t index, uint32_t amount, uint64_t total_amount);
  // The count stops at 0; the total grows either way.
  void sub(uint32_t index, uint32_t amount, uint64_t total_amount);

  // Readers answer 0, "<invalid id>" or the empty label for an index past the table.
  uint32_t count(uint32_t index) const;
  uint64_t total(uint32_t index) const;
  const char* id_text(uint32_t index) const;
  const char* label(uint32_t index) const;
  bool is_persistent(uint32_t index) const;
  uint32_t size() const { return _records.count(); }

  // Empties out, then appends in table order every counter of the group whose id matches the pattern
  // ('*' any run of characters); returns how many.
  uint32_t find(const char* pattern, int32_t group, Array<uint32_t>& out) const;
  // Zeroes count and total of every per-frame counter of the group; -1 selects every group.
  void reset(int32_t group);
  // Prints "id = count (total)" per counter (without the total when it is 0), ids padded to the longest.
  void dump() const;

private:
  uint32_t add_record(const char* id, const char* label, int32_t group, uint8_t flags);

  Array<Record> _records{&mem::tmp_mem()};
};

// The process-wide table.
namespace StatCounters {

StatCounterTable& table();

inline uint32_t register_counter(const char* id, const char* label, int32_t group)
{
  return table().register_counter(id, label, group);
}
inline uint32_t register_persistent(const char* id, const char* label, int32_t group)
{
  return table().register_persistent(id, label, group);
}
inline void set(uint32_t index, uint32_t count, uint64_t total) { table().set(index, count, total); }
inline void add(uint32_t index, uint32_t amount, uint64_t total_amount) { table().add(index, amount, total_amount); }
inline void sub(uint32_t index, uint32_t amount, uint64_t total_amount) { table().sub(index, amount, total_amount); }
inline uint32_t count(uint32_t index) { return table().count(index); }
inline uint64_t total(uint32_t index) { return table().total(index); }
inline const char* id_text(uint32_t index) { return table().id_text(index); }
inline uint32_t find(const char* pattern, int32_t group, Array<uint32_t>& out)
{
  return table().find(pattern, group, out);
}
inline void reset(int32_t group) { table().reset(group); }
inline void dump() { table().dump(); }
// The table as a source of the application's counter overlays (app_services::set_counters).
CounterSource& source();

} // namespace StatCounters
