/*
 * Exercises allocation tracking and the binary snapshot written from it, using invented addresses
 * and call stacks so that slots, stacks and byte offsets can be stated exactly. A test queues
 * addresses in a FakeAlloc, turns tracking on, calls the allocator, and turns tracking off before
 * most checks, since records stay readable afterwards. The snapshot tests pass such records
 * through write_snapshot into a MemSink and read the bytes back at fixed offsets. The hooks and
 * the call counter are global, so each test begins with a TrackerHooks that clears them at its
 * end.
 */
#include "Core/io_MemStream.h"
#include "Core/io_Stream.h"
#include "Core/mem_Snapshot.h"
#include "tests/support/support_AssertProbe.h"
#include "Core/mem_Tracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

// Hands out the addresses it is given and never touches them, so tests choose where blocks "are".
// Tests fill `next` before tracking goes on: any other allocation meanwhile would be tracked in TmpMem.
class FakeAlloc final : public mem::Allocator {
public:
  explicit FakeAlloc(const char* name) { set_name(name); }
  std::deque<uintptr_t> next;
  // What v_realloc returns, whatever block it is given: the same address plays a resize in place,
  // another one a move, and 0 a null result.
  uintptr_t realloc_result = 0;

  void reset() override {}
  size_t size_of(const void*) const override { return 0; }
  void* v_alloc(size_t, size_t*) override
  {
    if (next.empty()) return nullptr;
    uintptr_t a = next.front();
    next.pop_front();
    return reinterpret_cast<void*>(a);
  }
  void* v_alloc_aligned(size_t size, size_t, size_t* out) override { return v_alloc(size, out); }
  void v_shrink(void*, size_t, size_t*) override {}
  void* v_expand(void*, size_t, size_t*) override { return nullptr; }
  void* v_resize(void* b, size_t, size_t*) override { return b; }
  void* v_realloc(void*, size_t, size_t*) override { return reinterpret_cast<void*>(realloc_result); }
  void v_free(void*) override {}
};

void* at(uintptr_t a) { return reinterpret_cast<void*>(a); }

// Stacks: frame i of call n is 0x10000 * n + i + 1, the first three frames only.
int g_hook_calls = 0;
int g_last_skip = -1;
// Numbers the stacks by call, so a test can tell which event a recorded stack belongs to: call 4
// yields 0x40001, 0x40002 and 0x40003.
int fake_capture(uintptr_t* frames, int max, int skip)
{
  g_last_skip = skip;
  ++g_hook_calls;
  int n = max < 3 ? max : 3;
  for (int i = 0; i < n; ++i) frames[i] = uintptr_t(0x10000) * uintptr_t(g_hook_calls) + uintptr_t(i) + 1;
  return n;
}

// Restarts the call count, so the first capture in a test is call 1. Being a local, it also cleans
// up when a failed ASSERT leaves the test early. Tracking goes off before the hooks are removed,
// so nothing is recorded in between.
struct TrackerHooks {
  TrackerHooks()
  {
    g_hook_calls = 0;
    mem::set_capture_stack_hook(&fake_capture);
  }
  ~TrackerHooks()
  {
    mem::enable_tracking(false);
    mem::set_capture_stack_hook(nullptr);
    mem::set_resolve_address_hook(nullptr);
    mem::set_snapshot_frame_source(nullptr);
  }
};

// A multiple of 16384, so only the offset added to it decides the home slot: kBase + 0x40 belongs
// in slot 64.
constexpr uintptr_t kBase = uintptr_t(1) << 32;

