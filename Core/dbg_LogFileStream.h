#pragma once
// A read-only stream over the current user log file, for bug reports. While it exists the file output is
// switched off, so the bytes under the view do not change; its stream objects come from a small pool
// that works even when the normal allocators are in trouble.
#include "Core/io_MemStream.h"
#include "Platform/os/os_Dir.h"

class FileLogOutput;
class BlockPool;

class FixedBlockStaticHolder {
public:
  static constexpr uint32_t BlockCount = 10;
  // The process-wide pool, created on first use.
  static BlockPool* pool();
};

class LogFileStream : public InMemStream {
public:
  ~LogFileStream() override;

  // Blocks of the holder's pool; null when it is exhausted.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block);

private:
  friend LogFileStream* open_log_file_stream_impl();
  explicit LogFileStream(FileLogOutput* output);

  os::FileView _view;
  FileLogOutput* _output;
};

namespace Log {
// A stream over the user log file of the enabled file output, or null (no such output, no user file, or
// ten streams alive). The output writes nothing until the stream is destroyed.
LogFileStream* open_log_file_stream();
} // namespace Log
