/*
 * Keeps one configuration read from a text file in the program's folder and refreshes it while the
 * program runs. Both public calls go through pad(), which builds the path and loads the file on
 * first use. check_reload then compares write times at intervals.
 */
#include "Core/core_ScratchPad.h"

#include <new>

#include "Core/core_Core.h"
#include "Core/core_DateTime.h"
#include "Core/core_Format.h"
#include "Core/core_Path.h"
#include "Core/dbg_Log.h"
#include "Platform/os/os_FileRead.h"
#include "Platform/os/os_FileTime.h"

namespace {

struct Pad {
  SimpleConfig config;
  char path[251] = {};
  // Stays at the creation time when there is no file, so one written later counts as newer and
  // gets loaded.
  DateTime version = DateTime::now();
  float countdown = ScratchPad::ReloadInterval;
};

Pad* g_pad = nullptr;

void build_path(char* out, size_t size)
{
  Array<char> dir(&mem::tmp_mem()), name(&mem::tmp_mem());
  StringUtil::split_path(Core::instance().exe_path(), &dir, &name);
  const char* folder = dir.count() ? dir.begin() : "";
  if (folder[0]) format_string(out, size, "%s/%s", folder, ScratchPad::FileName);
  else format_string(out, size, "%s", ScratchPad::FileName);
}

bool file_time(const char* path, DateTime* out)
{
  int64_t us = 0;
  if (!os::file_write_time(path, &us)) return false;
  *out = DateTime(us);
  return true;
}

// Reads at most MaxFileBytes and parses them; false when the file does not open.
bool load(Pad& pad)
{
  int f = os::file_open_read(pad.path);
  if (f < 0) return false;
  char text[ScratchPad::MaxFileBytes + 1];
  size_t n = 0;
  while (n < ScratchPad::MaxFileBytes) {
    int64_t got = os::file_read(f, text + n, ScratchPad::MaxFileBytes - n);
    // An error ends the reading just as the end of the file does; what arrived before it is still
    // parsed.
    if (got <= 0) break;
    n += size_t(got);
  }
  os::file_close(f);
  text[n] = 0;
  pad.config.parse(text);
  return true;
}

Pad& pad()
{
  if (!g_pad) {
    // Lives until the process ends; values are read while modules shut down.
    alignas(Pad) static unsigned char storage[sizeof(Pad)];
    g_pad = new (storage) Pad;
    build_path(g_pad->path, sizeof g_pad->path);
    file_time(g_pad->path, &g_pad->version);
    g_pad->countdown = ScratchPad::ReloadInterval;
    if (load(*g_pad)) Log::trace("SimpleConfig", "scratchpas loaded from \"%s\"\n", g_pad->path);
    else Log::trace("SimpleConfig", "file \"%s\" not exists, scratchpad not loaded\n", g_pad->path);
  }
  return *g_pad;
}

} // namespace

SimpleConfig& ScratchPad::instance() { return pad().config; }

void ScratchPad::check_reload(float elapsed_seconds)
{
  Pad& p = pad();
  p.countdown -= elapsed_seconds;
  // Steps of 0.4 s leave 0.6, 0.2 and -0.2, so the third call looks at the file.
  if (p.countdown >= 0.0f) return;
  build_path(p.path, sizeof p.path);
  DateTime t;
  // The version moves on only after a successful load, so a changed file that fails to open is
  // tried again at the next check.
  if (file_time(p.path, &t) && t > p.version && load(p)) {
    Log::trace("ScratchPad", "re-loaded from \"%s\"\n", p.path);
    p.version = t;
  }
  p.countdown = ReloadInterval;
}
