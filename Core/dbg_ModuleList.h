#pragma once
// The loaded modules and the identity of their debug information, for bug reports. On this platform a
// module's identity is its GNU build id: the first 16 bytes stand in the GUID, age and time stamp are 0.
#include <cstdint>

struct ModuleRecord {
  uint32_t valid = 1;
  char module_name[32] = {};
  char symbol_file[256] = {};
  uint64_t base_address = 0;
  uint32_t image_size = 0;
  uint32_t time_stamp = 0;
  struct {
    uint32_t data1 = 0;
    uint16_t data2 = 0, data3 = 0;
    uint8_t data4[8] = {};
  } guid;
  uint32_t age = 0;
};

struct DebugRecord {
  char path[252] = {}; // the file holding the debug information
  uint32_t path_length = 0;
  uint8_t guid[16] = {};
  uint32_t age = 0;
  uint32_t time_stamp = 0;
  uint64_t image_base = 0;
  uint32_t image_size = 0;
};

struct DebugRecordList {
  static constexpr uint32_t MaxSize = 16;
  DebugRecord records[MaxSize];
  uint32_t _size = 0;
};

// One record per loaded module, the program first; returns the number filled.
uint32_t enumerate_modules(ModuleRecord* records, uint32_t capacity, bool refresh);

// Appends the debug records of an ELF module file: its build id, with the separate debug file it
// names (".gnu_debuglink") or else the file itself as the place of its symbols.
void read_debug_records(const char* module_path, DebugRecordList& out);
// The same over the file's bytes.
void read_debug_records(const uint8_t* data, uint64_t size, const char* module_path, DebugRecordList& out);
