#include "diagnostics/dbg_AutoBugReport.h"

#include <atomic>
#include <cstring>

#include "Core/core_Format.h"
#include "Core/core_StringUtil.h"
#include "Core/core_SystemInfo.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/dbg_LogFileStream.h"
#include "Core/mem_Allocator.h"
#include "Core/mt_CriticalSection.h"
#include "Platform/debug/debug_Modules.h"
#include "diagnostics/dbg_AutobugStream.h"

namespace {

constexpr uint32_t ReportLineSize = 50000;
constexpr uint32_t MaxModules = 1024;
const char* const OmittedMarker = "\n\n<-- Some log contents omitted in bug report due to length limit -->\n\n";

// Zero-terminated text on StrMem; the used count includes the terminator.
class ReportText {
public:
  ReportText() : _chars(&mem::str_mem()) {}
  void clear() { _chars.clear(); }
  void append(const char* text, size_t n)
  {
    if (_chars.count()) _chars.resize(_chars.count() - 1);
    _chars.add(uint32_t(n), text);
    char zero = 0;
    _chars.add(1, &zero);
  }
  void append(const char* text) { append(text, std::strlen(text)); }
  const char* c_str() const { return _chars.count() ? _chars.begin() : ""; }
  size_t length() const { return _chars.count() ? _chars.count() - 1 : 0; }

private:
  Array<char> _chars;
};

struct ReportState {
  bool built = false;
  ReportText summary;
  ReportText info_head;
  ReportText info_tail;
  ReportText modules;
  char line[ReportLineSize];
};

ReportState& report_state()
{
  static ReportState* s = new ReportState();
  return *s;
}

CriticalSection& report_lock()
{
  static CriticalSection* cs = new CriticalSection();
  return *cs;
}

std::atomic<int32_t> g_report_depth{0};
std::atomic<uint32_t> g_silent_reports{0};
std::atomic<bool> g_report_filed{false};

void report_put(io::OutStream* s, const char* text) { s->write(text, uint32_t(std::strlen(text))); }

// name="escaped value"\n, formatted in the line buffer.
void report_attribute(io::OutStream* s, const char* name, const char* value)
{
  char* line = report_state().line;
  size_t name_len = std::strlen(name);
  if (name_len + 5 >= ReportLineSize) return;
  std::memcpy(line, name, name_len);
  line[name_len] = '=';
  line[name_len + 1] = '"';
  StringUtil::escape_xml_attribute(value ? value : "", ReportLineSize - name_len - 5, line + name_len + 2);
  size_t n = std::strlen(line);
  line[n] = '"';
  line[n + 1] = '\n';
  line[n + 2] = 0;
  if (n + 2) s->write(line, uint32_t(n + 2));
}

void report_attribute_u(io::OutStream* s, const char* name, uint64_t v)
{
  char num[32];
  format_string(num, sizeof num, "%llu", (unsigned long long)v);
  report_attribute(s, name, num);
}

// Appends what a stream writer writes into a text (the cached pieces are built with the same writer).
class ReportTextStream : public io::OutStream {
public:
  explicit ReportTextStream(ReportText* t) : _t(t) {}
  uint32_t size() const override { return uint32_t(_t->length()); }
  uint32_t tell() const override { return size(); }
  bool eof() const override { return false; }
  void seek(uint32_t) override {}
  void skip(uint32_t) override {}
  void back(uint32_t) override {}
  uint32_t write_uint8(uint8_t v) override { return write(&v, 1); }
  uint32_t write_uint16(uint16_t) override { return 0; }
  uint32_t write_uint32(uint32_t) override { return 0; }
  uint32_t write_uint16_be(uint16_t) override { return 0; }
  uint32_t write_uint32_be(uint32_t) override { return 0; }
  uint32_t write_uint64(uint64_t) override { return 0; }
  uint32_t write_uint64_be(uint64_t) override { return 0; }
  uint32_t write_float(float) override { return 0; }
  uint32_t write_float_be(float) override { return 0; }
  uint32_t write(const void* data, uint32_t count) override
  {
    _t->append(static_cast<const char*>(data), count);
    return count;
  }
  uint32_t fill(uint32_t, uint8_t) override { return 0; }
  uint32_t printf(const char*, ...) override { return 0; }

private:
  ReportText* _t;
};

void report_collect_modules(ReportState& st)
{
  st.modules.clear();
  osdbg::Module* mods = static_cast<osdbg::Module*>(mem::std_mem().alloc(sizeof(osdbg::Module) * MaxModules));
  int count = 0;
  if (mods) {
    for (uint32_t i = 0; i < MaxModules; ++i) new (&mods[i]) osdbg::Module();
    count = osdbg::list_modules(mods, int(MaxModules));
  }
  ReportTextStream out(&st.modules);
  report_put(&out, "<modules\n");
  report_attribute_u(&out, "numModules", uint32_t(count));
  report_put(&out, ">\n");
  for (int i = 0; i < count; ++i) {
    const osdbg::Module& m = mods[i];
    uint8_t g[16] = {};
    std::memcpy(g, m.build_id, m.build_id_size < 16 ? m.build_id_size : 16);
    char text[128];
    report_put(&out, "<module\n");
    report_attribute(&out, "platform", AutoBugReport::platform_name(AutoBugReport::PlatformLinux));
    report_attribute(&out, "name", m.name);
    report_attribute(&out, "pdbPath", m.path);
    report_attribute_u(&out, "baseAddress", m.base);
    report_attribute_u(&out, "size", m.size);
    report_attribute_u(&out, "timeStamp", 0);
    report_attribute_u(&out, "guid1", uint32_t(g[0] | g[1] << 8 | g[2] << 16 | uint32_t(g[3]) << 24));
    report_attribute_u(&out, "guid2", uint32_t(g[4] | g[5] << 8));
    report_attribute_u(&out, "guid3", uint32_t(g[6] | g[7] << 8));
    format_string(text, sizeof text, "%u, %u, %u, %u, %u, %u, %u, %u", g[8], g[9], g[10], g[11], g[12], g[13], g[14],
                  g[15]);
    report_attribute(&out, "guid4", text);
    report_attribute_u(&out, "age", 0);
    char hex[2 * sizeof m.build_id + 1] = {};
    for (uint32_t b = 0; b < m.build_id_size && b < sizeof m.build_id; ++b)
      format_string(hex + 2 * b, 3, "%02x", m.build_id[b]);
    report_attribute(&out, "buildID", hex);
    report_put(&out, "/>\n");
  }
  report_put(&out, "</modules>\n");
  if (mods) mem::std_mem().free(mods);
}

void report_build_program_info()
{
  ReportState& st = report_state();
  if (st.built) return;
  const char* code_version = BuildInfo::title_id();
  st.info_head.clear();
  ReportTextStream head(&st.info_head);
  report_put(&head, "<ProgramInfo\n");
  report_attribute(&head, "platform", "PC");
  report_attribute(&head, "os", BuildInfo::os_name());
  report_attribute(&head, "program", BuildInfo::program_path());
  report_attribute(&head, "commandLine", get_command_line());
  report_attribute(&head, "codeVersion", code_version);
  report_put(&head, "resourceVersion=\"");
  st.info_tail.clear();
  st.info_tail.append("\"\n");
  report_collect_modules(st);
  char summary[1019];
  format_string(summary, sizeof summary, "Program: %s\nPlatform: %s\nCode Version: %s", BuildInfo::program_path(), "PC",
                code_version);
  st.summary.clear();
  st.summary.append(summary);
  st.built = true;
}

void report_write_log(io::OutStream* s)
{
  LogFileStream* log = Log::open_log_file_stream();
  if (!log) return;
  uint32_t size = log->size();
  uint32_t budget = size <= AutoBugReport::LogWholeLimit ? size : AutoBugReport::LogPartSize;
  char* escaped = report_state().line;
  auto copy = [&](uint32_t due) {
    uint32_t done = 0;
    while (done < due) {
      char chunk[121] = {};
      uint32_t ask = due - done < 120 ? due - done : 120;
      uint32_t got = log->read(ask, chunk);
      if (got == 0) break;
      done += got;
      StringUtil::escape_xml(chunk, ReportLineSize, escaped);
      report_put(s, escaped);
    }
    return done;
  };
  log->seek(0);
  uint32_t read = copy(budget);
  if (read == budget && size > budget) {
    // Escaped, so the document stays well-formed XML; a reader sees the marker's own text.
    StringUtil::escape_xml(OmittedMarker, ReportLineSize, escaped);
    report_put(s, escaped);
    log->seek(size - budget);
    copy(budget);
  }
  delete log;
}

void report_write_callstack(io::OutStream* s, const char* comment, const uintptr_t* addresses, uint32_t count)
{
  ReportState& st = report_state();
  report_put(s, "<Callstack>\n");
  report_put(s, st.modules.c_str());
  report_put(s, "<comment\n");
  report_attribute(s, "str", comment);
  report_put(s, "/>\n<callstack\n");
  report_attribute_u(s, "callstack_size", count);
  report_put(s, "callstack_data=\"");
  char num[32];
  for (uint32_t i = 0; i < count; ++i) {
    format_string(num, sizeof num, i ? ", %llu" : "%llu", (unsigned long long)addresses[i]);
    report_put(s, num);
  }
  report_put(s, "\"/>\n");
  report_put(s, "</Callstack>\n");
  report_put(s, "<ResolvedCallstack>\n<callstack>");
  io::OutStream* enc = AutobugStream::encoded(s);
  if (enc) {
    DebugManager::write_addresses(enc, addresses, count);
    delete enc;
  }
  report_put(s, "</callstack>\n</ResolvedCallstack>\n");
}

struct ReportAssert {
  const char* expression;
  const char* message;
  const char* file;
  int line;
  bool silent;
  const char* repro;
};

struct ReportException {
  const char* summary;
  const char* description;
  bool append_location;
  const dbg::ExceptionRecord* record;
};

// The documents of one report, each followed by its zero byte.
void report_write_documents(io::OutStream* s, const ReportAssert* a, const ReportException* e,
                            const uintptr_t* addresses, uint32_t count, BugReportHooks* hooks)
{
  report_build_program_info();
  ReportState& st = report_state();
  const uint8_t zero = 0;
  report_put(s, "<root><document><BugReport>");
  report_put(s, st.info_head.c_str());
  report_put(s, "00.00.00.0000");
  report_put(s, st.info_tail.c_str());
  report_attribute(s, "userName", BuildInfo::user_id());
  report_attribute(s, "computerName", BuildInfo::computer_id());
  report_attribute(s, "application", "Game");
  report_put(s, "/>\n");

  char comment[1019];
  if (a) {
    report_put(s, "<ReproSteps>");
    StringUtil::escape_xml(a->repro, ReportLineSize, st.line);
    report_put(s, st.line);
    report_put(s, "</ReproSteps>\n");
    report_put(s, "<Verify\n");
    report_attribute(s, "failure", a->expression);
    report_attribute(s, "message", a->message);
    report_attribute(s, "file", a->file);
    char num[16];
    format_string(num, sizeof num, "%i", a->line);
    report_attribute(s, "line", num);
    report_attribute(s, "silent", a->silent ? "true" : "false");
    report_put(s, " />\n");
    format_string(comment, sizeof comment, "Assert Failure: %s\nMessage: %s\nAt %s(%i)\n\nRepro steps: %s\n%s",
                  a->expression, a->message, a->file, a->line, a->repro, st.summary.c_str());
  } else {
    report_put(s, "<RuntimeException\n");
    report_attribute(s, "summary", e->summary);
    report_attribute(s, "description", e->description);
    if (e->append_location) report_attribute(s, "appendCrashLocationToSummary", "true");
    report_put(s, " />\n");
    format_string(comment, sizeof comment, "%s\n%s\n%s\n", st.summary.c_str(), e->summary, e->description);
  }
  report_write_callstack(s, comment, addresses, count);
  report_put(s, "</BugReport>\n</document>\n</root>\n");
  s->write(&zero, 1);

  report_put(s, "<root><document><BugDetail>");
  report_put(s, "<Log>\n");
  report_write_log(s);
  report_put(s, "</Log>\n");
  report_put(s, "</BugDetail>\n</document>\n</root>\n");

  if (hooks && hooks->attachments) {
    io::OutStream* enc = AutobugStream::encoded(s);
    if (enc) {
      AutoBugReport handle;
      handle.content = enc;
      handle.content2 = enc;
      handle.raw = s;
      handle.exception_record = e ? e->record : nullptr;
      hooks->attachments(handle);
      delete enc;
      TASSERT(!handle.m_started);
    }
  }
  if (hooks && hooks->extra_detail && (!a || !a->silent)) {
    s->write(&zero, 1);
    report_put(s, "<root><document><BugDetail>");
    io::OutStream* enc = AutobugStream::encoded(s);
    if (enc) {
      hooks->extra_detail(BugReportExtraStreams{enc, s});
      delete enc;
    }
    report_put(s, "</BugDetail>\n</document>\n</root>\n");
  }
  s->write(&zero, 1);
}

// Writes and sends one report; true when it reached the server whole.
bool report_write(const ReportAssert* a, const ReportException* e, const uintptr_t* addresses, uint32_t count,
                  BugReportHooks* hooks)
{
  report_build_program_info();
  AutobugStream* s = AutobugStream::open();
  if (!s) {
    Log::print("Failed to connect to bugsubmitter. Submission failed.\n");
    return false;
  }
  report_write_documents(s, a, e, addresses, count, hooks);
  bool delivered = s->finish();
  delete s;
  return delivered;
}

// Enters the filing; false (with the message) when this thread is already filing.
bool report_enter()
{
  report_lock().lock();
  if (g_report_depth.fetch_add(1) + 1 > 1) {
    Log::print("Bug report filing from inside another bug report filing is not supported.\n");
    g_report_depth.fetch_sub(1);
    report_lock().unlock();
    return false;
  }
  return true;
}

void report_leave()
{
  g_report_depth.fetch_sub(1);
  report_lock().unlock();
}

} // namespace

