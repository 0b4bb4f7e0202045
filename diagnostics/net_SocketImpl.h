#pragma once
// One stream socket handle and every operation on it. Failures are reported by kind (see net_NetError.h)
// and come back as false, a negative count or no object.
#include <cstdint>

#include "Core/core_RefCounted.h"
#include "Core/core_Rtti.h"
#include "Core/core_Timespan.h"
#include "diagnostics/net_NetError.h"
#include "diagnostics/net_SocketAddress.h"

class SocketImpl : public RefCounted, public NetErrorReporter {
public:
  static constexpr int InvalidSocket = -1;
  // Modes of poll, as bits.
  enum : int { SelectRead = 1, SelectWrite = 2, SelectError = 4 };

  static const Rtti& class_rtti();

  SocketImpl();
  // Adopts an open handle.
  explicit SocketImpl(int sockfd);

  virtual const Rtti* rtti() const { return &class_rtti(); }

  virtual SocketImpl* accept(SocketAddress* client);
  virtual bool connect(const SocketAddress& address, Timespan timeout);
  virtual bool connect(const sockaddr* addr, int length);
  virtual bool connect(const SocketAddress& address);
  virtual bool connect_nb(const SocketAddress& address);
  virtual bool bind(const SocketAddress& address, bool reuse_address);
  virtual bool listen(int backlog);
  virtual void close();
  virtual bool shutdown_receive();
  virtual bool shutdown_send();
  virtual bool shutdown();
  virtual int send_bytes(const void* data, int length, int flags);
  virtual int receive_bytes(void* buffer, int length, int flags);
  virtual int send_to(const void* data, int length, const SocketAddress& address, int flags);
  virtual int receive_from(void* buffer, int length, SocketAddress* sender, int flags);
  virtual bool send_urgent(uint8_t byte);
  virtual int available();
  virtual bool poll(Timespan timeout, int mode);
  virtual bool set_send_buffer_size(int size);
  virtual int get_send_buffer_size();
  virtual bool set_receive_buffer_size(int size);
  virtual int get_receive_buffer_size();
  // Whole milliseconds; a time-out below one millisecond means none.
  virtual bool set_send_timeout(Timespan timeout);
  virtual Timespan get_send_timeout();
  virtual bool set_receive_timeout(Timespan timeout);
  virtual Timespan get_receive_timeout();
  virtual SocketAddress address();
  virtual SocketAddress peer_address();
  virtual bool set_option(int level, int option, const void* value, int length);
  virtual bool get_option(int level, int option, void* value, int* length);
  // A failed change is reported and the recorded mode stays what it was.
  virtual void set_blocking(bool on);
  virtual bool get_blocking() const { return _blocking; }
  virtual void init(int family);

  int sockfd() const { return _sockfd; }

protected:
  ~SocketImpl() override;

  bool set_timeout_option(int option, Timespan timeout);
  Timespan get_timeout_option(int option);
  bool connect_blocking(const sockaddr* addr, int length, const char* address_text);

  int _sockfd = InvalidSocket;
  bool _blocking = true;
};

// The TCP socket: its send keeps going until the whole buffer is gone.
class StreamSocketImpl : public SocketImpl {
public:
  static const Rtti& class_rtti();

  StreamSocketImpl() = default;
  explicit StreamSocketImpl(int sockfd) : SocketImpl(sockfd) {}

  const Rtti* rtti() const override { return &class_rtti(); }
  int send_bytes(const void* data, int length, int flags) override;

protected:
  ~StreamSocketImpl() override;
};
