#pragma once
// The keyboard of the game window's key messages: key downs (once, however long the key repeats), key
// ups, characters, and double presses of the watched keys timed on the ms clock.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_WndMsg.h"
#include "Driver/input_Keyboard.h"

class KeyboardWin32 final : public Keyboard, public WndMsgListener {
public:
  static constexpr const char* ClassName = "KeyboardWin32";
  static constexpr uint32_t DefaultDoublePressMs = 500;
  static constexpr uint32_t HistoryLength = 4;

  KeyboardWin32() = default;
  ~KeyboardWin32() override;

  bool initialize(uint32_t index) override;
  bool uninitialize() override;
  void set_double_press_interval(uint32_t ms) override { _double_press_ms = ms; }
  bool is_down(uint32_t vk) override;

  int on_wnd_msg(uint32_t message, uintptr_t param1, intptr_t param2) override;

  bool initialized() const { return _initialized; }
  bool is_watched(uint32_t vk) const;

private:
  struct Watched {
    uint32_t vk;
    uint8_t down;
  };
  struct Transition {
    uint32_t kind;  // 0 went down, 1 went up
    uint32_t tick;
    uint32_t vk;
  };

  Watched* find_watched(uint32_t vk);
  void remember(uint32_t kind, uint32_t vk);
  int key_down(uint32_t vk, bool repeat);
  int key_up(uint32_t vk);

  bool _initialized = false;
  Array<Watched> _watched;
  uint32_t _double_press_ms = DefaultDoublePressMs;
  Array<Transition> _history;
};
