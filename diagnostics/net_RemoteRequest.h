#pragma once
// Process-wide registries of named request handlers, one for HTTP requests and one for JSON requests.
// Names are keyed by their hash after cutting them to 507 characters and lower-casing A to Z, so names
// that differ only in those ways are one entry. Nothing here serves requests.
#include <cstdint>

#include "Core/core_HashTab.h"

class SimpleConfig;
class OutMemStream;

class RemoteRequest {
public:
  static constexpr uint32_t MaxNameLength = 507;

  // Called with the request's named parameters; writes its answer as text into the stream.
  using Handler = void (*)(const SimpleConfig& params, OutMemStream& out);
  using Table = HashTab<Handler>;

  // Enter or replace the handler under the name's key, then note it on the channel "RemoteRequest".
  static void add_http_handler(const char* name, Handler handler);
  static void add_json_handler(const char* name, Handler handler);

  static uint32_t key_of(const char* name);
  // The registries themselves, for a serving side.
  static const Table& http_handlers();
  static const Table& json_handlers();
};
