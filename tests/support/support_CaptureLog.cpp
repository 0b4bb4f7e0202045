/*
 * Collects log lines in memory through one registered output, which hands each line to the
 * innermost live capture. The constructor registers and enables the output, opens a session if
 * needed and only then makes itself current; the destructor brings back the previous capture, the
 * verbosity and the session state. Captures must therefore be destroyed in the reverse order of
 * their construction.
 */
#include "tests/support/support_CaptureLog.h"

#include "Core/dbg_Log.h"
#include "Core/mem_Allocator.h"

namespace support {

namespace {
// The innermost live capture; written on the test's thread, read by the output under the log lock.
CaptureLog* g_current = nullptr;
} // namespace

class CaptureLogOutput : public LogOutput {
public:
  static LogOutput* create() { return mem::tmp_mem().make<CaptureLogOutput>(); }

  void print(const char* text) override { add(LogLevel::Print, nullptr, text); }
  void note(const char* channel, const char* text) override { add(LogLevel::Note, channel, text); }
  void warning(const char* channel, const char* text) override { add(LogLevel::Warning, channel, text); }
  void error(const char* channel, const char* text) override { add(LogLevel::Error, channel, text); }
  void fatal(const char* channel, const char* text) override { add(LogLevel::Fatal, channel, text); }

private:
  static void add(LogLevel level, const char* channel, const char* text)
  {
    // With no live capture the line is dropped, so the output can stay registered between
    // captures.
    if (!g_current) return;
    g_current->_lines.push_back({level, channel ? channel : "", text ? text : ""});
  }
};

uint32_t CaptureLog::class_hash()
{
  static const uint32_t h = log_output_class_hash("CaptureLogOutput");
  return h;
}

CaptureLog::CaptureLog(int verbosity)
{
  _saved_verbosity = Log::verbosity();
  Log::register_output_class(class_hash(), &CaptureLogOutput::create);

  LogOutput* outputs[Log::MaxOutputs];
  uint32_t n = 0;
  Log::get_outputs(outputs, &n);
  bool found = false;
  for (uint32_t i = 0; i < n; ++i)
    if (outputs[i]->class_hash() == class_hash()) found = true;
  // Added only when missing, so a nested or later capture reuses the output already in the list.
  if (!found) Log::add_output(class_hash());
  Log::enable_output(class_hash(), true);

  if (!Log::is_open()) {
    // The session's own opening lines belong to no test.
    Log::open();
    _opened_session = true;
  }
  if (verbosity >= 0) Log::set_verbosity(uint32_t(verbosity));
  _previous = g_current;
  g_current = this;
}

CaptureLog::~CaptureLog()
{
  // Unhooked first, so anything printed while the session closes no longer reaches this object.
  g_current = _previous;
  Log::set_verbosity(_saved_verbosity);
  if (_opened_session) Log::close();
}

bool CaptureLog::contains(const std::string& fragment) const { return count(fragment) > 0; }

bool CaptureLog::contains(LogLevel level, const std::string& channel, const std::string& fragment) const
{
  for (const CapturedLine& l : _lines)
    if (l.level == level && l.channel == channel && l.text.find(fragment) != std::string::npos) return true;
  return false;
}

size_t CaptureLog::count(const std::string& fragment) const
{
  size_t n = 0;
  for (const CapturedLine& l : _lines)
    if (l.text.find(fragment) != std::string::npos) ++n;
  return n;
}

size_t CaptureLog::count(LogLevel level) const
{
  size_t n = 0;
  for (const CapturedLine& l : _lines)
    if (l.level == level) ++n;
  return n;
}

// No separator goes between the texts, so a fragment may match across two lines here, though not
// in contains or count.
std::string CaptureLog::text() const
{
  std::string all;
  for (const CapturedLine& l : _lines) all += l.text;
  return all;
}

} // namespace support
