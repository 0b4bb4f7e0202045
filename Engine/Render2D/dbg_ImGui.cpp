/*
 * Connects Dear ImGui to the engine: init creates the library's context on the engine allocator,
 * registers one static listener with the mouse, keyboard and touch panel, and uploads the font
 * atlas to a texture. From then on input events write straight into ImGui's IO block, with one
 * finger standing in for the left mouse button. The listener object also holds the pointer, touch
 * id and texture handle that the accessors return. After shutdown its handlers can still be called
 * but do nothing.
 */
#include "Engine/Render2D/dbg_ImGui.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "Core/core_Core.h"
#include "Core/core_InputListeners.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/mem_Allocator.h"
#include "Driver/input_InputSystem.h"
#include "Driver/input_Keyboard.h"
#include "Driver/input_Mouse.h"
#include "Driver/input_TouchPanel.h"
#include "Driver/RHI-Common/rhi_Handle.h"
#include "render-dx11/rhi_Texture.h"

namespace dbg {

namespace {

constexpr const char* ImGuiChannel = "ImGui";
constexpr int32_t ImGuiListenerPriority = 1000;
// In place of the fonts the library would embed: the Debian packages' files at the same sizes.
constexpr const char* ImGuiMonoFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr const char* ImGuiTinyFont = "/usr/share/fonts/truetype/proggy/ProggyTiny.ttf";

// Both callbacks go to the same allocator, since ImGui releases through imgui_free what it took
// from imgui_alloc.
void* imgui_alloc(size_t size, void*) { return mem::std_mem().alloc(size); }
void imgui_free(void* block, void*)
{
  if (block) mem::std_mem().free(block);
}

void imgui_window_size(float* w, float* h)
{
  int iw = 0, ih = 0;
  Core::instance().window_size(1, &iw, &ih);
  *w = float(iw);
  *h = float(ih);
}

// Every handler checks for a context: the listeners stay registered after shutdown destroyed it.
struct ImGuiInput final : MouseListener, KeyboardListener, TouchListener {
  float x = 0, y = 0;
  // Id of the one finger that drives the pointer, -1 for none; other fingers are ignored until it
  // lifts.
  int32_t touch = -1;
  rhi::Handle texture = rhi::InvalidHandle;

  static bool live() { return ::ImGui::GetCurrentContext() != nullptr; }