TEST(Tracker, AddressesSharingAHomeSlotBothGetRecords)
{
  TrackerHooks hooks;
  FakeAlloc a("Track");
  // All three are multiples of 16384 apart and share home slot 64: x takes it, y is expected in
  // 65, and z must find yet another.
  uintptr_t x = kBase + 0x40, y = x + 16384 * 3, z = x + 16384 * 1000;
  a.next = {x, y, z};
  mem::enable_tracking(true);
  a.alloc(10);
  a.alloc_aligned(20, 64);
  a.alloc(30);
  a.free(at(y));
  mem::enable_tracking(false);

  const mem::TrackRecord* rx = mem::find_track_record(a, at(x));
  const mem::TrackRecord* ry = mem::find_track_record(a, at(y));
  const mem::TrackRecord* rz = mem::find_track_record(a, at(z));
  ASSERT_TRUE(rx && ry && rz);
  EXPECT_TRUE(rx != ry && ry != rz && rx != rz);
  const mem::TrackRecord* table = mem::tracker_table(a);
  EXPECT_EQ(rx - table, ptrdiff_t(x % 16384)) << "the first takes its home slot";
  EXPECT_EQ(ry - table, ptrdiff_t(x % 16384) + 1) << "the next free slot after it";
  EXPECT_EQ(rx->size, 10u);
  EXPECT_EQ(ry->size, 20u);
  EXPECT_EQ(rx->flags, uint32_t(mem::kTrackAllocated));
  EXPECT_EQ(ry->flags, uint32_t(mem::kTrackAllocated | mem::kTrackFreed));
  EXPECT_EQ(rx->alloc_stack[0], 0x10001u);
  EXPECT_EQ(rx->alloc_stack[2], 0x10003u);
  EXPECT_EQ(rx->alloc_stack[3], 0u) << "unused frames stay zero";
  EXPECT_EQ(ry->free_stack[0], 0x40001u) << "the fourth capture was the free";
  EXPECT_EQ(g_last_skip, 1);
}

TEST(Tracker, FreesAreRecordedOnlyOnceATableExists)
{
  TrackerHooks hooks;
  FakeAlloc a("NoTable");
  a.next = {kBase + 0x200};
  mem::enable_tracking(true);
  a.free(at(kBase + 0x100));
  // Read now, because the alloc below creates the table and would hide the answer.
  bool had_table = mem::tracker_table(a) != nullptr;
  a.alloc(8);
  a.free(at(kBase + 0x300));   // never allocated through this allocator
  mem::enable_tracking(false);

  EXPECT_FALSE(had_table) << "an allocator that recorded no allocation records no frees";
  EXPECT_EQ(mem::find_track_record(a, at(kBase + 0x100)), nullptr);
  // Once there is a table, freeing an unknown address makes a record of its own, with the freed
  // bit, size 0 and no allocation stack.
  const mem::TrackRecord* r = mem::find_track_record(a, at(kBase + 0x300));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->flags, uint32_t(mem::kTrackFreed));
  EXPECT_EQ(r->size, 0u);
  EXPECT_EQ(r->alloc_stack[0], 0u);
  EXPECT_NE(r->free_stack[0], 0u);
}

TEST(Tracker, ReallocRecordsMovesAndReusedAddressesAreAllocatedAgain)
{
  TrackerHooks hooks;
  FakeAlloc a("Moves");
  uintptr_t p = kBase + 0x1000, q = kBase + 0x2000;
  a.next = {p, p, kBase + 0x3000};
  mem::enable_tracking(true);
  a.alloc(100);
  a.realloc_result = p;
  a.realloc(at(p), 150);   // in place: the record stays as it was
  // Copied at once, because p's record is rewritten when p is handed out again for the 7 bytes.
  uint32_t size_after_inplace = mem::find_track_record(a, at(p))->size;
  a.realloc_result = q;
  a.realloc(at(p), 5000);   // moved
  uint32_t moved_flags = mem::find_track_record(a, at(p))->flags;
  a.alloc(7);   // p handed out again
  a.realloc_result = 0;
  // A null result for size 0 counts as a free: q's record keeps its size of 5000 and gains the
  // freed bit.
  a.realloc(at(q), 0);   // gives q back
  mem::enable_tracking(false);
  a.alloc(1);   // tracking off: nothing recorded
  bool off_records = mem::find_track_record(a, at(kBase + 0x3000)) != nullptr;

  EXPECT_EQ(size_after_inplace, 100u);
  EXPECT_EQ(moved_flags, uint32_t(mem::kTrackAllocated | mem::kTrackFreed));
  const mem::TrackRecord* rp = mem::find_track_record(a, at(p));
  EXPECT_EQ(rp->flags, uint32_t(mem::kTrackAllocated)) << "reuse clears the freed bit";
  EXPECT_EQ(rp->size, 7u);
  const mem::TrackRecord* rq = mem::find_track_record(a, at(q));
  ASSERT_NE(rq, nullptr);
  EXPECT_EQ(rq->size, 5000u);
  EXPECT_EQ(rq->flags, uint32_t(mem::kTrackAllocated | mem::kTrackFreed));
  EXPECT_FALSE(off_records);
}

