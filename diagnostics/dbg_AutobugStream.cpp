/*
 * Carries bug report bytes to a server over TCP. AutobugStream::open tries the registered hosts in
 * order on one process-wide socket and returns a stream whose buffer sends a chunk when it fills
 * or is flushed, then waits for the acknowledgments that chunk is owed. EncodedStream sits on top
 * of such a stream and turns binary data into letters. Because the socket is shared, one report
 * stream must be destroyed before the next is opened. A failure is remembered in the buffer, and
 * later writes are then refused.
 */
#include "diagnostics/dbg_AutobugStream.h"

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <new>

#include "Core/core_Array.h"
#include "Core/core_Format.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/mem_BlockPool.h"
#include "Core/mt_ScopedLock.h"
#include "Core/mt_SpinLock.h"
#include "Platform/net/sock_Socket.h"
#include "diagnostics/net_Socket.h"

namespace {

// Report objects come from fixed pools of ten blocks: they are made while the process may be failing.
template <size_t BlockSize>
class ReportBlockHolder {
public:
  static constexpr uint32_t BlockCount = 10;

  // Double-checked creation: the acquire load pairs with the release store, so a thread that sees
  // the pointer also sees the finished init. The pool lives in static storage and is never
  // destroyed.
  static BlockPool* pool()
  {
    if (BlockPool* p = _pool.load(std::memory_order_acquire)) return p;
    ScopedLock<SpinLock> hold(_lock);
    if (!_pool.load(std::memory_order_relaxed)) {
      BlockPool* p = new (_storage) BlockPool;
      p->init(uint32_t(BlockSize), BlockCount);
      _pool.store(p, std::memory_order_release);
    }
    return _pool.load(std::memory_order_relaxed);
  }
  // Reads the pointer directly instead of calling pool(), so freeing never creates a pool. A null
  // block is ignored.
  static void free(void* block)
  {
    BlockPool* p = _pool.load(std::memory_order_acquire);
    TASSERT_MSG(p, "FixedBlockStaticHolder::_Pool");
    if (p && block) p->free(block);
  }

private:
  static inline std::atomic<BlockPool*> _pool{nullptr};
  static inline SpinLock _lock;
  alignas(BlockPool) static inline unsigned char _storage[sizeof(BlockPool)];
};

using StreamBlocks = ReportBlockHolder<sizeof(AutobugStream)>;
using EncodedBlocks = ReportBlockHolder<sizeof(EncodedStream)>;

struct ReportServers {
  // Copies of the names (on StrMem), in the order of registration.
  Array<char*> names{&mem::tmp_mem()};
  BugReportLimits limits;
};

// Allocated once and never deleted, so the list stays usable while static objects are being
// destroyed.
ReportServers& report_servers()
{
  static ReportServers* s = new ReportServers();
  return *s;
}

StreamSocket& report_socket()
{
  static StreamSocket* s = new StreamSocket();
  return *s;
}

// Rounds up to whole milliseconds, so 0 means the deadline has been reached: 1 us left gives 1,
// 1500 us gives 2.
int report_ms_left(int64_t deadline_us)
{
  int64_t left = deadline_us - sock::monotonic_us();
  return left <= 0 ? 0 : int((left + 999) / 1000);
}

} // namespace

SocketStreamBuf::SocketStreamBuf(StreamSocket* socket, int64_t deadline_us, int io_ms)
  : _socket(socket), _deadline_us(deadline_us), _io_ms(io_ms)
{
  // The last byte is taken only by overflow, so a full buffer goes out as exactly 1024 bytes.
  set_put_area(_buffer, _buffer + BufferSize - 1);
}

SocketStreamBuf::~SocketStreamBuf() {}

int SocketStreamBuf::device_write(const char* data, uint32_t count)
{
  if (_failed) return -1;
  if (report_ms_left(_deadline_us) == 0) {
    Log::print("Bug report ran out of time; the rest is dropped.\n");
    _failed = true;
    return -1;
  }
  SocketImpl* s = _socket->impl();
  int sent = _socket->send_bytes(data, int(count));
  uint32_t zeros = 0;
  // Counted per chunk, because a chunk may hold several document ends, or none when a document
  // spans chunks.
  for (uint32_t i = 0; i < count; ++i) zeros += data[i] == 0;
  if (sent != int(count)) _failed = true;
  for (uint32_t i = 0; i < zeros; ++i) {
    // The receive time-out is the socket's; the report's deadline cuts it shorter when it comes first.
    int left = report_ms_left(_deadline_us);
    // With 2000 ms left and a 5000 ms time-out the wait is 2000 ms.
    if (left > _io_ms) left = _io_ms;
    bool ready = left > 0 && s->poll(Timespan(int64_t(left) * 1000), SocketImpl::SelectRead);
    char ack = 0;
    if (!ready || _socket->receive_bytes(&ack, 1) != 1) {
      Log::print("We couldn't read an acknowledgment byte. The bug may be incomplete on the server.\n");
      _failed = true;
      break;
    }
  }
  // A missing acknowledgment doesn't change this result; it shows only in _failed.
  return sent;
}

