/*
 * Holds named counters in a growing table addressed by index, and shows the process-wide table to
 * other code through the CounterSource interface. Registration appends a record and hands back its
 * position; writers and readers then use that index directly, and since no method removes a record
 * it stays valid. reset clears only the counters that are not persistent.
 */
#include "Core/core_StatCounters.h"

#include "Core/core_AppServices.h"
#include "Core/core_Path.h"
#include "Core/dbg_Log.h"

#include <cstring>

namespace {
constexpr uint32_t GrowStep = 16;
}

// Both kinds of counter are made here and differ only in the flag. An id already in the table is
// not detected, so registering it twice gives two records.
uint32_t StatCounterTable::add_record(const char* id, const char* label, int32_t group, uint8_t flags)
{
  Record r{};
  r.id.set(id);
  r.label.set(label);
  r.group = group;
  r.flags = flags;
  return _records.add(1, &r, GrowStep);
}

uint32_t StatCounterTable::register_counter(const char* id, const char* label, int32_t group)
{
  return add_record(id, label, group, 0);
}

uint32_t StatCounterTable::register_persistent(const char* id, const char* label, int32_t group)
{
  return add_record(id, label, group, Persistent);
}

void StatCounterTable::set(uint32_t index, uint32_t count, uint64_t total)
{
  if (index >= _records.count()) return;
  Record& r = _records.begin()[index];
  r.count = count;
  r.total = total;
}

void StatCounterTable::add(uint32_t index, uint32_t amount, uint64_t total_amount)
{
  if (index >= _records.count()) return;
  Record& r = _records.begin()[index];
  // The 32-bit count wraps on overflow, while the total has 64 bits.
  r.count += amount;
  r.total += total_amount;
}

void StatCounterTable::sub(uint32_t index, uint32_t amount, uint64_t total_amount)
{
  if (index >= _records.count()) return;
  Record& r = _records.begin()[index];
  // Compared before subtracting because the count is unsigned: 3 less 5 gives 0 here, not a huge
  // number.
  r.count = r.count > amount ? r.count - amount : 0;
  r.total += total_amount;
}

uint32_t StatCounterTable::count(uint32_t index) const
{
  return index < _records.count() ? _records.begin()[index].count : 0;
}

uint64_t StatCounterTable::total(uint32_t index) const
{
  return index < _records.count() ? _records.begin()[index].total : 0;
}

const char* StatCounterTable::id_text(uint32_t index) const
{
  return index < _records.count() ? _records.begin()[index].id.c_str() : "<invalid id>";
}

const char* StatCounterTable::label(uint32_t index) const
{
  return index < _records.count() ? _records.begin()[index].label.c_str() : "";
}

bool StatCounterTable::is_persistent(uint32_t index) const
{
  return index < _records.count() && (_records.begin()[index].flags & Persistent);
}

uint32_t StatCounterTable::find(const char* pattern, int32_t group, Array<uint32_t>& out) const
{
  out.clear();
  if (!pattern) return 0;
  for (uint32_t i = 0; i < _records.count(); ++i) {
    const Record& r = _records.begin()[i];
    // The group must match exactly; -1 has no special meaning here, unlike in reset.
    if (r.group == group && StringUtil::wildcard_match(pattern, r.id.c_str())) out.add(1, &i);
  }
  return out.count();
}

void StatCounterTable::reset(int32_t group)
{
  for (Record& r : _records)
    if (!(r.flags & Persistent) && (group == -1 || r.group == group)) {
      r.count = 0;
      r.total = 0;
    }
}

void StatCounterTable::dump() const
{
  // A first pass finds the longest id, which "%-*s" then uses as the left-aligned column width.
  int width = 0;
  for (const Record& r : _records)
    if (int(r.id.length()) > width) width = int(r.id.length());
  for (const Record& r : _records) {
    if (r.total)
      Log::print("%-*s = %u (%llu)\n", width, r.id.c_str(), r.count, (unsigned long long)r.total);
    else
      Log::print("%-*s = %u\n", width, r.id.c_str(), r.count);
  }
}

namespace StatCounters {

StatCounterTable& table()
{
  // Constructed on the first call, so a registration from another file's static initializer never
  // meets an unconstructed table.
  static StatCounterTable t;
  return t;
}

namespace {

// The table as the application's overlays read it and as the core resets it every frame.
class TableSource final : public CounterSource {
public:
  // Compares the whole id with its case and without wildcards; the first of several equal ids
  // wins, and a null id gives -1.
  int find(const char* id) const override
  {
    const StatCounterTable& t = table();
    for (uint32_t i = 0; id && i < t.size(); ++i)
      if (std::strcmp(t.id_text(i), id) == 0) return int(i);
    return -1;
  }
  void all(Array<uint32_t>* indices) const override
  {
    // Appends without clearing the array first, unlike StatCounterTable::find.
    for (uint32_t i = 0; i < table().size(); ++i) indices->add(1, &i, 64);
  }
  const char* id_text(uint32_t index) const override { return table().id_text(index); }
  int64_t count(uint32_t index) const override { return int64_t(table().count(index)); }
  void reset(int group) override { table().reset(group); }
};

} // namespace

CounterSource& source()
{
  static TableSource s;
  return s;
}

} // namespace StatCounters