// ---- snapshots ----------------------------------------------------------------------------------------------

class MemSink final : public mem::ByteSink {
public:
  std::vector<uint8_t> bytes;
  size_t pos = 0;
  // Overwrites from pos and grows the buffer only by what reaches past its end, so a writer can go
  // back and fill in an earlier part without losing what follows it.
  bool write(const void* data, size_t n) override
  {
    if (pos + n > bytes.size()) bytes.resize(pos + n);
    std::memcpy(bytes.data() + pos, data, n);
    pos += n;
    return true;
  }
  size_t tell() const override { return pos; }
  bool seek(size_t p) override
  {
    if (p > bytes.size()) return false;
    pos = p;
    return true;
  }
  uint32_t u32(size_t at) const { return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24; }
  uint16_t u16(size_t at) const { return uint16_t(bytes[at] | bytes[at + 1] << 8); }

  // The name table at the start of the name block.
  std::vector<std::string> names() const
  {
    std::vector<std::string> out;
    uint32_t count = u32(8);
    size_t at = 12;
    for (uint32_t i = 0; i < count; ++i) {
      std::string s(reinterpret_cast<const char*>(bytes.data() + at));
      out.push_back(s);
      // A text takes its length rounded down to a multiple of four, plus four, so at least one
      // zero byte ends it: "" takes 4 bytes, "<unknown>" with its 9 characters takes 12.
      at += s.size() / 4 * 4 + 4;
    }
    EXPECT_EQ(at, 12 + u32(4)) << "texts fill exactly the stated bytes";
    return out;
  }
};

uint32_t frame_77() { return 77; }

TEST(Snapshot, EmptySnapshotLayout)
{
  TrackerHooks hooks;
  mem::set_snapshot_frame_source(&frame_77);
  for (int i = 0; i < mem::allocator_count(); ++i)
    ASSERT_EQ(mem::tracker_table(*mem::allocator_at(i)), nullptr) << "no listed allocator has tracked anything";
  MemSink out;
  ASSERT_TRUE(mem::write_snapshot(out));
  // The frame number, the name block, the tag names and the record count add up to 4 + 65536 + 510
  // + 4 = 66054; records follow from there.
  ASSERT_EQ(out.bytes.size(), 66054u);
  EXPECT_EQ(out.u32(0), 77u);
  EXPECT_EQ(out.u32(4), 16u) << "\"\" and \"<unknown>\" padded to four";
  EXPECT_EQ(out.names(), (std::vector<std::string>{"", "<unknown>"}));
  EXPECT_EQ(std::memcmp(out.bytes.data() + 12, "\0\0\0\0<unknown>\0\0\0", 16), 0);
  // The name block starts at offset 4. Two words and 16 bytes of text fill its first 24 bytes, the
  // filler count takes 4 more, and the 65508 bytes left up to the block's end are filler.
  EXPECT_EQ(out.u32(4 + 24), 65532u - 24u);
  for (size_t i = 4 + 28; i < 4 + 65536; ++i) ASSERT_EQ(out.bytes[i], 0xAA) << i;
  for (size_t i = 65540; i < 66050; ++i) ASSERT_EQ(out.bytes[i], 0) << "tag names are the empty text";
  EXPECT_EQ(out.u32(66050), 0u);
}

