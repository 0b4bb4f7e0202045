/*
 * Tests the start of the render device, its text tables and its two-step resize. The start-up
 * tests run check_startup or check_refused_device in a child process, whose exit code carries the
 * verdict while the details go to stderr. The other device tests use the one device that
 * support::render_env provides, so a change of size or mode must be undone for the tests after
 * them. request_resize only records a wish; apply_pending_resize carries it out or drops it. Pixel
 * checks clear the back buffer and read it back, which shows that the current view and texture
 * belong together.
 */
#include "render-dx11/rhi_Device.h"

#include <gtest/gtest.h>

#include <SDL2/SDL_video.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Driver/RHI-Common/rhi_Config.h"
#include "render-dx11/rhi_DeviceText.h"
#include "render-dx11/rhi_DynamicData.h"
#include "render-dx11/rhi_VertexBuffer.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_RenderDevice.h"

namespace {

using gpu::test::argb;

// One log line to look for. Level and channel must be equal; with prefix set only the start of the
// text is compared, because the adapter line goes on with a name and sizes that differ between
// machines.
struct Expected {
  LogLevel level;
  const char* channel;
  std::string text; // a prefix when prefix is set
  bool prefix = false;
};

// Runs in a child process of its own: one process makes one device. Prints what differs, returns 0 when
// every expected line came, in order.
int check_startup(bool debug)
{
  support::CaptureLog log(5);
  rhi_Config c;
  c.debug_runtime = debug ? 1 : 0;
  if (!rhi::create_device(c)) {
    std::fprintf(stderr, "create_device failed:\n%s", log.text().c_str());
    return 1;
  }
  std::vector<Expected> want;
  if (debug) want.push_back({LogLevel::Note, "rhi.DX11", "using debug runtime\n"});
  want.push_back({LogLevel::Note, "rhi.DX11", "created device & swap-chain\n"});
  want.push_back({LogLevel::Note, "rhi.DX11", "feature-level : 11.0\n"});
  want.push_back({LogLevel::Print, "", "  concurrent-create : no\n  command-lists     : no\n"});
  want.push_back({LogLevel::Print, "", "  TBDR              : no\n"});
  want.push_back({LogLevel::Print, "", "  device info\n    description   : ", true});
  want.push_back({LogLevel::Note, "rhi.DynamicData",
                  "inited with 3-buffering:\n  vertex-mem : 1'048'576\n  index-mem  : 65'536\n"});
  // Each expected line after the one before it; other lines may come between.
  size_t at = 0;
  int failures = 0;
  std::string device_info;
  // The cursor at moves past each line it looks at, so a match for one entry also fixes where the
  // search for the next begins. That checks the order without asking for neighbouring lines.
  for (const Expected& e : want) {
    bool found = false;
    while (!found && at < log.lines().size()) {
      const support::CapturedLine& l = log.lines()[at++];
      const bool text_ok = e.prefix ? l.text.rfind(e.text, 0) == 0 : l.text == e.text;
      found = l.level == e.level && l.channel == e.channel && text_ok;
      if (found && e.prefix) device_info = l.text;
    }
    if (!found) {
      std::fprintf(stderr, "missing or out of order: %s\n", e.text.c_str());
      ++failures;
      // A failed search has used up the log, so the next entry starts again from the top.
      // Otherwise one missing line would make the later entries look missing too. The failure is
      // already counted, so the result stays non-zero.
      at = 0;
    }
  }
  if (!debug && log.contains("using debug runtime")) {
    std::fprintf(stderr, "debug note without the flag\n");
    ++failures;
  }
  // The adapter: the GL renderer's name, no memory of its own, the machine's memory shared; sizes in
  // apostrophe-grouped digits.
  char renderer[128] = {};
  gpu::AdapterDesc a;
  rhi::device()->get_adapter_desc(&a);
  std::snprintf(renderer, sizeof(renderer), "%s", a.description);
  const std::string info_head = std::string("  device info\n    description   : ") + renderer +
                                "\n    local memory  : 0\n    system memory : 0\n    shared memory : ";
  // The first test also covers an empty device_info: it cannot begin with info_head, so the ||
  // stops there and back() is not called on an empty string. The apostrophe is the sign of grouped
  // digits, as in 1'048'576.
  if (device_info.rfind(info_head, 0) != 0 || device_info.find('\'') == std::string::npos ||
      device_info.back() != '\n') {
    std::fprintf(stderr, "device info:\n%s", device_info.c_str());
    ++failures;
  }
  int flags = 0;
  SDL_GL_GetAttribute(SDL_GL_CONTEXT_FLAGS, &flags);
  if (((flags & SDL_GL_CONTEXT_DEBUG_FLAG) != 0) != debug) {
    std::fprintf(stderr, "GL context flags %d\n", flags);
    ++failures;
  }
  if (failures) std::fprintf(stderr, "log:\n%s", log.text().c_str());
  return failures ? 1 : 0;
}

// Returns 0 only when create_device returned false, the error line was logged, and neither the
// device nor the dynamic data came up. The variable is set before the call because SDL reads it
// when its video part starts. The caller runs this in a child process, so later tests keep their
// real driver.
int check_refused_device()
{
  // No OpenGL at all: the device cannot be made and nothing behind it starts.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  support::CaptureLog log(5);
  const bool made = rhi::create_device(rhi_Config{});
  const bool logged = log.contains(LogLevel::Error, "rhi.DX11", "FAILED to create device/swap-chain:\n");
  const bool quiet = !rhi::device() && !rhi::dynamic_data().is_inited() && !log.contains("inited with");
  if (made || !logged || !quiet) {
    std::fprintf(stderr, "made %d logged %d quiet %d\n%s", made, logged, quiet, log.text().c_str());
    return 1;
  }
  return 0;
}

// Asks for the view and the texture anew at each call, so after a resize it works on the new back
// buffer. render_env comes first because the accessors need a device.
gpu::test::Image cleared_back_buffer(const float rgba[4])
{
  support::render_env();
  rhi::immediate_context()->clear_render_target_view(rhi::back_buffer_view(), rgba);
  return gpu::test::read_back(rhi::back_buffer());
}

} // namespace