const char* AutoBugReport::platform_name(int code)
{
  switch (code) {
  case 1: return "Win32";
  case 2: return "XBox";
  case 3: return "X360";
  case 4: return "PS3";
  case 5: return "PSP";
  case 6: return "PSP2";
  case 7: return "PS4";
  case 8: return "GA";
  case 9: return "iOS";
  case PlatformLinux: return "Linux";
  case 777: return "Any";
  default: return "<unknown platform>";
  }
}

void AutoBugReport::init(const char* server_host)
{
  report_lock().lock();
  report_build_program_info();
  AutobugStream::add_server(server_host);
  report_lock().unlock();
}

void AutoBugReport::reset_session()
{
  g_report_filed = false;
  g_silent_reports = 0;
}

bool AutoBugReport::file_assert(const char* expression, const char* message, const char* file, int line, bool silent,
                                BugReportHooks* hooks)
{
  if (!report_enter()) return !silent;
  expression = expression ? expression : "";
  message = message ? message : "";
  file = file ? file : "";
  bool write = BuildInfo::has_title_id() && !g_report_filed.load() && AutobugStream::server_count() > 0;
  if (write && silent) {
    uint32_t n = g_silent_reports.fetch_add(1) + 1;
    if (n > SilentLimit) {
      Log::print("Bug not submitted because this session has already sent %i, which is above the limit: %i\n", int(n),
                 int(SilentLimit));
      write = false;
    }
  }
  if (write) {
    char* repro = nullptr;
    if (!silent && hooks && hooks->repro_steps) {
      Array<char> steps(&mem::str_mem());
      hooks->repro_steps(&steps, expression, message, file, line);
      repro = static_cast<char*>(mem::str_mem().alloc(size_t(steps.count()) + 1));
      if (repro) {
        if (steps.count()) std::memcpy(repro, steps.begin(), steps.count());
        repro[steps.count()] = 0;
      }
    }
    uintptr_t addresses[100];
    uint32_t count = DebugManager::capture_call_stack(addresses, 100, 2);
    ReportAssert a{expression, message, file, line, silent, repro ? repro : ""};
    bool delivered = report_write(&a, nullptr, addresses, count, hooks);
    // Only a delivered report silences the rest of the run; a lost one leaves the next a chance.
    if (delivered && !silent) g_report_filed = true;
    if (repro) mem::str_mem().free(repro);
  }
  bool result = !silent;
  if (hooks && hooks->chained_assert) result = hooks->chained_assert(expression, message, file, line, silent, hooks) != 0;
  report_leave();
  return result;
}