// A byte of -1 means flush without adding anything, and success then returns 0 so that it can't be
// mistaken for the error value.
int SocketStreamBuf::overflow(int byte)
{
  if (_failed) return -1;
  char* end = _put_next;
  // Always fits: the put area ends at 1023 bytes, which leaves the last slot of the buffer for
  // this one.
  if (byte != -1) *end++ = char(byte);
  uint32_t pending = uint32_t(end - _buffer);
  if (pending) {
    int sent = device_write(_buffer, pending);
    if (sent != int(pending)) return -1;
  }
  set_put_area(_buffer, _buffer + BufferSize - 1);
  return byte == -1 ? 0 : byte;
}

int SocketStreamBuf::sync()
{
  // Returns 0 even after an earlier failure, which is why finish also asks failed().
  if (_put_next == _buffer) return 0;
  return overflow(-1) == -1 ? -1 : 0;
}

void AutobugStream::add_server(const char* host)
{
  if (!host || !*host) return;
  size_t len = std::strlen(host) + 1;
  char* copy = static_cast<char*>(mem::str_mem().alloc(len));
  if (!copy) return;
  std::memcpy(copy, host, len);
  report_servers().names.add(1, &copy);
}

uint32_t AutobugStream::server_count() { return report_servers().names.count(); }
void AutobugStream::clear_servers()
{
  // The array holds bare pointers, so each copy goes back to StrMem before the array is emptied.
  for (char* name : report_servers().names) mem::str_mem().free(name);
  report_servers().names.clear();
}
void AutobugStream::set_limits(const BugReportLimits& limits) { report_servers().limits = limits; }
BugReportLimits AutobugStream::limits() { return report_servers().limits; }

AutobugStream* AutobugStream::open()
{
  ReportServers& servers = report_servers();
  StreamSocket& socket = report_socket();
  const BugReportLimits& l = servers.limits;
  for (const char* name : servers.names) {
    sockaddr_in addr;
    if (!lookup_host(name, SOCK_STREAM, &addr)) continue;
    addr.sin_family = AF_INET;
    addr.sin_port = htons(l.port);
    SocketImpl* s = socket.impl();
    SocketAddress target(reinterpret_cast<const sockaddr*>(&addr), int(sizeof addr));
    // Taken afresh for each host before connecting, so connect time counts against the report but
    // a dead host doesn't shorten the next one's time.
    int64_t deadline = sock::monotonic_us() + int64_t(l.report_ms) * 1000;
    if (!s->connect(target, Timespan(int64_t(l.connect_ms) * 1000))) {
      s->close();
      continue;
    }
    s->set_send_timeout(Timespan(int64_t(l.io_ms) * 1000));
    s->set_receive_timeout(Timespan(int64_t(l.io_ms) * 1000));
    AutobugStream* stream = new AutobugStream(&socket, deadline, l.io_ms);
    // The class's operator new is noexcept, so an exhausted pool gives null here and the
    // constructor is skipped.
    if (!stream) {
      s->close();
      continue;
    }
    return stream;
  }
  return nullptr;
}

io::OutStream* AutobugStream::encoded(io::OutStream* inner)
{
  if (!inner) return nullptr;
  return new EncodedStream(inner);
}

// The bases receive the address of _buf before it is constructed; they may keep the pointer but
// must not use it yet.
AutobugStream::AutobugStream(StreamSocket* socket, int64_t deadline_us, int io_ms)
  : io::StreamBase(&_buf), BasicStream(&_buf), _buf(socket, deadline_us, io_ms)
{
}

bool AutobugStream::finish() { return _buf.sync() == 0 && !_buf.failed(); }

AutobugStream::~AutobugStream()
{
  // Must come before the shutdown: it sends the last partial buffer and waits for its
  // acknowledgments.
  _buf.sync();
  StreamSocket& socket = report_socket();
  socket.shutdown();
  socket.impl()->close();
}

void* AutobugStream::operator new(size_t size) noexcept
{
  TASSERT(size <= sizeof(AutobugStream));
  return StreamBlocks::pool()->alloc();
}

void AutobugStream::operator delete(void* p) { StreamBlocks::free(p); }

// Low half first: 0x4B becomes 'l' (11) then 'e' (4). The output stays within 'a' to 'p', so zeros
// in the data can't end a document early. The result counts source bytes, not letters.
uint32_t EncodedStream::write(const void* data, uint32_t count)
{
  const uint8_t* src = static_cast<const uint8_t*>(data);
  char letters[1024];
  uint32_t used = 0;
  for (uint32_t i = 0; i < count; ++i) {
    letters[used++] = char('a' + (src[i] & 15));
    letters[used++] = char('a' + (src[i] >> 4));
    // The buffer size is even and letters come in pairs, so this is hit exactly and no pair is
    // split.
    if (used == sizeof letters) {
      _inner->write(letters, used);
      used = 0;
    }
  }
  if (used) _inner->write(letters, used);
  return count;
}

// Formatted text goes to the inner stream unencoded, cut to 1023 characters; only write produces
// letters.
uint32_t EncodedStream::printf(const char* fmt, ...)
{
  char text[1024];
  va_list args;
  va_start(args, fmt);
  int n = format_string_v(text, sizeof text, fmt, args);
  va_end(args);
  if (n <= 0) return 0;
  return _inner->write(text, uint32_t(n) < sizeof text ? uint32_t(n) : uint32_t(sizeof text - 1));
}

void* EncodedStream::operator new(size_t size) noexcept
{
  TASSERT(size <= sizeof(EncodedStream));
  return EncodedBlocks::pool()->alloc();
}

void EncodedStream::operator delete(void* p) { EncodedBlocks::free(p); }
