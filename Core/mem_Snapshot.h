#pragma once
// The memory snapshot ".lms": every tracked block of every listed allocator, with resolved call stacks.
//   0      u32 frame number
//   4      65536-byte name block: the name table, u32 (65532 - its size), filler 0xAA
//   65540  255 x u16 tag-name indices
//   66050  u32 record count N
//   66054  N x 72-byte records: u32 size, u32 (tag << 16 | allocator name index, bit 31 live),
//          8 x {u16 symbol index, u16 file index, u16 line, u16 0}
// All little-endian.
#include <cstddef>
#include <cstdint>

namespace io {
class OutStream;
}

namespace mem {

// The few stream operations the writer needs; any output stream can stand behind it.
class ByteSink {
public:
  virtual ~ByteSink() = default;
  virtual bool write(const void* data, size_t bytes) = 0;
  virtual size_t tell() const = 0;
  virtual bool seek(size_t position) = 0;
};

constexpr size_t kSnapshotNameBlock = 65536;
constexpr size_t kSnapshotHeaderSize = 4 + kSnapshotNameBlock + 2 * 255 + 4;
constexpr size_t kSnapshotRecordSize = 72;

// The frame number written into snapshots; the core installs its frame counter.
using FrameNumberFn = uint32_t (*)();
FrameNumberFn set_snapshot_frame_source(FrameNumberFn fn);

// Writes the snapshot; false when the sink refused a write.
bool write_snapshot(ByteSink& out);
// The same into a stream the caller opened (and closes).
bool write_snapshot(io::OutStream& out);

} // namespace mem
