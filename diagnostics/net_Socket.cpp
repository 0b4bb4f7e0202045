/*
 * StreamSocket hands its new implementation to Socket, whose destructor releases that one
 * reference.
 */
#include "diagnostics/net_Socket.h"

#include "Core/dbg_Assert.h"

Socket::Socket(SocketImpl* impl) : _impl(impl) { TASSERT(_impl); }

Socket::~Socket()
{
  if (_impl) _impl->release();
}

StreamSocket::StreamSocket() : Socket(new StreamSocketImpl()) {}

StreamSocket::~StreamSocket() {}
