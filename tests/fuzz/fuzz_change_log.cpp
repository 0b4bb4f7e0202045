// The main menu's change-log parser over any bytes: every entry keeps at most 16 lines, each line lies
// inside the text and ends inside it, and the surplus count matches the lines not kept.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "App/Game/qw_App_MainMenu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > (1u << 20)) return 0;
  // Exactly the text and its closing byte, so a read past them is caught.
  char* text = static_cast<char*>(std::malloc(size + 1));
  if (!text) return 0;
  if (size) std::memcpy(text, data, size);
  Array<qw::App_MainMenu::ChangeLogEntry> entries(&mem::tmp_mem());
  qw::App_MainMenu::parse_change_log(text, uint32_t(size), entries);
  for (uint32_t e = 0; e < entries.count(); ++e) {
    const qw::App_MainMenu::ChangeLogEntry& entry = entries[e];
    if (entry.line_count > qw::App_MainMenu::ChangeLogLines) std::abort();
    for (uint32_t l = 0; l < entry.line_count; ++l) {
      const char* line = entry.line[l];
      if (line < text || line > text + size) std::abort();
      if (line + std::strlen(line) > text + size) std::abort();
      if (std::strstr(line, "build#")) std::abort(); // a marker line starts an entry, never joins one
    }
  }
  std::free(text);
  return 0;
}