// A seekable output stream over memory, as a disk file is.
class SeekableOut final : public io::OutStream {
public:
  MemSink sink;
  uint32_t size() const override { return uint32_t(sink.bytes.size()); }
  uint32_t tell() const override { return uint32_t(sink.pos); }
  bool eof() const override { return sink.pos >= sink.bytes.size(); }
  void seek(uint32_t p) override { sink.seek(p); }
  void skip(uint32_t n) override { sink.seek(sink.pos + n); }
  void back(uint32_t n) override { sink.seek(n <= sink.pos ? sink.pos - n : 0); }
  uint32_t put(const void* d, uint32_t n) { return sink.write(d, n) ? n : 0; }
  uint32_t write_uint8(uint8_t v) override { return put(&v, 1); }
  uint32_t write_uint16(uint16_t v) override { return put(&v, 2); }
  uint32_t write_uint32(uint32_t v) override { return put(&v, 4); }
  uint32_t write_uint16_be(uint16_t v) override { return put(&v, 2); }
  uint32_t write_uint32_be(uint32_t v) override { return put(&v, 4); }
  uint32_t write_uint64(uint64_t v) override { return put(&v, 8); }
  uint32_t write_uint64_be(uint64_t v) override { return put(&v, 8); }
  uint32_t write_float(float v) override { return put(&v, 4); }
  uint32_t write_float_be(float v) override { return put(&v, 4); }
  uint32_t write(const void* d, uint32_t n) override { return put(d, n); }
  uint32_t fill(uint32_t n, uint8_t b) override
  {
    std::vector<uint8_t> f(n, b);
    return put(f.data(), n);
  }
  uint32_t printf(const char*, ...) override { return 0; }
};

TEST(Snapshot, StreamFormEqualsTheSinkFormAndAStreamThatCannotSeekFails)
{
  TrackerHooks hooks;
  mem::set_snapshot_frame_source(&frame_77);
  MemSink direct;
  ASSERT_TRUE(mem::write_snapshot(direct));
  SeekableOut stream;
  ASSERT_TRUE(mem::write_snapshot(static_cast<io::OutStream&>(stream)));
  EXPECT_EQ(stream.sink.bytes, direct.bytes);
  EXPECT_EQ(stream.tell(), 66054u) << "the stream is left at the end of the snapshot";

  // A memory stream only appends: the name block cannot be filled in afterwards, and the writer says so.
  support::AssertProbe probe;
  OutMemStream appending;
  EXPECT_FALSE(mem::write_snapshot(static_cast<io::OutStream&>(appending)));
}

// Plays a symbol lookup: 0x20001 becomes "fn_2", while 0x20002 is unknown. The text sits in a
// static table because the caller receives a pointer that must outlive this call; a row is used
// again after 64 stack numbers.
bool resolve_fake(uintptr_t a, mem::ResolvedAddress* out)
{
  // Only the first frame of each stack resolves.
  if ((a & 0xFFFF) != 1) return false;
  static char names[64][32];
  int n = int(a >> 16) % 64;
  std::snprintf(names[n], sizeof names[n], "fn_%d", int(a >> 16));
  out->symbol = names[n];
  out->file = "src/game.cpp";
  out->line = 70000;
  return true;
}

