#pragma once
// The transport of bug reports: a TCP connection to the first report server that answers, written
// through a 1024-byte buffer. Every zero byte sent ends a document and is answered by one byte, read
// after the send that carried it. Each step runs under a time limit, and a report past its deadline
// or after a failed send stops instead of retrying.
#include <cstdint>

#include "Core/io_BasicStream.h"

class StreamSocket;

struct BugReportLimits {
  uint16_t port = 31430;
  int connect_ms = 3000;
  int io_ms = 5000;      // send and acknowledgment time-out of the socket
  int report_ms = 15000; // the whole report, from connect to the last acknowledgment
};

// The stream buffer inside a report stream: writes only.
class SocketStreamBuf : public io::StreamBuffer {
public:
  static constexpr uint32_t BufferSize = 1024;

  SocketStreamBuf(StreamSocket* socket, int64_t deadline_us, int io_ms);
  ~SocketStreamBuf() override;

  int overflow(int byte) override;
  // Sends what is pending and reads its acknowledgments; 0 on success or with nothing pending.
  int sync();
  bool failed() const { return _failed; }

private:
  int device_write(const char* data, uint32_t count);

  char _buffer[BufferSize];
  StreamSocket* _socket;
  int64_t _deadline_us;
  int _io_ms;
  bool _failed = false;
};

class AutobugStream : public BasicStream {
public:
  // Appends a copy of the host name; null or empty is ignored.
  static void add_server(const char* host);
  static uint32_t server_count();
  // Forgets every server (for tests and a change of settings).
  static void clear_servers();
  static void set_limits(const BugReportLimits& limits);
  static BugReportLimits limits();

  // A connected stream to the first server that answers, or null. Destroying it flushes, reads the
  // outstanding acknowledgments and closes the connection.
  static AutobugStream* open();
  // A letter-encoding stream over the given one, or null when none is free.
  static io::OutStream* encoded(io::OutStream* inner);

  ~AutobugStream() override;

  // Sends what is pending and reads its acknowledgments; true when everything so far was delivered.
  bool finish();

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p);

private:
  AutobugStream(StreamSocket* socket, int64_t deadline_us, int io_ms);

  SocketStreamBuf _buf;
};

// Sends every byte as two letters 'a' + low half, 'a' + high half; everything else passes unchanged.
class EncodedStream : public io::OutStream {
public:
  explicit EncodedStream(io::OutStream* inner) : _inner(inner) {}

  uint32_t size() const override { return _inner->size(); }
  uint32_t tell() const override { return _inner->tell(); }
  bool eof() const override { return _inner->eof(); }
  void seek(uint32_t pos) override { _inner->seek(pos); }
  void skip(uint32_t count) override { _inner->skip(count); }
  void back(uint32_t count) override { _inner->back(count); }
  uint32_t write_uint8(uint8_t v) override { return _inner->write_uint8(v); }
  uint32_t write_uint16(uint16_t v) override { return _inner->write_uint16(v); }
  uint32_t write_uint32(uint32_t v) override { return _inner->write_uint32(v); }
  uint32_t write_uint16_be(uint16_t v) override { return _inner->write_uint16_be(v); }
  uint32_t write_uint32_be(uint32_t v) override { return _inner->write_uint32_be(v); }
  uint32_t write_uint64(uint64_t v) override { return _inner->write_uint64(v); }
  uint32_t write_uint64_be(uint64_t v) override { return _inner->write_uint64_be(v); }
  uint32_t write_float(float v) override { return _inner->write_float(v); }
  uint32_t write_float_be(float v) override { return _inner->write_float_be(v); }
  uint32_t write(const void* data, uint32_t count) override;
  uint32_t fill(uint32_t count, uint8_t byte) override { return _inner->fill(count, byte); }
  TARNIS_PRINTF(2, 3) uint32_t printf(const char* fmt, ...) override;

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p);

private:
  io::OutStream* _inner;
};