  void on_button_down(uint32_t b) override
  {
    if (live() && b < 3) ::ImGui::GetIO().MouseDown[b] = true;
  }
  void on_button_up(uint32_t b) override
  {
    if (live() && b < 3) ::ImGui::GetIO().MouseDown[b] = false;
  }
  // An absolute mouse gives its position directly and the delta is ignored. In other modes, or
  // with no mouse 0, deltas add to the last point: from (800, 450) a move of (5, -3) gives (805,
  // 447).
  void on_move(float dx, float dy, uint32_t) override
  {
    if (!live()) return;
    Mouse* m = InputSystem::instance().mouse(0);
    if (m && m->mode() == Mouse::Absolute) {
      const Vector2 p = m->get_position();
      x = p.x;
      y = p.y;
    } else {
      x += dx;
      y += dy;
    }
    ::ImGui::GetIO().MousePos = ImVec2(x, y);
  }
  void on_wheel(float steps, uint32_t) override
  {
    if (live()) ::ImGui::GetIO().MouseWheel = steps;
  }
  void on_key_down(uint32_t vk) override
  {
    // KeysDown has 512 entries and is indexed by the raw key code.
    if (live() && vk < 512) ::ImGui::GetIO().KeysDown[vk] = true;
  }
  void on_key_up(uint32_t vk) override
  {
    if (live() && vk < 512) ::ImGui::GetIO().KeysDown[vk] = false;
  }
  void on_char(uint32_t ch) override
  {
    if (live()) ::ImGui::GetIO().AddInputCharacterUTF16(ImWchar16(ch));
  }
  // Touch points are scaled by the window size: x 0.25 in a 1600 wide window becomes 400. If the
  // panel or the point is gone, the pointer stays where it was.
  void follow_touch(uint32_t id)
  {
    TouchPanel* panel = InputSystem::instance().get_touch_panel(false);
    TouchPanel::Point p;
    if (!panel || !panel->find_point(id, &p)) return;
    float w, h;
    imgui_window_size(&w, &h);
    x = p.x * w;
    y = p.y * h;
    ::ImGui::GetIO().MousePos = ImVec2(x, y);
  }
  void on_touch_down(uint32_t id) override
  {
    if (!live() || touch != -1) return;
    touch = int32_t(id);
    ::ImGui::GetIO().MouseDown[0] = true;
    follow_touch(id);
  }
  void on_touch_move(uint32_t id, float, float) override
  {
    if (live() && touch == int32_t(id)) follow_touch(id);
  }
  void on_touch_up(uint32_t id) override
  {
    if (!live() || touch != int32_t(id)) return;
    ::ImGui::GetIO().MouseDown[0] = false;
    touch = -1;
  }
};

ImGuiInput s_imgui_input;

// Reads the whole file into memory and adds it to the atlas at the given pixel height. A file that
// is absent, empty or cut short costs a warning and that one font, and init goes on.
void imgui_add_file_font(ImFontAtlas* atlas, const char* path, float pixels)
{
  std::FILE* f = std::fopen(path, "rb");
  if (!f) {
    Log::warning(ImGuiChannel, "font \"%s\" not found, left out\n", path);
    return;
  }
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  // The block must come from ImGui's MemAlloc, because the atlas later releases it with the
  // matching free. A size of 0, or -1 from ftell, leaves data null and takes the failure path.
  void* data = size > 0 ? ::ImGui::MemAlloc(size_t(size)) : nullptr;
  const bool ok = data && std::fread(data, 1, size_t(size), f) == size_t(size);
  std::fclose(f);
  if (!ok) {
    if (data) ::ImGui::MemFree(data);
    Log::warning(ImGuiChannel, "font \"%s\" could not be read, left out\n", path);
    return;
  }
  ImFontConfig cfg;
  cfg.OversampleH = 3;
  cfg.OversampleV = 2;
  // The atlas owns the data from here on and frees it with the context.
  atlas->AddFontFromMemoryTTF(data, int(size), pixels, &cfg);
}

} // namespace

// Order matters here: the allocator is set before the context exists, so that no block is taken
// from one allocator and given back to another.
void ImGui::init(bool render)
{
  // IMGUI_CHECKVERSION() spelled out: inside this namespace its unqualified ImGui:: would name the glue.
  ::ImGui::DebugCheckVersionAndDataLayout(IMGUI_VERSION, sizeof(ImGuiIO), sizeof(ImGuiStyle), sizeof(ImVec2),
                                          sizeof(ImVec4), sizeof(ImDrawVert), sizeof(ImDrawIdx));
  ::ImGui::SetAllocatorFunctions(&imgui_alloc, &imgui_free, nullptr);
  ::ImGui::CreateContext();

  InputSystem& input = InputSystem::instance();
  if (Mouse* m = input.mouse(0)) m->listeners().add(&s_imgui_input, ImGuiListenerPriority);
  if (Keyboard* kb = input.keyboard()) kb->listeners().add(&s_imgui_input, ImGuiListenerPriority);
  if (TouchPanel* tp = input.get_touch_panel(false)) tp->listeners().add(&s_imgui_input, ImGuiListenerPriority);
  float w, h;
  imgui_window_size(&w, &h);
  // The pointer starts in the middle of the window, which gives relative moves a point to add to.
  s_imgui_input.x = w * 0.5f;
  s_imgui_input.y = h * 0.5f;
  ImGuiIO& io = ::ImGui::GetIO();
  const int keys[][2] = {{ImGuiKey_Tab, 9},        {ImGuiKey_LeftArrow, 37}, {ImGuiKey_RightArrow, 39},
                         {ImGuiKey_UpArrow, 38},   {ImGuiKey_DownArrow, 40}, {ImGuiKey_PageUp, 33},
                         {ImGuiKey_PageDown, 34},  {ImGuiKey_Home, 36},      {ImGuiKey_End, 35},
                         {ImGuiKey_Delete, 46},    {ImGuiKey_Backspace, 8},  {ImGuiKey_Enter, 13},
                         {ImGuiKey_Escape, 27},    {ImGuiKey_A, 65},         {ImGuiKey_C, 67},
                         {ImGuiKey_V, 86},         {ImGuiKey_X, 88},         {ImGuiKey_Y, 89},
                         {ImGuiKey_Z, 90}};
  // KeyMap holds, for an ImGui key, the KeysDown index that on_key_down sets; Tab is looked up at
  // entry 9.
  for (const auto& k : keys) io.KeyMap[k[0]] = k[1];
  s_imgui_input.touch = -1;

  TASSERT(!render);

  io.DisplaySize = ImVec2(w, h);
  io.DeltaTime = 1.0f / 60.0f;
  io.IniFilename = "imgui.ini";

  ImFontAtlas* atlas = io.Fonts;
  atlas->AddFontDefault();
  imgui_add_file_font(atlas, ImGuiMonoFont, 11.0f);
  imgui_add_file_font(atlas, ImGuiTinyFont, 10.0f);
  unsigned char* pixels = nullptr;
  int aw = 0, ah = 0;
  // Asking for the pixels builds the atlas, so this comes after the last font is added. The pixels
  // stay the atlas's property.
  atlas->GetTexDataAsRGBA32(&pixels, &aw, &ah);

  rhi::TextureDesc d;
  d.type = rhi::ttTexture2D;
  d.format = rhi::tfA8R8G8B8;
  d.width = uint32_t(aw);
  d.height = uint32_t(ah);
  d.name = "imgui.font-atlas";
  s_imgui_input.texture = pixels ? rhi::create_texture(d) : rhi::InvalidHandle;
  if (s_imgui_input.texture == rhi::InvalidHandle) {
    // The context stays alive on this path, so input still arrives and shutdown still has work to
    // do.
    Log::error(ImGuiChannel, "font atlas texture (%ix%i) could not be made\n", aw, ah);
    return;
  }
  if (uint8_t* dst = static_cast<uint8_t*>(rhi::map_texture(s_imgui_input.texture, 0, 0))) {
    // The texture keeps blue first, the atlas red first.
    const size_t n = size_t(aw) * size_t(ah);
    for (size_t i = 0; i < n; ++i) {
      dst[4 * i + 0] = pixels[4 * i + 2];
      dst[4 * i + 1] = pixels[4 * i + 1];
      dst[4 * i + 2] = pixels[4 * i + 0];
      dst[4 * i + 3] = pixels[4 * i + 3];
    }
    rhi::unmap_texture(s_imgui_input.texture);
  }
  atlas->SetTexID(reinterpret_cast<ImTextureID>(uintptr_t(s_imgui_input.texture)));
}

void ImGui::shutdown()
{
  // A second call, or one without init, ends here.
  if (!::ImGui::GetCurrentContext()) return;
  ::ImGui::DestroyContext();
  if (s_imgui_input.texture != rhi::InvalidHandle) rhi::destroy_texture(s_imgui_input.texture);
  s_imgui_input.texture = rhi::InvalidHandle;
  s_imgui_input.touch = -1;
}

float ImGui::pointer_x() { return s_imgui_input.x; }
float ImGui::pointer_y() { return s_imgui_input.y; }
int32_t ImGui::tracked_touch() { return s_imgui_input.touch; }
uint32_t ImGui::font_texture() { return s_imgui_input.texture; }

} // namespace dbg