TEST(DeviceStartup, LinesInOrderWithoutTheDebugNote)
{
  // EXPECT_EXIT runs the statement in a child process, and std::exit turns the returned flag into
  // its exit code. The empty pattern accepts whatever the child wrote to stderr.
  EXPECT_EXIT(std::exit(check_startup(false)), testing::ExitedWithCode(0), "");
}

TEST(DeviceStartup, DebugRuntimeAsksForADebugContext)
{
  EXPECT_EXIT(std::exit(check_startup(true)), testing::ExitedWithCode(0), "");
}

TEST(DeviceStartup, ARefusedDeviceFailsTheStart)
{
  EXPECT_EXIT(std::exit(check_refused_device()), testing::ExitedWithCode(0), "");
}

TEST(DeviceText, ErrorTextsByResultCode)
{
  // The last two rows take the fallback, which writes the code as eight upper-case hex digits and
  // ends in a newline, unlike the fixed texts.
  const struct {
    gpu::Result code;
    const char* text;
  } cases[] = {
      {gpu::result_ok, "No error occurred"},
      {gpu::result_fail, "An undetermined error occurred inside the Direct3D subsystem"},
      {gpu::result_invalid_arg, "An invalid parameter was passed to the returning function"},
      {gpu::result_out_of_memory, "Direct3D could not allocate sufficient memory to complete the call"},
      {gpu::result_not_impl, "Not implemented"},
      {gpu::result_no_interface, "No object interface is available"},
      {gpu::Result(0x8876086Du), "Not used"},
      {gpu::Result(0x88760868u), "The device has been lost but cannot be reset at this time. Therefore, rendering is "
                                 "not possible"},
      {gpu::Result(0x12345678u), "unknown D3D11 error (12345678)\n"},
      {gpu::result_invalid_call, "unknown D3D11 error (887A0001)\n"},
  };
  for (const auto& c : cases) EXPECT_STREQ(rhi::d3d_error_text(c.code), c.text) << std::hex << c.code;
}

