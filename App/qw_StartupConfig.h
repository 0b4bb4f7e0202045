#pragma once
// The start-up file beside the executable: read before any window exists, it decides the frame timing,
// the window and full-screen mode, the splash logos, the debug switches and the developer console.
#include <cstddef>
#include <cstdint>

class DataTree;

namespace qw {

constexpr const char* StartupFileList = "Quillwind-app.tc,Quillwind-app.tcb";
constexpr uint32_t MaxStartupFileBytes = 16384;
constexpr uint32_t MaxStartupFiles = 4;
constexpr uint32_t MaxStartupFileName = 236;
constexpr uint32_t MaxLogos = 4;
constexpr uint32_t MaxLogoPath = 260;

struct StartupLogo {
  char image[MaxLogoPath] = {};
  float duration = 0.0f;  // seconds
};

struct StartupSettings {
  bool sleep_when_inactive = false;
  uint32_t visualization_fps_limit = 10000;  // 0: no limit
  float max_update_ms = 1000.0f;
  float min_update_ms = 1.0f;
  StartupLogo logos[MaxLogos];
  uint32_t logo_count = 0;

  bool fullscreen = false;
  bool windowed_fullscreen = false;
  bool native_resolution = false;
  uint32_t width = 200, height = 100;

  bool dump_all_scripts = false;
  float timeline_step = 0.01f;  // seconds

  bool console_enabled = true;
  bool console_show_at_start = false;
  uint32_t console_height = 0, console_width = 0;  // 0: built-in size
};

struct ScreenSize {
  uint32_t width = 0, height = 0;
};

// Splits the list at ',' and ';' into at most MaxStartupFiles names (empty names skipped).
uint32_t split_startup_file_list(const char* list, char (*names)[MaxStartupFileName + 1], uint32_t max_names);

// TooLarge: the file is longer than MaxStartupFileBytes; it is refused whole, never read cut.
enum class StartupRead : uint8_t { NoFile, Parsed, ParseFailed, TooLarge };
// The reader's message (file, line and column) for the last start-up file that did not parse.
const char* startup_file_error();

// Tries the names of the list in the folder; the first file that opens is read (its first
// MaxStartupFileBytes only) and parsed into the tree. The search ends there, whether it parses or not.
StartupRead read_startup_file(const char* folder, const char* list, DataTree& tree, char* found = nullptr,
                              uint32_t found_size = 0);

// The file-system table from "/config/file_system" (also without the node). With a base folder (the
// program's), relative "archive_file" and "source_dir" paths are taken from there, so the program finds
// its data from any working folder.
void init_file_systems_from(const DataTree& tree, const char* base_folder = nullptr);
// The archive the tree names is bound (or a source folder stands in for it, or none is named); false
// with the archive's path in `file` when the game's data is not there.
bool archive_mounted(const DataTree& tree, const char* base_folder, char* file, size_t file_size);

// The packages of "/config/file_system/packages": its "search_dir" (relative to the base folder) joins
// the resource cache's package search, then the packages its "load" key names (separated by ',' or ';')
// are loaded in order. Returns how many loaded; the cache must be initialized.
uint32_t load_startup_packages(const DataTree& tree, const char* base_folder);

// Applies the application, video, debug and console nodes (the log, crash handler and core switches
// they name take effect at once); keys that are absent keep the settings' values.
void apply_startup_settings(const DataTree& tree, const ScreenSize& screen, StartupSettings& s);

// A time span in seconds as stored milliseconds: value x 1000 within 0..10000.
float span_ms(float seconds);
// A number as an unsigned integer, without the undefined conversion of negative or huge values.
uint32_t to_u32(float v);

} // namespace qw
