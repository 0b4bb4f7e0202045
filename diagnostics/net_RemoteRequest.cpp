/*
 * Keeps request handlers in two tables that map a name's hash to a function; registering and
 * looking up must both use key_of to meet at the same entry.
 */
#include "diagnostics/net_RemoteRequest.h"

#include "Core/core_Hash.h"
#include "Core/dbg_Log.h"

namespace {

// Built on first use, so the table exists for its first caller whatever the order of static
// initialization.
RemoteRequest::Table& remote_http_table()
{
  static RemoteRequest::Table table(&mem::tmp_mem());
  return table;
}

RemoteRequest::Table& remote_json_table()
{
  static RemoteRequest::Table table(&mem::tmp_mem());
  return table;
}

} // namespace

// A null name hashes like an empty one; the buffer's extra byte holds the zero after a full 507
// characters.
uint32_t RemoteRequest::key_of(const char* name)
{
  char buf[MaxNameLength + 1];
  uint32_t n = 0;
  if (name)
    for (; n < MaxNameLength && name[n]; ++n) {
      char c = name[n];
      buf[n] = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
    }
  buf[n] = 0;
  return calc_hash(buf);
}

void RemoteRequest::add_http_handler(const char* name, Handler handler)
{
  remote_http_table().insert(key_of(name), handler);
  Log::note("RemoteRequest", "registered \"%s\" HTTP-handler\n", name ? name : "");
}

void RemoteRequest::add_json_handler(const char* name, Handler handler)
{
  remote_json_table().insert(key_of(name), handler);
  Log::note("RemoteRequest", "registered \"%s\" JSON-handler\n", name ? name : "");
}

const RemoteRequest::Table& RemoteRequest::http_handlers() { return remote_http_table(); }
const RemoteRequest::Table& RemoteRequest::json_handlers() { return remote_json_table(); }
