/*
 * Sends one log file to a report server as a multipart/form-data POST and tells the caller whether
 * the server accepted it. Application::upload_log lists the logs, checks the target, copies the
 * chosen file to a temporary one, reads that into memory, builds the body around it and posts it.
 * The time limits live in three process-wide atomics, which an upload reads just before its post,
 * so a change made earlier still applies to it.
 */
#include "diagnostics/g_LogUpload.h"

#include <atomic>
#include <cstring>

#include "Core/core_Application.h"
#include "Core/core_Format.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_FileLogOutput.h"
#include "Core/dbg_Log.h"
#include "Core/io_FileSystem.h"
#include "Core/mem_Allocator.h"
#include "Platform/net/http_Post.h"

namespace {

// The starting values are the member defaults of LogUploadLimits, 5000, 20000 and 10000 ms, so the
// header stays the one place to change them.
std::atomic<int> g_upload_connect_ms{LogUploadLimits{}.connect_ms};
std::atomic<int> g_upload_send_ms{LogUploadLimits{}.send_ms};
std::atomic<int> g_upload_reply_ms{LogUploadLimits{}.reply_ms};

const char* const UploadPattern = "Tarnis*.log";
const char* const UploadAgent = "Mozilla/5.0 (Windows NT 6.3; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
                                "Chrome/42.0.2311.135 Safari/537.36";
const char* const UploadAccept = "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8";
// The body and the Content-Type header must name the same boundary. In the body each delimiter is
// two dashes plus this whole text, whose own four leading dashes belong to it, and the closing one
// has two more dashes after it.
const char* const UploadBoundary = "----WebKitFormBoundary9Aza2DNBjEXo0lFK";
const char* const UploadChannel = "wininet";

// is_upload_folder builds on this test too, so a character added here is also let into the request
// path.
bool upload_host_char(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

const char* upload_base_name(const char* path)
{
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// The working-folder file of the enabled file output: the log this run writes.
const char* upload_current_log_name()
{
  LogOutput* outputs[Log::MaxOutputs];
  uint32_t count = 0;
  Log::get_outputs(outputs, &count);
  for (uint32_t i = 0; i < count; ++i) {
    // The class hash check is what makes the cast below valid; an empty slot, another kind of
    // output or a disabled one is passed over.
    if (!outputs[i] || outputs[i]->class_hash() != FileLogOutput::class_hash_value() || !outputs[i]->is_enabled())
      continue;
    const char* name = static_cast<FileLogOutput*>(outputs[i])->local_file_name();
    if (name[0]) return name;
  }
  return "";
}

// Copy, read and delete of the temporary copy; the copy never outlives the upload.
class UploadTempCopy {
public:
  // The copy's name ends in .tmp, which UploadPattern does not cover, so a later listing does not
  // take it for a log.
  UploadTempCopy(io::FileSystem* fs, const char* name) : _fs(fs) { format_string(_name, sizeof _name, "%s.tmp", name); }
  ~UploadTempCopy()
  {
    if (_made) _fs->delete_files(_name);
  }
  UploadTempCopy(const UploadTempCopy&) = delete;
  UploadTempCopy& operator=(const UploadTempCopy&) = delete;

  bool make(const char* source)
  {
    // A failed copy may still have left a partial file behind.
    _made = true;
    return _fs->copy_file(source, _name);
  }
  const char* name() const { return _name; }

private:
  io::FileSystem* _fs;
  char _name[251] = {};
  bool _made = false;
};

} // namespace

// Each limit is stored on its own, so an upload running at the same time can read a mix of old and
// new values.
void set_log_upload_limits(const LogUploadLimits& limits)
{
  g_upload_connect_ms.store(limits.connect_ms);
  g_upload_send_ms.store(limits.send_ms);
  g_upload_reply_ms.store(limits.reply_ms);
}

LogUploadLimits log_upload_limits()
{
  LogUploadLimits l;
  l.connect_ms = g_upload_connect_ms.load();
  l.send_ms = g_upload_send_ms.load();
  l.reply_ms = g_upload_reply_ms.load();
  return l;
}

// Both outputs are written only after every check has passed, so a refusal leaves them untouched.
// "host:8080" gives the name "host" and port 8080, "host" alone gives port 80, and "host:" or
// "host:0" is refused.
bool parse_upload_host(const char* text, char* name, uint32_t name_size, uint16_t* port)
{
  if (!text || !name || name_size == 0) return false;
  const char* colon = std::strchr(text, ':');
  size_t len = colon ? size_t(colon - text) : std::strlen(text);
  if (len == 0 || len >= name_size || len > 253) return false;
  for (size_t i = 0; i < len; ++i)
    if (!upload_host_char(text[i])) return false;
  uint32_t p = 80;
  if (colon) {
    const char* d = colon + 1;
    if (!*d) return false;
    p = 0;
    for (; *d; ++d) {
      if (*d < '0' || *d > '9') return false;
      p = p * 10 + uint32_t(*d - '0');
      // Checking after each digit keeps p from wrapping on a long digit string: "65536" stops here
      // at its last digit.
      if (p > 65535) return false;
    }
    if (p == 0) return false;
  }
  std::memcpy(name, text, len);
  name[len] = 0;
  if (port) *port = uint16_t(p);
  return true;
}

bool is_upload_folder(const char* text)
{
  if (!text || !*text || std::strcmp(text, ".") == 0 || std::strcmp(text, "..") == 0) return false;
  size_t len = 0;
  for (const char* c = text; *c; ++c, ++len) {
    bool ok = upload_host_char(*c) || *c == '_';
    if (!ok || len >= 100) return false;
  }
  return true;
}

bool Application::upload_log(const char* host, const char* folder, int build, const char* description)
{
  Log::printf("sending log...\n");
  io::FileSystem* fs = io::get_file_system(io::FileSystem::kSlotDisk);
  io::PathList names(&mem::tmp_mem());
  fs->list_files(UploadPattern, &names);
  Log::printf("log-files found : %u\n", names.count());
  if (names.count() == 0) return false;

  char host_name[256];
  uint16_t port = 80;
  if (!host || !*host || !folder || !*folder) {
    Log::error(UploadChannel, "no upload target set\n");
    return false;
  }
  if (!parse_upload_host(host, host_name, sizeof host_name, &port) || !is_upload_folder(folder)) {
    Log::error(UploadChannel, "upload target refused: bad host or folder\n");
    return false;
  }

  // The listing's order says nothing about age: prefer the file this run writes.
  const char* current = upload_current_log_name();
  // The first listed file is the fallback when no file output is enabled or its file is not in the
  // listing.
  const char* chosen = names[0].begin();
  for (const io::PathString& n : names)
    if (current[0] && std::strcmp(upload_base_name(n.begin()), current) == 0) chosen = n.begin();
  const char* file_name = upload_base_name(chosen);

  // Reading a copy keeps the size and the bytes in step even if this run goes on writing to the
  // log.
  UploadTempCopy temp(fs, chosen);
  if (!temp.make(chosen)) return false;
  io::InStream* in = fs->open_read(temp.name());
  if (!in) return false;
  uint32_t content_size = in->size();
  char* content = static_cast<char*>(mem::str_mem().alloc(size_t(content_size) + 1));
  if (!content) {
    fs->close(in);
    return false;
  }
  uint32_t got = content_size ? in->read(content_size, content) : 0;
  fs->close(in);
  // A short read ends the upload rather than sending a body with unread bytes in it.
  if (got != content_size) {
    mem::str_mem().free(content);
    return false;
  }
  content[content_size] = 0;

  bool result = false;
  // The 5120 spare bytes cover at most 4095 characters of leading fields, 99 of the submit field
  // and 46 of the closing delimiter, plus its zero.
  size_t body_cap = size_t(content_size) + 5120;
  char* body = static_cast<char*>(mem::std_mem().alloc(body_cap));
  if (body) {
    char* p = body;
    int count = format_string(p, 4 * 1024,
                              "--%s\r\nContent-Disposition: form-data; name=\"build\"\r\n\r\n%d\r\n"
                              "--%s\r\nContent-Disposition: form-data; name=\"description\"\r\n\r\n%s\r\n"
                              "--%s\r\nContent-Disposition: form-data; name=\"file\"; filename=\"%s\"\r\n"
                              "Content-Type: application/octet-stream\r\n\r\n",
                              UploadBoundary, build, UploadBoundary, description ? description : "", UploadBoundary,
                              file_name);
    TASSERT(count < 4*1024);
    // The upload goes on only with a count of 1 to 4095; otherwise nothing is posted and result
    // stays false.
    if (count > 0 && count < 4 * 1024) {
      p += count;
      // The file is copied by its size, so zero bytes in the log do not cut the body.
      std::memcpy(p, content, content_size);
      p += content_size;
      // Every boundary is preceded by CR LF, also the one after the file's bytes: without it a standard
      // form reader takes the file's last line break as the delimiter's, or runs into the next field.
      int count2 = format_string(p, 1024, "\r\n--%s\r\nContent-Disposition: form-data; name=\"submit\"\r\n\r\nSubmit",
                                 UploadBoundary);
      TASSERT(count2 < 1024);
      if (count2 > 0 && count2 < 1024) {
        p += count2;
        p += format_string(p, 64, "\r\n--%s--\r\n", UploadBoundary);

        // The longest folder, 100 characters, makes 1 + 100 + 17 = 118 characters plus the closing
        // zero, which fits.
        char path[123];
        format_string(path, sizeof path, "/%s/submit_error.php", folder);
        char content_type[128];
        format_string(content_type, sizeof content_type, "multipart/form-data; boundary=%s", UploadBoundary);
        LogUploadLimits limits = log_upload_limits();
        http::Post post;
        post.host = host_name;
        post.port = port;
        post.path = path;
        post.agent = UploadAgent;
        post.accept = UploadAccept;
        post.content_type = content_type;
        post.body = body;
        post.body_size = size_t(p - body);
        post.connect_timeout_ms = limits.connect_ms;
        post.send_timeout_ms = limits.send_ms;
        post.reply_timeout_ms = limits.reply_ms;
        http::PostResult r = http::post(post);
        switch (r.stage) {
        case http::PostStage::Lookup:
        case http::PostStage::Connect:
          Log::error(UploadChannel, "connect to %s failed\n", host_name);
          break;
        case http::PostStage::Send:
          Log::error(UploadChannel, "failed to send log (HttpSendRequestA)\n");
          break;
        case http::PostStage::Reply:
          Log::error(UploadChannel, "%s", r.timed_out ? "no reply to the log upload\n" : "bad reply to the log upload\n");
          break;
        case http::PostStage::Done:
          // Only a complete reply with a success status counts as sent; the other stages leave
          // result false.
          result = http::is_success(r.status);
          if (result)
            Log::printf("log sent [OK]\n");
          else
            Log::error(UploadChannel, "log upload refused (HTTP %d)\n", r.status);
          break;
        }
      }
    }
    mem::std_mem().free(body);
  }
  mem::str_mem().free(content);
  return result;
}
