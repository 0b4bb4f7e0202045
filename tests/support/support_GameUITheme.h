#pragma once
// Themes for GameUI in tests: a plain one over Render2D (flat colours per item state, texts drawn with
// a font through Render2D::draw_text) for pictures, and a recording one that keeps every call.
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Render2D/gui_GameUI.h"

namespace support {

class PlainTheme : public GameUI::Theme {
public:
  // Colours are 0xAABBGGRR (red in the low byte), as Render2D packs them.
  uint32_t button = 0xFF804020u, button_selected = 0xFF20C0F0u, panel = 0xFF302020u, panel_selected = 0xFF504040u;
  uint32_t bar_back = 0xFF404040u, bar_fill = 0xFF20E020u, text_color = 0xFFFFFFFFu, pointer = 0xFFFFFFFFu;
  uint32_t font = 0;
  uint32_t layer = 20;

  void draw_pointer(int x, int y) override;
  void draw_dummy(const GameUI::DrawInfo&) override {}
  void draw_panel(const GameUI::DrawInfo& info, bool selected) override;
  void draw_button(const GameUI::DrawInfo& info, const char* text, bool selected) override;
  void draw_custom(const GameUI::DrawInfo&, void*) override {}
  void draw_text(const GameUI::DrawInfo& info, const char* text) override;
  void draw_range_bar(const GameUI::DrawInfo& info, float value0, float value1) override;
  void draw_bar(const GameUI::DrawInfo& info, float value) override;
};

class RecordingTheme : public GameUI::Theme {
public:
  struct Call {
    std::string op;
    GameUI::DrawInfo info;
    std::string text;
    bool selected = false;
    float v0 = 0, v1 = 0;
  };
  std::vector<Call> calls;

  void draw_pointer(int x, int y) override;
  void draw_dummy(const GameUI::DrawInfo& info) override;
  void draw_panel(const GameUI::DrawInfo& info, bool selected) override;
  void draw_button(const GameUI::DrawInfo& info, const char* text, bool selected) override;
  void draw_custom(const GameUI::DrawInfo& info, void* user) override;
  void draw_text(const GameUI::DrawInfo& info, const char* text) override;
  void draw_range_bar(const GameUI::DrawInfo& info, float value0, float value1) override;
  void draw_bar(const GameUI::DrawInfo& info, float value) override;
};

} // namespace support
