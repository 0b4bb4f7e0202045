#include "Core/mem_Snapshot.h"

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

// Interned texts in their stored form (u32 text bytes, u32 count, NUL-terminated texts padded to four),
// kept in the snapshot's own allocator so the allocators being described do not change while written.
class SnapshotNames {
public:
  explicit SnapshotNames(Allocator& a) : _alloc(a) {}
  ~SnapshotNames()
  {
    _alloc.free(_texts);
    _alloc.free(_offsets);
  }

  // Index of the text, or kRefused when the table would outgrow the name block.
  uint16_t intern(const char* s)
  {
    if (!s) s = "";
    size_t len = std::strlen(s);
    for (uint32_t i = 0; i < _count; ++i)
      if (std::strcmp(_texts + _offsets[i], s) == 0) return uint16_t(i);
    size_t padded = (len / 4) * 4 + 4;
    if (_count >= kRefused || 8 + _bytes + padded > kMaxTableBytes) return kRefused;
    if (!reserve(_bytes + padded, _count + 1)) return kRefused;
    std::memset(_texts + _bytes, 0, padded);
    std::memcpy(_texts + _bytes, s, len);
    _offsets[_count] = uint32_t(_bytes);
    _bytes += padded;
    return uint16_t(_count++);
  }

  size_t stored_size() const { return 8 + _bytes; }

  bool write(ByteSink& out) const
  {
    uint32_t head[2] = {uint32_t(_bytes), _count};
    return out.write(head, sizeof head) && (_bytes == 0 || out.write(_texts, _bytes));
  }

private:
  bool reserve(size_t bytes, uint32_t count)
  {
    if (bytes > _text_room) {
      size_t room = _text_room ? _text_room * 2 : 1024;
      while (room < bytes) room *= 2;
      char* t = static_cast<char*>(_alloc.realloc(_texts, room));
      if (!t) return false;
      _texts = t;
      _text_room = room;
    }
    if (count > _offset_room) {
      uint32_t room = _offset_room ? _offset_room * 2 : 64;
      uint32_t* o = static_cast<uint32_t*>(_alloc.realloc(_offsets, room * sizeof(uint32_t)));
      if (!o) return false;
      _offsets = o;
      _offset_room = room;
    }
    return true;
  }

  Allocator& _alloc;
  char* _texts = nullptr;
  size_t _bytes = 0;
  size_t _text_room = 0;
  uint32_t* _offsets = nullptr;
  uint32_t _count = 0;
  uint32_t _offset_room = 0;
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

} // namespace mem
