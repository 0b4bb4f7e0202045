/*
 * Runs typed text on the current script host, either as it is or after an alias has been turned
 * into a function call. exec and run_alias both end in run(), which logs an error when no host is
 * set. Aliases are owned copies on the temporary allocator; run_alias splits the line, compares
 * its first word with the aliases, builds the call in a fixed buffer and hands it over only if it
 * fits.
 */
#include "Core/core_Console.h"

#include <cstring>
#include <utility>

#include "Core/core_Format.h"
#include "Core/core_ScriptHost.h"
#include "Core/core_StringUtil.h"
#include "Core/dbg_Log.h"

namespace {

constexpr const char* ConsoleChannel = "Console";
constexpr uint32_t ExecFlags = 1; // report compile errors
constexpr size_t CallSize = 128;

ScriptHost* g_host = nullptr;

char* copy_text(const char* text)
{
  if (!text) text = "";
  size_t n = std::strlen(text);
  char* c = static_cast<char*>(mem::tmp_mem().alloc(n + 1));
  if (c) std::memcpy(c, text, n + 1);
  return c;
}

void run(const char* text)
{
  if (g_host) g_host->exec_expression(text, Console::ChunkName, ExecFlags);
  else Log::error(ConsoleChannel, "no script environment running, ignoring \"%s\"\n", text);
}

} // namespace

// Returns the host that was set before, so a caller can put it back.
ScriptHost* set_script_host(ScriptHost* host)
{
  return std::exchange(g_host, host);
}

ScriptHost* script_host() { return g_host; }

Console::Console() = default;

Console::~Console() { clear_aliases(); }

bool Console::on_uninitialize()
{
  clear_aliases();
  return true;
}

bool Console::exec(const char* text)
{
  run(text ? text : "");
  return true;
}

void Console::add_alias(const char* function, const char* name, const char* group)
{
  // copy_text accepts null, so a null pointer in the record means that memory ran out; whatever
  // was copied is then freed again.
  Alias a{copy_text(function), copy_text(name), copy_text(group)};
  if (!a.function || !a.name || !a.group || _aliases.add(1, &a, 8) == ArrayFailed) {
    mem::tmp_mem().free(a.function);
    mem::tmp_mem().free(a.name);
    mem::tmp_mem().free(a.group);
  }
}

void Console::clear_aliases()
{
  for (Alias& a : _aliases) {
    mem::tmp_mem().free(a.function);
    mem::tmp_mem().free(a.name);
    mem::tmp_mem().free(a.group);
  }
  _aliases.clear();
}

bool Console::run_alias(const char* line)
{
  if (!line) return false;
  char* work = copy_text(line);
  if (!work) return false;
  Array<char*> words(&mem::tmp_mem());
  bool ok = StringUtil::split_args(work, &words, true) && words.count() > 0;
  if (!ok) {
    mem::tmp_mem().free(work);
    return false;
  }

  const Alias* hit = nullptr;
  for (const Alias& a : _aliases) {
    char word[64];
    if (a.group[0]) format_string(word, sizeof word, "%s.%s", a.group, a.name);
    else format_string(word, sizeof word, "%s", a.name);
    // With a group the whole "group.name" has to match, case included; of two aliases with the
    // same word the one added first wins.
    if (std::strcmp(word, words[0]) == 0) {
      hit = &a;
      break;
    }
  }
  if (!hit) {
    Log::warning(ConsoleChannel, "no command for alias \"%s\" found\n", words[0]);
    mem::tmp_mem().free(work);
    return false;
  }

  // The call is built whole or not at all: a cut call would run a different expression.
  char call[CallSize];
  size_t used = 0;
  bool fits = true;
  auto put = [&](const char* s) {
    size_t len = std::strlen(s);
    // The extra byte is the terminator, so a call has at most 127 characters. Function game.spawn
    // with the words 1 and 2 becomes game.spawn( 1, 2).
    if (used + len + 1 > sizeof call) {
      fits = false;
      return;
    }
    std::memcpy(call + used, s, len);
    used += len;
    call[used] = 0;
  };
  put(hit->function);
  put("( ");
  for (uint32_t i = 1; i < words.count(); ++i) {
    put(words[i]);
    if (i + 1 < words.count()) put(", ");
  }
  put(")");
  if (!fits) {
    Log::warning(ConsoleChannel, "command \"%s\" too long, ignoring it\n", words[0]);
    mem::tmp_mem().free(work);
    return false;
  }
  mem::tmp_mem().free(work);
  run(call);
  return true;
}