TEST(DeviceText, TextureFormatsMapOntoDeviceFormatsTheLayerOffers)
{
  const struct {
    uint32_t texture_format;
    uint32_t device_format;
  } cases[] = {{1, 87},  {2, 88},  {11, 71}, {13, 74}, {15, 77}, {20, 61}, {31, 54}, {32, 34},
               {33, 10}, {34, 41}, {35, 16}, {36, 2},  {81, 55}, {82, 45}, {83, 40}};
  for (const auto& c : cases) {
    support::AssertProbe probe;
    const gpu::Format f = rhi::to_dxgi_format(c.texture_format);
    EXPECT_EQ(uint32_t(f), c.device_format) << c.texture_format;
    EXPECT_NE(gpu::format_info(f), nullptr) << c.texture_format;
    EXPECT_EQ(probe.count(), 0u);
  }
  // Numbers next to the mapped ones: 0 lies below 1, 3 just after 2, 12 between 11 and 13, and 84
  // just after 83. They must both return Unknown and raise the assertion.
  for (uint32_t unknown : {0u, 3u, 12u, 84u}) {
    support::AssertProbe probe;
    EXPECT_EQ(rhi::to_dxgi_format(unknown), gpu::Format::Unknown);
    EXPECT_TRUE(probe.reported("fmt != DXGI_FORMAT_UNKNOWN")) << unknown;
  }
}

TEST(DeviceText, FeatureLevelTexts)
{
  EXPECT_STREQ(rhi::feature_level_text(gpu::FeatureLevel::Level_11_0), "11.0");
  EXPECT_STREQ(rhi::feature_level_text(gpu::FeatureLevel::Level_10_1), "9.3");
  EXPECT_STREQ(rhi::feature_level_text(gpu::FeatureLevel::Level_9_3), "9.3");
  EXPECT_STREQ(rhi::feature_level_text(gpu::FeatureLevel::Level_9_2), "9.2");
  EXPECT_STREQ(rhi::feature_level_text(gpu::FeatureLevel::Level_9_1), "9.1");
}

TEST(Device, ServicesComeUpWithTheDevice)
{
  support::render_env();
  ASSERT_NE(rhi::device(), nullptr);
  EXPECT_EQ(rhi::feature_level(), gpu::FeatureLevel::Level_11_0);
  ASSERT_NE(rhi::active_config(), nullptr);
  EXPECT_EQ(rhi::vertex_heap().device(), rhi::device());
  EXPECT_EQ(rhi::index_heap().device(), rhi::device());
  EXPECT_TRUE(rhi::dynamic_data().is_inited());
  // Entry 2 is the third vertex buffer, so the ring has at least three. 0x100000 bytes is the
  // 1'048'576 of the start-up line.
  EXPECT_EQ(rhi::dynamic_data().vertex_entry(2).size, 0x100000u);
  // No window in the core: the hidden one has the core's default size, and so has the depth buffer.
  EXPECT_EQ(rhi::current_width(), 640u);
  EXPECT_EQ(rhi::current_height(), 480u);
  EXPECT_EQ(rhi::depth_buffer()->desc().width, 640u);
  EXPECT_EQ(rhi::depth_buffer()->desc().format, gpu::Format::D16_UNorm);
  EXPECT_EQ(rhi::back_buffer()->desc().format, gpu::Format::B8G8R8A8_UNorm);
  EXPECT_EQ(rhi::swap_chain()->desc().buffer_count, 2u);
  // A second device is refused: the first one stays.
  gpu::Device* first = rhi::device();
  support::AssertProbe probe;
  EXPECT_FALSE(rhi::create_device(rhi_Config{}));
  EXPECT_EQ(rhi::device(), first);
}

TEST(Device, AClearedBackBufferReadsBackItsColour)
{
  const float teal[4] = {0.0f, 0.5f, 0.75f, 1.0f};
  const gpu::test::Image img = cleared_back_buffer(teal);
  EXPECT_EQ(img.width, rhi::current_width());
  EXPECT_TRUE(gpu::test::pixels_match(img, {{0, 0, argb(0, 0.5f, 0.75f)},
                                            {img.width - 1, img.height - 1, argb(0, 0.5f, 0.75f)},
                                            {img.width / 2, img.height / 3, argb(0, 0.5f, 0.75f)}}));
  EXPECT_EQ(gpu::failed(rhi::swap_chain()->present(0, 0)), false);
}

