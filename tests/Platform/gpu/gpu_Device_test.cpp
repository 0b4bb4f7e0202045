/*
 * Exercises the device and its swap chain through their public calls: capability queries, clearing
 * and reading back the back buffer, resizing, and refusal of bad descriptions. The tests work on
 * the objects that env() hands out, so a change to the swap chain outlasts the test that makes it.
 * That is why the resize test ends by restoring 64x64, the size the back-buffer test expects.
 * References from get_buffer belong to the caller and have to be given up before a resize. Failure
 * paths are checked by result code and, for most creation calls, by the out pointer too.
 */
#include "tests/support/support_GpuDevice.h"

#include <cstdlib>
#include <cstring>

namespace gpu::test {
namespace {

TEST(GpuDevice, RunsHeadlessOnAnOpenGLDeviceOfLevel11)
{
  Env& e = env();
  // scripts/test asks for the offscreen driver; any other would mean the test ran against a display.
  const char* wanted = std::getenv("SDL_VIDEODRIVER");
  // With the variable unset or naming another driver, this check is skipped and the rest of the
  // test still runs.
  if (wanted && std::strcmp(wanted, "offscreen") == 0) {
    EXPECT_STREQ(e.device->video_driver(), "offscreen");
  }
  EXPECT_EQ(e.level, FeatureLevel::Level_11_0);
  EXPECT_EQ(e.device->feature_level(), FeatureLevel::Level_11_0);

  AdapterDesc a;
  ASSERT_EQ(e.device->get_adapter_desc(&a), result_ok);
  EXPECT_GT(std::strlen(a.description), 0u);
  EXPECT_GT(a.shared_system_memory, 0u);
  // Both fields start as true, so the false expected below can only come from the call having
  // written it. The architecture query further down uses the same trick.
  ThreadingSupport t{true, true};
  ASSERT_EQ(e.device->check_threading_support(&t), result_ok);
  EXPECT_FALSE(t.driver_command_lists);
  ArchitectureInfo arch{true};
  ASSERT_EQ(e.device->check_architecture_info(&arch), result_ok);
  EXPECT_FALSE(arch.tile_based_deferred_renderer);
  EXPECT_EQ(e.device->check_threading_support(nullptr), result_invalid_arg);
}

TEST(GpuDevice, BackBufferClearsPresentsAndReadsBack)
{
  Env& e = env();
  Texture2D* bb = nullptr;
  ASSERT_EQ(e.swap_chain->get_buffer(0, &bb), result_ok);
  // get_buffer hands over a reference; adopt takes it without adding another, so the Ref's
  // destructor gives it back.
  Ref<Texture2D> back = Ref<Texture2D>::adopt(bb);
  EXPECT_EQ(back->desc().format, Format::B8G8R8A8_UNorm);
  EXPECT_EQ(back->desc().width, 64u);
  EXPECT_EQ(back->desc().height, 64u);
  Ref<RenderTargetView> rtv = make_rtv(back.get());
  const float color[4] = {1.0f, 0.5f, 0.25f, 1.0f};
  e.context->clear_render_target_view(rtv.get(), color);
  EXPECT_EQ(e.swap_chain->present(0, 0), result_ok);
  // The read comes after present, so the test also requires the drawn contents to survive
  // presenting.
  Image img = read_back(back.get());
  // 0.5 * 255 = 127.5 rounds to 0x80 and 0.25 * 255 = 63.75 to 0x40, so the literal spells the
  // same colour and cross-checks argb().
  EXPECT_TRUE(pixels_match(img, {{0, 0, argb(1, 0.5f, 0.25f)}, {63, 63, argb(1, 0.5f, 0.25f)}, {10, 50, 0xFFFF8040}}));
  Texture2D* none = nullptr;
  EXPECT_EQ(e.swap_chain->get_buffer(1, &none), result_invalid_arg);
}

TEST(GpuDevice, ResizeChangesTheBackBufferAndIsRefusedWhileItIsHeld)
{
  Env& e = env();
  Texture2D* bb = nullptr;
  ASSERT_EQ(e.swap_chain->get_buffer(0, &bb), result_ok);
  // bb still holds the buffer here. The identical call succeeds once that reference is released,
  // which pins the refusal on the reference and not on the arguments.
  EXPECT_EQ(e.swap_chain->resize_buffers(2, 32, 16, Format::B8G8R8A8_UNorm, 0), result_invalid_call);
  bb->release();
  ASSERT_EQ(e.swap_chain->resize_buffers(2, 32, 16, Format::B8G8R8A8_UNorm, 0), result_ok);
  ASSERT_EQ(e.swap_chain->get_buffer(0, &bb), result_ok);
  Ref<Texture2D> back = Ref<Texture2D>::adopt(bb);
  Ref<RenderTargetView> rtv = make_rtv(back.get());
  const float green[4] = {0, 1, 0, 1};
  e.context->clear_render_target_view(rtv.get(), green);
  EXPECT_EQ(e.swap_chain->present(0, 0), result_ok);
  Image img = read_back(back.get());
  EXPECT_EQ(img.width, 32u);
  EXPECT_EQ(img.height, 16u);
  EXPECT_TRUE(pixels_match(img, {{31, 15, 0xFF00FF00}}));
  // Back to the size the other tests draw at.
  rtv.reset();
  // The buffer has to be let go before the next call, or the resize would be refused as at the top
  // of this test.
  back.reset();
  EXPECT_EQ(e.swap_chain->resize_buffers(2, 64, 64, Format::Unknown, 0), result_ok);
}

TEST(GpuDevice, RefusesDescriptionsItCannotHonour)
{
  Device& d = *env().device;
  struct Case {
    const char* what;
    BufferDesc desc;
  } buffers[] = {
      {"empty", {0, Usage::Default, bind_vertex_buffer, 0, 0, 0}},
      {"constant not 16-byte sized", {20, Usage::Default, bind_constant_buffer, 0, 0, 0}},
      {"constant mixed with vertex", {32, Usage::Default, bind_constant_buffer | bind_vertex_buffer, 0, 0, 0}},
      {"dynamic without CPU writes", {64, Usage::Dynamic, bind_vertex_buffer, 0, 0, 0}},
      {"staging bound to the pipeline", {64, Usage::Staging, bind_vertex_buffer, cpu_access_read, 0, 0}},
      {"immutable without data", {64, Usage::Immutable, bind_index_buffer, 0, 0, 0}},
  };
  for (const Case& c : buffers) {
    // A non-null junk value shows that a failed create_buffer overwrites the out pointer with null
    // and does not just leave it alone.
    Buffer* b = reinterpret_cast<Buffer*>(1);
    // The null initial data is what makes the immutable case invalid; the other cases fail on
    // their description.
    EXPECT_EQ(d.create_buffer(c.desc, nullptr, &b), result_invalid_arg) << c.what;
    EXPECT_EQ(b, nullptr) << c.what;
  }
  auto tex = [](uint32_t w, uint32_t h, Format f, uint32_t bind, uint32_t misc = 0, uint32_t array = 1) {
    Texture2DDesc t;
    t.width = w;
    t.height = h;
    t.format = f;
    t.bind_flags = bind;
    t.misc_flags = misc;
    t.array_size = array;
    return t;
  };
  struct TexCase {
    const char* what;
    Texture2DDesc desc;
  } textures[] = {
      {"no format", tex(4, 4, Format::Unknown, bind_shader_resource)},
      {"vertex-only format", tex(4, 4, Format::R32G32B32_Float, bind_shader_resource)},
      {"block format not a multiple of 4", tex(6, 4, Format::BC1_UNorm, bind_shader_resource)},
      {"depth as render target", tex(4, 4, Format::D16_UNorm, bind_render_target)},
      {"colour as depth", tex(4, 4, Format::B8G8R8A8_UNorm, bind_depth_stencil)},
      {"mips generated without render-target binding", tex(4, 4, Format::B8G8R8A8_UNorm, bind_shader_resource, misc_generate_mips)},
      {"cube of five faces", tex(4, 4, Format::B8G8R8A8_UNorm, bind_shader_resource, misc_texture_cube, 5)},
      {"array without cube", tex(4, 4, Format::B8G8R8A8_UNorm, bind_shader_resource, 0, 2)},
  };
  for (const TexCase& c : textures) {
    Texture2D* t = nullptr;
    EXPECT_EQ(d.create_texture_2d(c.desc, nullptr, &t), result_invalid_arg) << c.what;
    EXPECT_EQ(t, nullptr) << c.what;
  }
  Texture2DDesc too_many = tex(4, 4, Format::B8G8R8A8_UNorm, bind_shader_resource);
  // A 4x4 texture has three levels, 4x4, 2x2 and 1x1, so a fourth cannot exist.
  too_many.mip_levels = 4;
  Texture2D* t = nullptr;
  EXPECT_EQ(d.create_texture_2d(too_many, nullptr, &t), result_invalid_arg);

  DepthStencilDesc stencil;
  stencil.stencil_enable = true;
  DepthStencilState* ds = nullptr;
  // Stencil gets its own code: the request is well formed but unsupported, unlike the invalid
  // arguments above.
  EXPECT_EQ(d.create_depth_stencil_state(stencil, &ds), result_not_impl);
  SamplerDesc bad_filter;
  bad_filter.filter = Filter(0x55);
  SamplerState* s = nullptr;
  EXPECT_EQ(d.create_sampler_state(bad_filter, &s), result_invalid_arg);
}

} // namespace
} // namespace gpu::test
