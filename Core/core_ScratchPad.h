#pragma once
// The developer's scratch pad: "scratchpad.txt" beside the program, read into a SimpleConfig and read
// again, while the program runs, once its file has changed (checked once a second).
#include "Core/core_SimpleConfig.h"

class ScratchPad {
public:
  static constexpr const char* FileName = "scratchpad.txt";
  static constexpr float ReloadInterval = 1.0f;
  static constexpr size_t MaxFileBytes = 4095;

  // Created and loaded on first use.
  static SimpleConfig& instance();
  // Counts the time down and looks at the file when a second has run out.
  static void check_reload(float elapsed_seconds);
};
