#include "App/Game/qw_App_MainMenu.h"

#include <cstdio>
#include <cstring>

#include "App/Game/qw_App.h"
#include "App/Game/qw_GuiTheme.h"
#include "Core/core_Core.h"
#include "Core/dbg_Log.h"
#include "Driver/RHI-Common/rhi_PacketList.h"
#include "audio/a_MusicPlayer.h"
#include "Engine/Render2D/rhi_Render2D.h"
#include "render-dx11/rhi_RenderScene.h"
#include "render-dx11/rhi_SceneQueue.h"
#include "render-dx11/rhi_TextureAtlas.h"

namespace qw {

namespace {
constexpr const char* MainMenuChannel = "MainMenu";
}

bool App_MainMenu::Envelope::advance(float dt)
{
  const float t_total = total();
  if (time > t_total - 1e-6f) return false;
  time += dt;
  if (time < fade_in) alpha = fade_in > 0.0f ? time / fade_in : 1.0f;
  else if (time < fade_in + hold) alpha = 1.0f;
  else if (time < fade_in + hold + fade_out) alpha = 1.0f - (time - fade_in - hold) / fade_out;
  else alpha = 0.0f;
  return true;
}

App_MainMenu::App_MainMenu(App* app) : _app(app) {}

bool App_MainMenu::resolve_image(rhi::TextureImage& image, const char* name) { return resolve_built_image(image, name); }

void App_MainMenu::initialize()
{
  _bg_index = -1;
  for (int32_t& r : _recent) r = -1;
  resolve_image(_background, "bg.01");
  resolve_image(_overlay, "ui.bg");
}

void App_MainMenu::enter()
{
  ++_entries;
  if (_app && !_app->dev().no_music) {
    _app->music_player().play(FixedName("menu"));
    _app->set_music_level(1.0f, 0.3f);
  }
  // The first time the second background, later one by chance.
  if (_bg_index < 0) {
    _bg_index = 1;
  } else {
    _random.seed(Core::instance().frame_counter() * 0xDEADBABEu);
    _bg_index = _random.rand(BackgroundCount);
  }
  char name[16];
  std::snprintf(name, sizeof name, "bg.%02i", _bg_index + 1);
  resolve_image(_background, name);
  _envelope = Envelope{};
  _next_loaded = false;
  Log::note(MainMenuChannel, "entered\n");
}

void App_MainMenu::leave() { Log::note(MainMenuChannel, "left\n"); }

void App_MainMenu::pick_next_background()
{
  int32_t index = _bg_index;
  for (int tries = 0; tries < 100; ++tries) {
    index = _random.rand(BackgroundCount);
    bool recent = false;
    for (int32_t r : _recent) recent = recent || r == index;
    if (!recent) break;
  }
  _bg_index = index;
  for (int i = 0; i < 3; ++i) _recent[i] = _recent[i + 1];
  _recent[3] = index;
  std::snprintf(_next_name, sizeof _next_name, "bg.%02i", index + 1);
  resolve_image(_next_background, _next_name);
  _next_loaded = true;
}

void App_MainMenu::update(int32_t elapsed_ms)
{
  const float dt = float(elapsed_ms) * 0.001f;
  if (_app) _app->update_button_glyphs();
  _envelope.advance(dt);
  if (_next_loaded && _envelope.time > _envelope.total()) {
    resolve_image(_background, _next_name);
    _next_background.clear();
    _envelope = Envelope{};
    _next_loaded = false;
  } else if (!_next_loaded && BackgroundCount > 1 && _envelope.alpha < 1.0f) {
    pick_next_background();
  }
}

void App_MainMenu::draw()
{
  int w = 640, h = 480;
  Core::instance().window_size(1, &w, &h);
  rhi::RenderSceneDesc d;
  d.targets[0].texture = rhi::InvalidHandle;
  d.depth_target = rhi::InvalidHandle;
  d.label = "main-menu";
  rhi::Handle scene = rhi::InvalidHandle, list = rhi::InvalidHandle;
  rhi::create_packet_lists(&scene, d, 1, &list);
  if (list == rhi::InvalidHandle) return;
  rhi::submit_scene(scene);
  rhi::PacketList::begin(list, 0, 0, 0, 0);
  Render2D& r = Render2D::instance();
  r.begin();
  record_background(r, float(w), float(h), 1.0f);
  r.end(list, 0, 0, 0, 0);
  rhi::destroy_packet_list(list);
  rhi::close_scene(scene);
}

void App_MainMenu::record_background(Render2D& r, float width, float height, float ui_opacity)
{
  if (_background.frame_count())
    r.draw_image_fitted(&_background.frame(0), 0, 0, width, height, 200, 1, 1, 1, 1, Opaque, FitFill);
  if (_next_loaded && _next_background.frame_count())
    r.draw_image_fitted(&_next_background.frame(0), 0, 0, width, height, 199, 1, 1, 1, 1.0f - _envelope.alpha, Alpha,
                        FitFill);
  if (_overlay.frame_count()) r.draw_image_fitted(&_overlay.frame(0), 0, 0, width, height, 197, 1, 1, 1, 1, Alpha, FitFill);
  r.draw_rect(0, 0.13f * height, width, 0.135f * height, 1,
              pack_color_2d(117 / 255.0f, 162 / 255.0f, 209 / 255.0f, 0.25f), true, Alpha);
  if (_app) _app->render_ui(ui_opacity);
}

} // namespace qw
