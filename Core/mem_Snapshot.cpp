#include "Core/mem_Snapshot.h"

#include "Core/core_Array.h"
#include "Core/core_NameTable.h"
#include "Core/io_Stream.h"
#include "Core/mem_DbgAlloc.h"
#include "Core/mem_Tracker.h"

#include <atomic>
#include <cstring>

namespace mem {

namespace {

uint32_t no_frame() { return 0; }
std::atomic<FrameNumberFn> g_frame{&no_frame};

constexpr uint16_t kRefused = 0xFFFF;
// The stored table must leave room for the u32 filler count inside the name block.
constexpr size_t kMaxTableBytes = kSnapshotNameBlock - 4;

// The snapshot's names: a name table kept in the snapshot's own allocator, so the allocators being
// described do not change while they are written, and refused once its stored form would outgrow the name
// block (the block's size is fixed whatever the number of names).
class SnapshotNames {
public:
  explicit SnapshotNames(Allocator& a) : _table(&a), _alloc(a) {}

  // Index of the text, or kRefused when it no longer fits.
  uint16_t intern(const char* s)
  {
    if (!s) s = "";
    int present = _table.find(s);
    if (present >= 0) return uint16_t(present);
    size_t padded = std::strlen(s) / 4 * 4 + 4;
    if (_table.count() >= kRefused || 8 + _bytes + padded > kMaxTableBytes) return kRefused;
    uint32_t i = _table.add(s);
    if (i == NameTable::Full) return kRefused;
    _bytes += padded;
    return uint16_t(i);
  }

  size_t stored_size() const { return 8 + _bytes; }

  bool write(ByteSink& out) const
  {
    Array<uint8_t> form(&_alloc);
    return _table.write(form) == stored_size() && out.write(form.begin(), form.count());
  }

private:
  NameTable _table;
  Allocator& _alloc;
  size_t _bytes = 0;
};

// A stream that the caller opened, seen as a sink.
class StreamSink final : public ByteSink {
public:
  explicit StreamSink(io::OutStream& s) : _s(s) {}
  bool write(const void* data, size_t bytes) override
  {
    return bytes <= 0xFFFFFFFFu && _s.write(data, uint32_t(bytes)) == bytes;
  }
  size_t tell() const override { return _s.tell(); }
  bool seek(size_t position) override
  {
    if (position > 0xFFFFFFFFu) return false;
    _s.seek(uint32_t(position));
    return _s.tell() == position;
  }

private:
  io::OutStream& _s;
};

bool put_u32(ByteSink& out, uint32_t v)
{
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  return out.write(b, 4);
}

bool put_u16(ByteSink& out, uint16_t v)
{
  uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
  return out.write(b, 2);
}

bool fill(ByteSink& out, uint8_t value, size_t bytes)
{
  uint8_t chunk[4096];
  std::memset(chunk, value, sizeof chunk);
  while (bytes) {
    size_t n = bytes < sizeof chunk ? bytes : sizeof chunk;
    if (!out.write(chunk, n)) return false;
    bytes -= n;
  }
  return true;
}

} // namespace

FrameNumberFn set_snapshot_frame_source(FrameNumberFn fn) { return g_frame.exchange(fn ? fn : &no_frame); }

bool write_snapshot(ByteSink& out)
{
  DbgAlloc dbg("DbgMem");
  SnapshotNames names(dbg);
  uint16_t empty = names.intern("");

  bool ok = put_u32(out, g_frame.load()());
  size_t p = out.tell();
  ok = ok && fill(out, 0, kSnapshotNameBlock);
  for (int i = 0; ok && i < kTagNames; ++i) {
    const char* tag = tag_name(i);
    uint16_t index = tag ? names.intern(tag) : empty;
    ok = put_u16(out, index);
  }
  ok = ok && put_u32(out, 0);

  uint16_t unknown = names.intern("<unknown>");
  uint32_t records = 0;
  for (int i = 0; ok && i < allocator_count() && i < kMaxAllocators; ++i) {
    const Allocator* a = allocator_at(i);
    const TrackRecord* table = a ? tracker_table(*a) : nullptr;
    if (!table) continue;
    uint16_t name = names.intern(a->name());
    if (name == kRefused) name = unknown;
    for (int s = 0; ok && s < kTrackSlots; ++s) {
      const TrackRecord& r = table[s];
      if (!r.key) continue;
      uint32_t word = (r.flags & 0xFFFF0000u) | name;
      if ((r.flags & kTrackAllocated) && !(r.flags & kTrackFreed)) word |= 0x80000000u;
      ok = put_u32(out, r.size) && put_u32(out, word);
      for (int f = 0; ok && f < kTrackStackDepth; ++f) {
        ResolvedAddress where;
        resolve_address(r.alloc_stack[f], &where);
        ok = put_u16(out, names.intern(where.symbol)) && put_u16(out, names.intern(where.file)) &&
             put_u16(out, uint16_t(where.line)) && put_u16(out, 0);
      }
      ++records;
    }
  }

  size_t end = out.tell();
  size_t s = names.stored_size();
  ok = ok && out.seek(p) && names.write(out) && put_u32(out, uint32_t(kMaxTableBytes - s)) &&
       fill(out, 0xAA, kMaxTableBytes - s);
  ok = ok && out.seek(out.tell() + 2 * kTagNames) && put_u32(out, records) && out.seek(end);
  return ok;
}

bool write_snapshot(io::OutStream& out)
{
  StreamSink sink(out);
  return write_snapshot(sink);
}

} // namespace mem
