/*
 * Keeps the shell's own heap copies of its two folder texts, records why a run was refused, and
 * carries out the start-up sequence that stores and logs the command-line values.
 */
#include "Core/core_AppShell.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Core/dbg_Log.h"

namespace {

void replace_text(char*& slot, const char* text)
{
  std::free(slot);
  // Nulled at once, so a null text or a failed allocation leaves a null slot, which the getters
  // report as "".
  slot = nullptr;
  if (!text) return;
  size_t n = std::strlen(text);
  slot = static_cast<char*>(std::malloc(n + 1));
  if (slot) std::memcpy(slot, text, n + 1);
}

} // namespace

AppShell::~AppShell()
{
  std::free(_location);
  std::free(_working_folder);
}

void AppShell::refuse(const char* file, const char* what)
{
  // The first reason stands: later ones are what the first broke.
  if (_refusal[0]) return;
  // The quotes are written even for a null file, so the first character is non-zero afterwards and
  // marks the refusal as made.
  std::snprintf(_refusal, sizeof _refusal, "\"%s\" %s", file ? file : "", what ? what : "");
  Log::error("App", "%s\n", _refusal);
}

void AppShell::set_location(const char* text) { replace_text(_location, text); }

void AppShell::set_working_folder(const char* text) { replace_text(_working_folder, text); }

void AppShell::read_startup_values(const char* text)
{
  if (text) _startup_values.parse(text);
}

void AppShell::start_up(const char* location, const char* startup_script, const char* working_folder)
{
  set_location(location);
  read_startup_values(startup_script);
  set_working_folder(working_folder);
  Log::note("main", "app location : \"%s\"\n", this->location());
  Log::note("main", "app working-dir : \"%s\"\n", this->working_folder());
}
