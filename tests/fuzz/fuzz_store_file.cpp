// Any bytes as the local store's file: loaded, every kept name must fit its limit and every board's
// ranks must run 1..n; a valid store written out and read again must give the same text.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Core/dbg_Log.h"
#include "Core/io_MemStream.h"
#include "Services/store/store_LocalClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static bool once = [] {
    Log::set_verbosity(0);
    return true;
  }();
  (void)once;
  store::LocalSettings s;
  s.persona = "fuzz";
  store::LocalClient c(s);
  c.add_to_manifest("A_ONE");
  if (!c.load_bytes(data, size)) {
    if (c.board_count() != 0) std::abort();
    return 0;
  }
  store::LocalClient::RankedEntry entries[64];
  for (uint32_t b = 0; b < c.board_count(); ++b) {
    if (std::strlen(c.board_name(b)) > store::NameChars) std::abort();
    uint32_t n = c.ranked_entries(b, entries, 64);
    for (uint32_t i = 0; i < n && i < 64; ++i) {
      if (entries[i].rank != int32_t(i) + 1) std::abort();
      if (std::strlen(entries[i].name) > store::PersonaChars) std::abort();
      if (i && entries[i].score > entries[i - 1].score) std::abort();
    }
  }
  for (uint32_t i = 0; i < c.achievement_count(); ++i)
    if (std::strlen(c.achievement_name(i)) > store::NameChars) std::abort();
  OutMemStream once_out(mem::std_mem()), twice_out(mem::std_mem());
  c.write_text(once_out);
  store::LocalClient again(s);
  if (!again.load_bytes(once_out.data(), once_out.size())) std::abort();
  again.write_text(twice_out);
  if (once_out.size() != twice_out.size() || std::memcmp(once_out.data(), twice_out.data(), once_out.size()) != 0)
    std::abort();
  return 0;
}
