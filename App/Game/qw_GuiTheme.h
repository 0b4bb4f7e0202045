#pragma once
// The game's look of every GameUI item: fonts per language, colours, images and nine-part frames,
// decorations chosen by the item's tag. Fonts and images are looked up on the first drawing call.
#include <cstdint>

#include "App/Game/qw_GuiColors.h"
#include "Core/core_Color.h"
#include "Engine/Render2D/gui_GameUI.h"
#include "render-dx11/rhi_TextureImage.h"

namespace qw {

class App;

// Resolves "atlas.image" only when the atlas is loaded, without a report: artwork the content does not
// hold yet leaves the image empty and the log clean.
bool resolve_built_image(rhi::TextureImage& image, const char* name);

class GuiTheme final : public GameUI::Theme {
public:
  GuiTheme();
  ~GuiTheme() override;

  // Each frame before the draw: the running time (seconds), whether the last input was the mouse, the
  // opacity every alpha is multiplied by.
  void set_frame_state(App* app, float time, bool mouse_mode, float opacity);

  void draw_pointer(int x, int y) override;
  void draw_dummy(const GameUI::DrawInfo& info) override;
  void draw_panel(const GameUI::DrawInfo& info, bool selected) override;
  void draw_button(const GameUI::DrawInfo& info, const char* text, bool selected) override;
  void draw_custom(const GameUI::DrawInfo& info, void* user) override;
  void draw_text(const GameUI::DrawInfo& info, const char* text) override;
  void draw_range_bar(const GameUI::DrawInfo& info, float value0, float value1) override;
  void draw_bar(const GameUI::DrawInfo& info, float value) override;

  // The HUD font of the selected locale's language.
  uint32_t font() const;
  static uint32_t layer(uint32_t level) { return uint32_t(ui_layer(level)); }

private:
  enum ImageSlot : uint32_t {
    ImgUpgradePoint, ImgWorldThumb, ImgLocked, ImgButtonCorner, ImgButtonTop, ImgButtonLeft, ImgButtonCornerS,
    ImgFrameCorner, ImgFrameTop, ImgFrameVert, ImgFrameBottom, ImgFrameBg, ImgUiButtonFill, ImgCheckmark,
    ImgCheckmarkChecked, ImgArrowLeft, ImgArrowRight, ImgNew, ImgIconInfo, ImgIconGoal, ImgIconEq, ImgIconUneq,
    ImageCount
  };
  void load();
  const rhi::TextureImage::Frame* frame_of(ImageSlot slot) const;
  void draw_inset_image(const GameUI::DrawInfo& info, ImageSlot slot, const Color& c);
  // The world thumbnail's frame, and the veil and lock over a world not yet open.
  void draw_world_thumb_frame(const GameUI::DrawInfo& info);
  void draw_arrows(const GameUI::DrawInfo& info, float x, float y, float w, float h, const Color& c, uint32_t l);
  void draw_text_box(const char* text, float x, float y, float w, float h, uint32_t font, const Color& c, uint32_t l,
                     int32_t value);

  App* _app = nullptr;
  float _time = 0.0f;
  bool _mouse_mode = false;
  float _opacity = 1.0f;
  Color _accent{0.8f, 0.5f, 0.0f, 1.0f}, _pulse_white{1, 1, 1, 1};
  bool _load_pending = true;
  uint32_t _fonts[4] = {0, 0, 0, 0}; // ui.hud, zhs.hud, ja.hud, the title font
  rhi::TextureImage* _images = nullptr;
  // Text colours chosen to read at 4.5:1 or better on the dimmed backdrop and the panels' fills: white for
  // the selected item, a light grey-blue for the others, a warm beige for headings and hints, a dimmer
  // grey (still readable) for what is locked. Unselected frames recede so the selected one stands out.
  Color _white{1, 1, 1, 1}, _grey{0.72f, 0.76f, 0.82f, 1}, _light_grey{0.86f, 0.88f, 0.9f, 1}, _dim_grey, _frame_grey,
      _frame_white{1, 1, 1, 1}, _dark_grey;
};

} // namespace qw