TEST(Snapshot, RecordsCarryNamesLiveBitAndResolvedStacks)
{
  TrackerHooks hooks;
  mem::set_resolve_address_hook(&resolve_fake);
  FakeAlloc a("Tracked");
  mem::register_allocator(&a);
  a.next = {kBase + 0x10, kBase + 0x20};
  mem::enable_tracking(true);
  a.alloc(111);   // stack of call 1
  a.alloc(222);   // call 2
  a.free(at(kBase + 0x20));   // call 3
  mem::enable_tracking(false);
  MemSink out;
  bool ok = mem::write_snapshot(out);
  // Done before the ASSERTs, which leave the function on failure: the registry was given the
  // address of a local and must not keep it.
  mem::unregister_allocator(&a);
  ASSERT_TRUE(ok);

  ASSERT_EQ(out.bytes.size(), 66054u + 2 * 72);
  EXPECT_EQ(out.u32(66050), 2u);
  std::vector<std::string> names = out.names();
  auto index_of = [&](const std::string& s) { return uint16_t(std::find(names.begin(), names.end(), s) - names.begin()); };
  ASSERT_LT(index_of("Tracked"), names.size());
  uint32_t s = 8 + out.u32(4);
  EXPECT_EQ(out.u32(4 + s), 65532 - s);

  struct Want {
    uint32_t size;
    bool live;
    const char* symbol;
  } want[] = {{111, true, "fn_1"}, {222, false, "fn_2"}};   // slot order: 0x10 before 0x20
  for (int r = 0; r < 2; ++r) {
    // A record is 72 bytes: the size, a word with the allocator's name index in its low half and
    // the live bit on top, then eight frames of four 16-bit values, the first three being symbol,
    // file and line.
    size_t at = 66054 + size_t(r) * 72;
    EXPECT_EQ(out.u32(at), want[r].size);
    uint32_t word = out.u32(at + 4);
    EXPECT_EQ(word & 0xFFFF, index_of("Tracked"));
    EXPECT_EQ((word >> 31) != 0, want[r].live);
    // The freed block still shows the stack of its allocation: fn_2 from call 2, not fn_3 from the
    // free.
    EXPECT_EQ(out.u16(at + 8), index_of(want[r].symbol));
    EXPECT_EQ(out.u16(at + 10), index_of("src/game.cpp"));
    EXPECT_EQ(out.u16(at + 12), 70000 & 0xFFFF);
    EXPECT_EQ(out.u16(at + 14), 0);
    for (int f = 1; f < 8; ++f)
      for (int k = 0; k < 4; ++k) EXPECT_EQ(out.u16(at + 8 + size_t(f) * 8 + size_t(k) * 2), 0) << "unresolved";
  }
}

// Gives each address a long name of its own. A deque leaves its elements in place on push_back, so
// pointers handed out earlier stay valid while more names are added.
bool resolve_long(uintptr_t a, mem::ResolvedAddress* out)
{
  static std::deque<std::string> keep;
  keep.push_back("a_rather_long_generated_symbol_name_for_frame_" + std::to_string(a));
  out->symbol = keep.back().c_str();
  out->file = "f.cpp";
  out->line = 1;
  return true;
}

// Counts frames rather than calls and fills all of max, so no two frames of a test share an
// address.
int capture_unique(uintptr_t* frames, int max, int)
{
  for (int i = 0; i < max; ++i) frames[i] = uintptr_t(++g_hook_calls);
  return max;
}

TEST(Snapshot, NameBlockStaysExactWhenNamesOverflowIt)
{
  TrackerHooks hooks;
  mem::set_capture_stack_hook(&capture_unique);
  FakeAlloc a("Crowded");
  mem::register_allocator(&a);
  for (int i = 0; i < 300; ++i) a.next.push_back(kBase + 16 * uintptr_t(i + 1));
  mem::enable_tracking(true);
  // At eight frames a record this makes 2400 distinct symbol names of 48 or 52 padded bytes, over
  // 120000 bytes for a name block of 65536.
  for (int i = 0; i < 300; ++i) a.alloc(size_t(i));
  mem::enable_tracking(false);
  mem::set_resolve_address_hook(&resolve_long);
  MemSink out;
  bool ok = mem::write_snapshot(out);
  mem::unregister_allocator(&a);
  ASSERT_TRUE(ok);

  ASSERT_EQ(out.bytes.size(), 66054u + 300 * 72);
  uint32_t s = 8 + out.u32(4);
  // Has to hold first, since a larger s would make the unsigned 65532 - s below wrap round.
  ASSERT_LE(s, 65532u);
  EXPECT_EQ(out.u32(4 + s), 65532 - s) << "the filler count never underflows";
  EXPECT_EQ(out.u32(66050), 300u);
  size_t last = 66054 + 299 * 72;
  // This is the eighth frame of the last record. A refused name is written as 0xFFFF, which keeps
  // it apart from the 0 of an unresolved frame.
  EXPECT_EQ(out.u16(last + 8 + 7 * 8), 0xFFFF) << "names past the limit are refused";
  EXPECT_EQ(out.u16(66054 + 8), 3) << "the first symbol was interned after \"\", \"<unknown>\", the allocator";
}

} // namespace
