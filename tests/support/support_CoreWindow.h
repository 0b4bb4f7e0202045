#pragma once
// A real SDL window handed to the core as one of its windows (1 unless told), as the program does, so
// that what asks the core for a window's size (cameras' fields of view) gets a real one.
#include <cstdint>

#include "Core/core_Core.h"
#include "Platform/window/win_Window.h"

namespace support {

class CoreTestWindow final : public CoreWindow {
public:
  CoreTestWindow(uint32_t w, uint32_t h, const char* title = "test", int index = 1) : _index(index)
  {
    ok = _window.create(title, w, h, win::Style::Windowed, &CoreTestWindow::ignore, nullptr, false);
    win::pump_messages();
    Core::instance().set_window(this, _index);
  }
  ~CoreTestWindow() override { Core::instance().set_window(nullptr, _index); }
  CoreTestWindow(const CoreTestWindow&) = delete;
  CoreTestWindow& operator=(const CoreTestWindow&) = delete;
  bool client_size(int* width, int* height) const override
  {
    uint32_t w = 0, h = 0;
    _window.client_size(&w, &h);
    *width = int(w);
    *height = int(h);
    return true;
  }
  void set_title(const char*) override {}
  bool ok = false;

private:
  static void ignore(void*, win::Window&, const win::Msg&) {}
  int _index;
  win::Window _window;
};

} // namespace support