TEST(Device, ResizesApplyAtTheFrameEnd)
{
  support::render_env();
  const float red[4] = {1, 0, 0, 1};
  const uint32_t w0 = rhi::current_width(), h0 = rhi::current_height();
  support::CaptureLog log(5);

  // Equal to the current state: nothing is made again.
  const uint64_t before = rhi::back_buffer()->uid();
  rhi::request_resize(w0, h0, false);
  EXPECT_TRUE(rhi::resize_pending());
  rhi::apply_pending_resize();
  EXPECT_FALSE(rhi::resize_pending());
  EXPECT_EQ(rhi::back_buffer()->uid(), before);
  EXPECT_FALSE(log.contains("swapchain resized"));

  // Only the full-screen flag: the buffers are made again at the same size.
  rhi::request_resize(w0, h0, true);
  rhi::apply_pending_resize();
  EXPECT_NE(rhi::back_buffer()->uid(), before);
  EXPECT_TRUE(rhi::current_full_screen());
  EXPECT_EQ(rhi::back_buffer()->desc().width, w0);
  char line[64];
  std::snprintf(line, sizeof(line), "swapchain resized to %ux%u\n", w0, h0);
  EXPECT_TRUE(log.contains(LogLevel::Note, "rhi", line));

  // A new size: back buffer and depth buffer both take it, and the screenshot copy is dropped.
  rhi::screenshot_staging() = gpu::test::make_texture(4, 4, gpu::Format::B8G8R8A8_UNorm, nullptr, 0, 0);
  rhi::request_resize(320, 200, true);
  rhi::request_resize(96, 40, true); // a later request replaces the earlier one
  rhi::apply_pending_resize();
  EXPECT_TRUE(log.contains(LogLevel::Note, "rhi", "swapchain resized to 96x40\n"));
  EXPECT_FALSE(log.contains("320x200"));
  EXPECT_FALSE(rhi::screenshot_staging());
  EXPECT_EQ(rhi::current_width(), 96u);
  EXPECT_EQ(rhi::current_height(), 40u);
  EXPECT_EQ(rhi::depth_buffer()->desc().width, 96u);
  EXPECT_EQ(rhi::depth_buffer()->desc().height, 40u);
  const gpu::test::Image img = cleared_back_buffer(red);
  EXPECT_EQ(img.width, 96u);
  EXPECT_EQ(img.height, 40u);
  EXPECT_TRUE(gpu::test::pixels_match(img, {{95, 39, argb(1, 0, 0)}}));

  // Refusals: someone still holds the back buffer, or the size is beyond the device. The request goes,
  // the size stays and drawing goes on with views of the current size.
  struct Refusal {
    const char* what;
    uint32_t w, h;
    bool hold;
  } refusals[] = {{"back buffer held", 50, 50, true}, {"too large", 100000, 8, false}};
  for (const Refusal& r : refusals) {
    log.clear();
    gpu::Texture2D* held = nullptr;
    // get_buffer hands out a reference of its own, and that open reference is what makes the
    // resize fail. It is given back right after the attempt, before anything is drawn.
    if (r.hold) rhi::swap_chain()->get_buffer(0, &held);
    rhi::request_resize(r.w, r.h, true);
    rhi::apply_pending_resize();
    if (held) held->release();
    EXPECT_TRUE(log.contains(LogLevel::Error, "rhi", "failed to resize swapchain\n")) << r.what;
    EXPECT_FALSE(rhi::resize_pending()) << r.what;
    EXPECT_EQ(rhi::current_width(), 96u) << r.what;
    // A refused resize must still leave views in place. cleared_back_buffer goes through the
    // render target view below, so the test stops here if there is none.
    ASSERT_NE(rhi::back_buffer_view(), nullptr) << r.what;
    ASSERT_NE(rhi::depth_view(), nullptr) << r.what;
    EXPECT_EQ(rhi::depth_buffer()->desc().width, 96u) << r.what;
    const float green[4] = {0, 1, 0, 1};
    const gpu::test::Image after = cleared_back_buffer(green);
    EXPECT_EQ(after.width, 96u) << r.what;
    EXPECT_TRUE(gpu::test::pixels_match(after, {{10, 10, argb(0, 1, 0)}})) << r.what;
  }
  // The log was cleared at the start of the last case, so this reads the "too large" case alone:
  // the error line is followed by the text for result_invalid_arg.
  EXPECT_TRUE(log.contains("failed to resize swapchain\nAn invalid parameter"));

  // Back to the starting size and out of full-screen, for the tests that follow on the same
  // device.
  rhi::request_resize(w0, h0, false);
  rhi::apply_pending_resize();
  EXPECT_EQ(rhi::current_width(), w0);
  EXPECT_FALSE(rhi::current_full_screen());
}
