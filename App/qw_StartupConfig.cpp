/*
 * Finds and parses the start-up file, then turns the resulting data tree into StartupSettings,
 * process-wide switches, file systems and loaded packages. read_startup_file fills the tree; the
 * later steps look their nodes up in it by path. A missing node travels through the lookup helpers
 * as a null pointer and a missing key as false, so that a caller can keep its default.
 * init_file_systems_from has to run before archive_mounted, which inspects the archive slot of the
 * file-system table.
 */
#include "App/qw_StartupConfig.h"

#include <cstdio>
#include <cstring>

#include "Core/core_Core.h"
#include "Core/da_Attribute.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/dbg_DebugManager.h"
#include "Core/dbg_Log.h"
#include "Core/core_Path.h"
#include "Core/io_ArchiveFS.h"
#include "Core/io_FileSystem.h"
#include "resources/rc_ResourceCache.h"

namespace qw {

namespace {

constexpr const char* StartupConfigChannel = "main";

// Optional nodes are looked up quietly: an absent node is a default, not an error.
const DataNode* find(const DataTree& tree, const char* path)
{
  // An empty tree answers null before its quiet flag is touched; otherwise the flag is put back as
  // it was, so the caller's own lookups report as before.
  if (tree.empty()) return nullptr;
  bool was_quiet = tree.quiet();
  const_cast<DataTree&>(tree).set_quiet(true);
  const DataNode* n = tree.get_node(path);
  const_cast<DataTree&>(tree).set_quiet(was_quiet);
  return n;
}

// A key of the wrong kind is the file author's slip: it is reported and left at its default rather
// than stopping the program on an accessor's assertion.
const da::Attribute* key(const DataNode* node, const char* name, uint32_t type)
{
  if (!node) return nullptr;
  const da::Attribute* a = node->find_attribute(name);
  if (!a) return nullptr;
  uint32_t t = a->type();
  bool ok = t == type || (type == da::typeNumber && t == da::typeBinaryFloat);
  if (!ok) {
    Log::warning(StartupConfigChannel, "start-up key \"%s\" of \"%s\" has the wrong kind, ignored\n", name, node->name());
    return nullptr;
  }
  return a;
}

// The result tells whether the key was usable; *out is written only then, so callers can preset it
// with a default.
bool read_bool(const DataNode* node, const char* name, bool* out)
{
  const da::Attribute* a = key(node, name, da::typeBool);
  if (a) *out = a->get_bool();
  return a != nullptr;
}

bool read_number(const DataNode* node, const char* name, float* out)
{
  const da::Attribute* a = key(node, name, da::typeNumber);
  if (a) *out = a->get_number();
  return a != nullptr;
}

bool read_u32(const DataNode* node, const char* name, uint32_t* out)
{
  float v = 0.0f;
  if (!read_number(node, name, &v)) return false;
  *out = to_u32(v);
  return true;
}

void apply_application(const DataNode* app, StartupSettings& s)
{
  read_bool(app, "sleep_when_inactive", &s.sleep_when_inactive);
  read_u32(app, "visualization_fps_limit", &s.visualization_fps_limit);
  float v = 0.0f;
  if (read_number(app, "max_update_time_span", &v)) s.max_update_ms = span_ms(v);
  if (read_number(app, "min_update_time_span", &v)) s.min_update_ms = span_ms(v);
  bool reload = false;
  if (read_bool(app, "autoreload_enabled", &reload)) Core::instance().set_autoreload(reload);
  // The readers above accept a null node, but the child loop below does not.
  if (!app) return;
  // Only four logos fit the splash table; further "logo" nodes are ignored.
  for (uint32_t i = 0; i < app->child_count(); ++i) {
    const DataNode* logo = app->child(i);
    if (!logo || std::strcmp(logo->name(), "logo") != 0) continue;
    if (s.logo_count >= MaxLogos) {
      Log::warning(StartupConfigChannel, "more than %u splash logos, the rest are ignored\n", MaxLogos);
      break;
    }
    StartupLogo& l = s.logos[s.logo_count++];
    l = StartupLogo{};
    const da::Attribute* image = key(logo, "image", da::typeString);
    if (image && image->get_string()) std::snprintf(l.image, sizeof l.image, "%s", image->get_string());
    read_number(logo, "duration", &l.duration);
  }
}

// Looks for a child holding a width and height pair. Both keys must be numbers, otherwise *w and
// *h stay untouched; *child_found then separates an incomplete child from a missing one, which
// matters to apply_video.
bool size_child(const DataNode* parent, const char* child, const char* wkey, const char* hkey, uint32_t* w,
                uint32_t* h, bool* child_found)
{
  const DataNode* n = parent ? parent->find_child(child) : nullptr;
  *child_found = n != nullptr;
  if (!n) return false;
  const da::Attribute* aw = key(n, wkey, da::typeNumber);
  const da::Attribute* ah = key(n, hkey, da::typeNumber);
  if (!aw || !ah) return false;
  *w = to_u32(aw->get_number());
  *h = to_u32(ah->get_number());
  return true;
}

void apply_video(const DataNode* video, const ScreenSize& screen, StartupSettings& s)
{
  // The three mode flags restart from false, so an absent key means off, whatever the settings
  // held before.
  s.fullscreen = false;
  s.windowed_fullscreen = false;
  s.native_resolution = false;
  read_bool(video, "fullscreen", &s.fullscreen);
  read_bool(video, "windowed_fullscreen", &s.windowed_fullscreen);
  read_bool(video, "use_native_fullscreen_resolution", &s.native_resolution);
  if (s.windowed_fullscreen) {
    s.fullscreen = false;
    s.native_resolution = true;
  }
  uint32_t w = 0, h = 0;
  bool found = false;
  if (s.fullscreen) {
    // A complete "screen" child sets the size, unless the native resolution replaces it with the
    // real screen's. An incomplete one falls back to 640x480, and without the child the size stays
    // as it was.
    if (size_child(video, "screen", "xres", "yres", &w, &h, &found)) {
      s.width = w, s.height = h;
      if (s.native_resolution) s.width = screen.width, s.height = screen.height;
    } else if (found) {
      Log::warning(StartupConfigChannel, "screen resolution not specified, using 640x480\n");
      s.width = 640, s.height = 480;
    }
    return;
  }
  // For a plain window a complete "window" child is applied last and so wins over the native size;
  // windowed full screen ignores that child.
  if (s.native_resolution) s.width = screen.width, s.height = screen.height;
  if (!s.windowed_fullscreen && size_child(video, "window", "width", "height", &w, &h, &found))
    s.width = w, s.height = h;
}

void apply_debug(const DataNode* debug, StartupSettings& s)
{
  uint32_t verbosity = 0;
  if (read_u32(debug, "log_verbosity", &verbosity)) Log::set_verbosity(verbosity);
  bool on = false;
  if (read_bool(debug, "trace_call_stack_on_error", &on)) Log::set_trace_call_stack_on_error(on);
  if (read_bool(debug, "trace_call_stack_on_warning", &on)) Log::set_trace_call_stack_on_warning(on);
  if (read_bool(debug, "force_terminate_on_exception", &on)) DebugManager::set_terminate_on_exception(on);
  read_bool(debug, "dump_all_scripts", &s.dump_all_scripts);
  read_number(debug, "timeline_step", &s.timeline_step);
  // The page-heap switch is a system debugging setting of another platform; the sanitizer build is the
  // equivalent here, so the key is read and changes nothing.
  if (read_bool(debug, "use_pageheap", &on)) Log::note(StartupConfigChannel, "use_pageheap is not supported on this platform\n");
}

void apply_console(const DataNode* console, const ScreenSize& screen, StartupSettings& s)
{
  read_bool(console, "enabled", &s.console_enabled);
  read_bool(console, "show_at_start", &s.console_show_at_start);
  uint32_t v = 0;
  // A size beyond the screen is cut to it: 2000 on a screen 1080 high gives 1080.
  if (read_u32(console, "height", &v)) s.console_height = v > screen.height ? screen.height : v;
  if (read_u32(console, "width", &v)) s.console_width = v > screen.width ? screen.width : v;
}

} // namespace

uint32_t to_u32(float v)
{
  // The negated comparison sends NaN to 0 along with the negatives. 4294967040 is the largest
  // float below 2 to the power 32, so values from there on saturate and the final cast stays in
  // range; 2.9 is truncated to 2.
  if (!(v > 0.0f)) return 0;
  if (v >= 4294967040.0f) return 0xFFFFFFFFu;
  return uint32_t(v);
}

// 0.25 gives 250, 12 gives 10000 and -1 gives 0. The 0.001 margins let a result that lies just
// past a bound through unchanged.
float span_ms(float seconds)
{
  float ms = seconds * 1000.0f;
  if (!(ms >= 0.0f - 0.001f)) return 0.0f;  // NaN too
  if (ms > 10000.0f + 0.001f) return 10000.0f;
  return ms;
}

uint32_t split_startup_file_list(const char* list, char (*names)[MaxStartupFileName + 1], uint32_t max_names)
{
  uint32_t count = 0;
  if (!list) return 0;
  size_t total = std::strlen(list);
  // Cutting the whole list at MaxStartupFileName characters bounds every single name too, so each
  // copy fits its row with the terminator.
  if (total > MaxStartupFileName) total = MaxStartupFileName;
  size_t i = 0;
  while (i < total && count < max_names) {
    size_t start = i;
    while (i < total && list[i] != ',' && list[i] != ';') ++i;
    // Two separators in a row leave i equal to start and add nothing: "a.tc,,b.tc" gives "a.tc"
    // and "b.tc". Blanks are kept as part of a name.
    if (i > start) {
      std::memcpy(names[count], list + start, i - start);
      names[count][i - start] = 0;
      ++count;
    }
    ++i;
  }
  return count;
}

namespace {
char g_startup_error[512];
void set_startup_error(const char* text)
{
  std::snprintf(g_startup_error, sizeof g_startup_error, "%s", text ? text : "");
  size_t n = std::strlen(g_startup_error);
  while (n && (g_startup_error[n - 1] == '\n' || g_startup_error[n - 1] == '\r')) g_startup_error[--n] = 0;
}
} // namespace

// Meaningful right after ParseFailed: the other results neither set nor clear the text, and the
// next failure overwrites it in place.
const char* startup_file_error() { return g_startup_error; }

StartupRead read_startup_file(const char* folder, const char* list, DataTree& tree, char* found, uint32_t found_size)
{
  char names[MaxStartupFiles][MaxStartupFileName + 1];
  uint32_t n = split_startup_file_list(list, names, MaxStartupFiles);
  for (uint32_t i = 0; i < n; ++i) {
    char path[1024 + MaxStartupFileName + 2];
    std::snprintf(path, sizeof path, "%s/%s", folder && *folder ? folder : ".", names[i]);
    std::FILE* f = std::fopen(path, "rb");
    if (!f) continue;
    // One byte more than the limit tells a file that fits from one that would be read cut.
    static uint8_t data[MaxStartupFileBytes + 1];
    // A full read of 16385 bytes can only mean a file over the limit. The static buffer is shared
    // by all calls, so two must not run at the same time.
    size_t size = std::fread(data, 1, sizeof data, f);
    std::fclose(f);
    // The path is handed out before the size and parse checks, so the caller can name the file
    // even when it is refused.
    if (found && found_size) std::snprintf(found, found_size, "%s", path);
    if (size > MaxStartupFileBytes) {
      Log::error(StartupConfigChannel, "start-up file \"%s\" is longer than %u bytes\n", path, MaxStartupFileBytes);
      tree.clear();
      return StartupRead::TooLarge;
    }
    DataParser parser;
    tree.clear();
    bool ok = parser.parse_memory(data, uint32_t(size), tree, DataParser::FormatDetect, path);
    if (!ok) set_startup_error(parser.last_error());
    return ok ? StartupRead::Parsed : StartupRead::ParseFailed;
  }
  return StartupRead::NoFile;
}

namespace {

// A configured path as the program should open it: relative ones from the base folder; empty stays
// empty (no archive, no source folder).
void resolve_path(const char* path, const char* base_folder, char* out, size_t size)
{
  if (!path || !*path || !base_folder || !*base_folder || StringUtil::is_absolute_path(path))
    std::snprintf(out, size, "%s", path ? path : "");
  else
    std::snprintf(out, size, "%s/%s", base_folder, path);
}

const char* text_key(const DataNode* node, const char* name)
{
  const da::Attribute* a = key(node, name, da::typeString);
  return a ? a->get_string() : nullptr;
}

} // namespace

void init_file_systems_from(const DataTree& tree, const char* base_folder)
{
  const DataNode* node = find(tree, "/config/file_system");
  const DataNode* archive = node ? node->find_child("archive") : nullptr;
  // Without an archive child or a base folder there is no path to rebase, so the node itself,
  // possibly null, goes to the file-system table.
  if (!archive || !base_folder) {
    io::init_file_systems(node);
    return;
  }
  // Static, so that the text behind the two settings stays valid after this call returns; a
  // further call overwrites it.
  static char archive_file[1024], source_dir[1024];
  io::ArchiveSettings settings;
  resolve_path(text_key(archive, "archive_file"), base_folder, archive_file, sizeof archive_file);
  resolve_path(text_key(archive, "source_dir"), base_folder, source_dir, sizeof source_dir);
  settings.archive_file = archive_file;
  settings.source_dir = source_dir;
  uint32_t size = 0;
  if (read_u32(archive, "buffer_size", &size)) settings.buffer_size = size;
  io::init_file_systems_with(&settings);
}

bool archive_mounted(const DataTree& tree, const char* base_folder, char* file, size_t file_size)
{
  const DataNode* archive = find(tree, "/config/file_system/archive");
  const char* name = archive ? text_key(archive, "archive_file") : nullptr;
  // No archive named counts as mounted, and file is then left unwritten. Otherwise file receives
  // the resolved path before the check, whatever the result.
  if (!name || !*name) return true;
  resolve_path(name, base_folder, file, file_size);
  auto* fs = static_cast<ArchiveFS*>(io::get_file_system(io::FileSystem::kSlotArchive));
  return fs && (fs->bound() || fs->source_dir()[0]);
}

uint32_t load_startup_packages(const DataTree& tree, const char* base_folder)
{
  const DataNode* packages = find(tree, "/config/file_system/packages");
  if (!packages) return 0;
  ResourceCache& rc = ResourceCache::instance();
  if (const char* dir = text_key(packages, "search_dir")) {
    char path[1024];
    resolve_path(dir, base_folder, path, sizeof path);
    rc.add_search_dir(path);
  }
  const char* list = text_key(packages, "load");
  uint32_t loaded = 0;
  // Walks the list in place: each round leaves p just past a separator or on the terminator, and
  // "core, ui;" yields "core" and "ui". A package that fails to load is left out of the count and
  // the next one is still tried.
  for (const char* p = list; p && *p;) {
    const char* end = p;
    while (*end && *end != ',' && *end != ';') ++end;
    char name[64];
    // Blanks around a name are the file author's layout, not part of the name.
    while (p < end && *p == ' ') ++p;
    const char* last = end;
    while (last > p && last[-1] == ' ') --last;
    if (last > p) {
      std::snprintf(name, sizeof name, "%.*s", int(last - p), p);
      if (rc.load_package(name)) ++loaded;
    }
    p = *end ? end + 1 : end;
  }
  return loaded;
}

// Each step accepts the null node that find returns for an absent one. The log verbosity changes
// only in the third step, so warnings about application and video keys still go out at the
// previous level.
void apply_startup_settings(const DataTree& tree, const ScreenSize& screen, StartupSettings& s)
{
  apply_application(find(tree, "/config/application"), s);
  apply_video(find(tree, "/config/video"), screen, s);
  apply_debug(find(tree, "/config/debug"), s);
  apply_console(find(tree, "/config/console"), screen, s);
}

} // namespace qw
