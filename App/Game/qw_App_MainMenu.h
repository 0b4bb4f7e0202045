#pragma once
// The main-menu stage (stage 2): the menu's music and its changing full-screen background, faded in
// and out by an envelope, under the overlay image and the title band. The menu screens draw over it.
#include <cstdint>

#include "Core/core_Random.h"
#include "Core/core_Stage.h"
#include "render-dx11/rhi_TextureImage.h"

class Render2D;

namespace qw {

class App;

class App_MainMenu : public Stage {
public:
  static constexpr int32_t BackgroundCount = 40;

  struct Envelope {
    float fade_in = 0.0f, hold = 7.0f, fade_out = 1.2f, pause = 0.0f;
    float time = 0.0f, alpha = 0.0f;
    // Advances by dt seconds and sets alpha; false once the envelope has run its whole length.
    bool advance(float dt);
    float total() const { return fade_in + hold + fade_out + pause; }
  };

  explicit App_MainMenu(App* app);

  void initialize() override;
  void enter() override;
  void leave() override;
  void update(int32_t elapsed_ms) override;
  void draw() override;
  // The 2-D part of the menu's frame into an open Render2D pass: background, the next one fading in,
  // the overlay, the title band, then the GameUI frame at the opacity.
  void record_background(Render2D& r, float width, float height, float ui_opacity);

  int32_t background_index() const { return _bg_index; }
  const Envelope& envelope() const { return _envelope; }
  bool next_background_loaded() const { return _next_loaded; }
  uint32_t entries() const { return _entries; }

private:
  // "bg.%02i" of index + 1, when its atlas is built (no error for a background the content lacks).
  static bool resolve_image(rhi::TextureImage& image, const char* name);
  void pick_next_background();

  App* _app = nullptr;
  rhi::TextureImage _overlay, _background, _next_background;
  int32_t _bg_index = -1;
  int32_t _recent[4] = {-1, -1, -1, -1};
  Envelope _envelope;
  bool _next_loaded = false;
  char _next_name[16] = {};
  Random _random;
  uint32_t _entries = 0;
};

} // namespace qw
