/*
 * Serves the enabled file output's user log as a memory stream over a mapped view, with the stream
 * objects in a pool built on first use. Constructing a stream disables the output, then the file
 * is flushed and mapped; destroying it unmaps the view and enables the output again.
 */
#include "Core/dbg_LogFileStream.h"

#include <atomic>
#include <cstdio>
#include <new>

#include "Core/dbg_Assert.h"
#include "Core/dbg_FileLogOutput.h"
#include "Core/dbg_Log.h"
#include "Core/mem_BlockPool.h"
#include "Core/mt_ScopedLock.h"
#include "Core/mt_SpinLock.h"

namespace {
SpinLock g_pool_lock;
std::atomic<BlockPool*> g_pool{nullptr};

// The pool is made by placement new in static storage, so its destructor has to be called by hand.
struct PoolRelease {
  ~PoolRelease()
  {
    if (BlockPool* p = g_pool.exchange(nullptr)) {
      p->release();
      p->~BlockPool();
    }
  }
};
alignas(BlockPool) unsigned char g_pool_storage[sizeof(BlockPool)];
} // namespace

BlockPool* FixedBlockStaticHolder::pool()
{
  if (BlockPool* p = g_pool.load(std::memory_order_acquire)) return p;
  ScopedLock<SpinLock> hold(g_pool_lock);
  // Tested again under the lock, since another thread may have built the pool after the first
  // load.
  if (!g_pool.load(std::memory_order_relaxed)) {
    static PoolRelease release;
    BlockPool* p = new (g_pool_storage) BlockPool;
    bool ok = p->init(uint32_t(sizeof(LogFileStream)), BlockCount);
    TASSERT_MSG(ok, "FixedBlockStaticHolder::_Pool");
    g_pool.store(p, std::memory_order_release);
  }
  return g_pool.load(std::memory_order_relaxed);
}

// Because this is noexcept, a null result makes the new expression skip the constructor, so the
// output stays enabled.
void* LogFileStream::operator new(size_t size) noexcept
{
  TASSERT(size <= sizeof(LogFileStream));
  return FixedBlockStaticHolder::pool()->alloc();
}

void LogFileStream::operator delete(void* block)
{
  if (block) FixedBlockStaticHolder::pool()->free(block);
}

LogFileStream::LogFileStream(FileLogOutput* output) : InMemStream(nullptr, 0), _output(output)
{
  _output->set_enabled(false);
}

LogFileStream::~LogFileStream()
{
  os::unmap_file(&_view);
  _output->set_enabled(true);
}

LogFileStream* open_log_file_stream_impl()
{
  LogOutput* outputs[Log::MaxOutputs] = {};
  uint32_t count = 0;
  Log::get_outputs(outputs, &count);
  FileLogOutput* file = nullptr;
  for (uint32_t i = 0; i < count && !file; ++i)
    if (outputs[i] && outputs[i]->class_hash() == FileLogOutput::class_hash_value())
      file = static_cast<FileLogOutput*>(outputs[i]);
  // A living stream has its output disabled, so this test also refuses a second stream over it.
  if (!file || !file->is_enabled() || !file->user_file() || !file->user_file_path()[0]) return nullptr;

  LogFileStream* s = new LogFileStream(file);
  if (!s) return nullptr;
  // Everything written so far must be in the file before it is mapped.
  std::fflush(file->user_file());
  // When mapping fails or the size does not fit 32 bits, the caller still gets a stream, but an
  // empty one.
  os::MapStep failed;
  if (os::map_file(file->user_file_path(), &s->_view, &failed) && s->_view.size <= UINT32_MAX)
    s->set(s->_view.data, uint32_t(s->_view.size));
  return s;
}

namespace Log {
LogFileStream* open_log_file_stream() { return open_log_file_stream_impl(); }
} // namespace Log