void AutoBugReport::file_exception(const char* summary, const char* description, const uintptr_t* addresses,
                                   uint32_t count, const dbg::ExceptionRecord* record, bool append_location,
                                   BugReportHooks* hooks)
{
  if (!report_enter()) return;
  if (BuildInfo::has_title_id() && !g_report_filed.load() && AutobugStream::server_count() > 0) {
    ReportException e{summary ? summary : "", description ? description : "", append_location, record};
    if (report_write(nullptr, &e, addresses, addresses ? count : 0, hooks)) g_report_filed = true;
  }
  if (hooks && hooks->chained_exception)
    hooks->chained_exception(summary, description, addresses, count, record, hooks->chained_exception_data);
  report_leave();
}

void AutoBugReport::begin_attachment(const char* file_name)
{
  TASSERT(!m_started);
  m_started = true;
  const uint8_t zero = 0;
  raw->write(&zero, 1);
  report_put(raw, "<root><document><BugDetail>");
  report_put(raw, "<Attachment ");
  report_attribute(raw, "filename", file_name);
  report_put(raw, ">");
}

void AutoBugReport::end_attachment()
{
  TASSERT(m_started);
  m_started = false;
  report_put(raw, "</Attachment>\n");
  report_put(raw, "</BugDetail>\n</document>\n</root>\n");
}

void AutoBugReport::write_assert_documents(io::OutStream* out, const char* expression, const char* message,
                                          const char* file, int line, bool silent, const char* repro,
                                          const uintptr_t* addresses, uint32_t count)
{
  if (!out) return;
  report_lock().lock();
  ReportAssert a{expression ? expression : "", message ? message : "", file ? file : "", line, silent,
                 repro ? repro : ""};
  report_write_documents(out, &a, nullptr, addresses, addresses ? count : 0, nullptr);
  report_lock().unlock();
}
