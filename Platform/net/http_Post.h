#pragma once
// A small HTTP/1.1 client for one POST: the request head is written by us, byte for byte, then the body;
// the status line of the reply decides. Every step has its own time limit, so a silent server cannot
// hold the caller.
#include <cstddef>
#include <cstdint>

namespace http {

struct Post {
  const char* host = nullptr; // name or dotted address
  uint16_t port = 80;
  const char* path = "/";
  const char* agent = "";
  const char* accept = "";
  const char* content_type = "";
  const void* body = nullptr;
  size_t body_size = 0;
  int connect_timeout_ms = 5000;
  int send_timeout_ms = 10000;
  int reply_timeout_ms = 10000;
};

// Where a post stopped; Done when a status line came back (whatever its code).
enum class PostStage { Done, Lookup, Connect, Send, Reply };

struct PostResult {
  PostStage stage = PostStage::Lookup;
  int status = 0;   // the reply's code, 0 without one
  int error = 0;    // the system's code of the failed step, 0 for a time-out or a bad reply
  bool timed_out = false;
};

// The request line and headers ending in the blank line: Host (with ":port" unless 80), User-Agent,
// Accept, Content-Type, Content-Length. Its length, or 0 when it does not fit the buffer.
size_t format_request_head(const Post& post, char* buffer, size_t size);

PostResult post(const Post& post);

inline bool is_success(int status) { return status >= 200 && status <= 299; }

} // namespace http
