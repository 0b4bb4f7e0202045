/*
 * Gives GPU tests one shared device with a small set of compiled shaders, helpers that create
 * buffers, textures and views, and readers that bring results back to the CPU. env() creates the
 * device on first use unless attach has already supplied one, so attach has to come before any
 * helper that uses env(). A drawing test typically goes from bind_target through draw_triangles to
 * read_back and pixels_match, which saves the image when a probe fails. Reading back works by
 * copying into a staging resource and mapping that.
 */
#include "tests/support/support_GpuDevice.h"

#include "Platform/gpu/gpu_ShaderCompiler.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace gpu::test {

namespace {

// The position is a row vector multiplied from the left, and constants() lays out its matrix to
// suit. The names and types in vertex_in must agree with basic_elements.
const char* const vs_source = R"(#line 1 "test_basic.vs"
cbuffer Frame : register(b0)
{
  float4x4 xform;
  float4 tint;
};
struct vertex_in { float3 position : POSITION; float2 uv : TEXCOORD0; float4 color : COLOR0; };
struct vertex_out { float2 uv : TEXCOORD0; float4 color : COLOR0; float4 position : SV_Position; };
vertex_out main(vertex_in i)
{
  vertex_out o;
  o.position = mul(float4(i.position, 1.0), xform);
  o.uv = i.uv;
  o.color = (i.color * tint);
  return o;
}
)";

// Reads no constant buffer: positions are already in clip space and are only moved by the offset
// of the instance. uv is written as zero to give the textured pixel shader a value for its input.
const char* const vs_instanced_source = R"(#line 1 "test_instanced.vs"
struct vertex_in { float3 position : POSITION; float2 offset : TEXCOORD1; float4 color : COLOR1; };
struct vertex_out { float4 color : COLOR0; float2 uv : TEXCOORD0; float4 position : SV_Position; };
vertex_out main(vertex_in i)
{
  vertex_out o;
  o.position = float4((i.position.xy + i.offset), i.position.z, 1.0);
  o.uv = float2(0.0, 0.0);
  o.color = i.color;
  return o;
}
)";

// The pixel stage declares its inputs in another order than the vertex stage writes them.
const char* const ps_textured_source = R"(#line 1 "test_textured.ps"
Texture2D albedo_texture : register(t0);
SamplerState albedo_sampler : register(s0);
struct fragment_in { float4 position : SV_POSITION; float4 color : COLOR0; float2 uv : TEXCOORD0; };
float4 main(fragment_in i) : SV_Target0
{
  return (albedo_texture.Sample(albedo_sampler, i.uv) * i.color);
}
)";

// Reads only the interpolated colour, so it needs no texture or sampler and works with either
// vertex shader.
const char* const ps_color_source = R"(#line 1 "test_color.ps"
struct fragment_in { float4 position : SV_POSITION; float4 color : COLOR0; };
float4 main(fragment_in i) : SV_Target0
{
  return i.color;
}
)";

// The offsets follow the order in which quad() fills a vertex: three floats of position take 12
// bytes, two of uv take 8, and the colour starts at byte 20.
const InputElementDesc basic_elements[] = {
    {"POSITION", 0, Format::R32G32B32_Float, 0, 0, InputClass::PerVertex, 0},
    {"TEXCOORD", 0, Format::R32G32_Float, 0, 12, InputClass::PerVertex, 0},
    {"COLOR", 0, Format::R32G32B32A32_Float, 0, 20, InputClass::PerVertex, 0},
};

// Slot 0 advances per vertex, slot 1 once per instance. append_aligned_element places the colour
// straight after the 8-byte offset, at byte 8, and the UNorm format reaches the shader as floats
// from 0 to 1.
const InputElementDesc instanced_elements[] = {
    {"POSITION", 0, Format::R32G32B32_Float, 0, 0, InputClass::PerVertex, 0},
    {"TEXCOORD", 1, Format::R32G32_Float, 1, 0, InputClass::PerInstance, 1},
    {"COLOR", 1, Format::R8G8B8A8_UNorm, 1, append_aligned_element, InputClass::PerInstance, 1},
};

// Names the step that failed; env() reports it before aborting.
std::string init_error;

bool build_shaders(Env& e);

bool init(Env& e)
{
  SwapChainDesc sc;
  sc.width = 64;
  sc.height = 64;
  SwapChain* chain = nullptr;
  Device* device = nullptr;
  DeviceContext* context = nullptr;
  Result r = create_device_and_swap_chain(nullptr, 0, 0, sc, &chain, &device, &e.level, &context);
  if (failed(r)) {
    char text[64];
    std::snprintf(text, sizeof(text), "device creation failed: %08X", uint32_t(r));
    init_error = text;
    return false;
  }
  // adopt is used for objects this code has just created; attach assigns the caller's pointers
  // directly instead.
  e.device = Ref<Device>::adopt(device);
  e.context = Ref<DeviceContext>::adopt(context);
  e.swap_chain = Ref<SwapChain>::adopt(chain);
  return build_shaders(e);
}

bool build_shaders(Env& e)
{
  Device* device = e.device.get();
  Shaders& s = e.shaders;
  // The vertex bytecode is kept in the environment because the input layouts below are created
  // against it, while the pixel bytecode is needed only until its shaders exist.
  s.vs_code = compile(ShaderStage::Vertex, "test_basic.vs", vs_source);
  s.vs_instanced_code = compile(ShaderStage::Vertex, "test_instanced.vs", vs_instanced_source);
  std::vector<uint8_t> ps1 = compile(ShaderStage::Pixel, "test_textured.ps", ps_textured_source);
  std::vector<uint8_t> ps2 = compile(ShaderStage::Pixel, "test_color.ps", ps_color_source);
  VertexShader* vs = nullptr;
  PixelShader* ps = nullptr;
  InputLayout* il = nullptr;
  // The comma expression stores the name of the failing step and then returns false; the steps
  // below do the same.
  if (failed(device->create_vertex_shader(s.vs_code.data(), s.vs_code.size(), &vs))) return init_error = "vs", false;
  s.vs = Ref<VertexShader>::adopt(vs);
  if (failed(device->create_vertex_shader(s.vs_instanced_code.data(), s.vs_instanced_code.size(), &vs))) return init_error = "vs2", false;
  s.vs_instanced = Ref<VertexShader>::adopt(vs);
  if (failed(device->create_pixel_shader(ps1.data(), ps1.size(), &ps))) return init_error = "ps", false;
  s.ps_textured = Ref<PixelShader>::adopt(ps);
  if (failed(device->create_pixel_shader(ps2.data(), ps2.size(), &ps))) return init_error = "ps2", false;
  s.ps_color = Ref<PixelShader>::adopt(ps);
  if (failed(device->create_input_layout(basic_elements, 3, s.vs_code.data(), s.vs_code.size(), &il))) return init_error = "il", false;
  s.layout = Ref<InputLayout>::adopt(il);
  if (failed(device->create_input_layout(instanced_elements, 3, s.vs_instanced_code.data(), s.vs_instanced_code.size(), &il)))
    return init_error = "il2", false;
  s.layout_instanced = Ref<InputLayout>::adopt(il);
  return true;
}

// Kept to the end of the process: shutting the video system down unloads the driver, whose own
// allocations would then read as leaks of unknown origin.
Env& env_storage()
{
  static Env& e = *new Env;
  return e;
}

bool g_attached = false;

} // namespace

std::vector<uint8_t> compile(ShaderStage stage, const char* name, const char* source)
{
  std::vector<uint8_t> out;
  std::string messages;
  if (!compile_shader(stage, name, source, out, messages)) {
    ADD_FAILURE() << "compiling " << name << ":\n" << messages;
    return {};
  }
  // The compiled output starts with a four-byte length n, followed by n bytes of code. With n =
  // 100 the bytes 4 to 103 are returned and whatever comes after them is dropped.
  uint32_t n = 0;
  std::memcpy(&n, out.data(), 4);
  return std::vector<uint8_t>(out.begin() + 4, out.begin() + 4 + n);
}

// Lets a program that already has a device share it with these helpers. It returns false for a
// null device or when the environment already holds one, so it cannot replace the device that
// env() created.
bool attach(Device* device, DeviceContext* context, SwapChain* swap_chain)
{
  Env& e = env_storage();
  if (e.device || !device) return false;
  e.device = device;
  e.context = context;
  e.swap_chain = swap_chain;
  e.level = device->feature_level();
  g_attached = build_shaders(e);
  return g_attached;
}

Env& env()
{
  Env& e = env_storage();
  // Evaluated once, on the first call, and g_attached is read only then. A failure aborts the
  // process, since the helpers use the device without checking it.
  static bool ok = g_attached || init(e);
  if (!ok) {
    ADD_FAILURE() << init_error;
    std::abort();
  }
  return e;
}

Constants constants(float sx, float sy, float tx, float ty, const float tint[4])
{
  Constants c{};
  // HLSL stores constant buffer matrices by column unless told otherwise, so each group of four is
  // one column and the shader computes x * sx + tx. With sx = 0.5 and tx = 0.25, x = 1 lands at
  // 0.75.
  const float m[16] = {sx, 0, 0, tx, 0, sy, 0, ty, 0, 0, 1, 0, 0, 0, 0, 1};
  std::memcpy(c.xform, m, sizeof(m));
  // A null tint means all ones, which leaves the vertex colours as they are.
  for (int i = 0; i < 4; ++i) c.tint[i] = tint ? tint[i] : 1.0f;
  return c;
}

Ref<Buffer> make_buffer(uint32_t bind, const void* data, uint32_t size, Usage usage)
{
  BufferDesc d;
  d.byte_width = size;
  d.bind_flags = bind;
  d.usage = usage;
  // A dynamic buffer is filled by mapping it, which needs CPU write access.
  if (usage == Usage::Dynamic) d.cpu_access_flags = cpu_access_write;
  SubresourceData init{data, 0, 0};
  Buffer* b = nullptr;
  EXPECT_EQ(env().device->create_buffer(d, data ? &init : nullptr, &b), result_ok);
  return Ref<Buffer>::adopt(b);
}

Ref<Texture2D> make_target(uint32_t w, uint32_t h, Format f, uint32_t extra_bind)
{
  Texture2DDesc d;
  d.width = w;
  d.height = h;
  d.format = f;
  // The three depth formats get the depth-stencil binding and any other format the render-target
  // one, as a texture cannot have both. A further depth format has to be added to this test.
  d.bind_flags = extra_bind | (f == Format::D16_UNorm || f == Format::D24_UNorm_S8_UInt || f == Format::D32_Float
                                   ? bind_depth_stencil
                                   : bind_render_target);
  Texture2D* t = nullptr;
  EXPECT_EQ(env().device->create_texture_2d(d, nullptr, &t), result_ok);
  return Ref<Texture2D>::adopt(t);
}

Ref<RenderTargetView> make_rtv(Texture2D* t)
{
  RenderTargetView* v = nullptr;
  EXPECT_EQ(env().device->create_render_target_view(t, nullptr, &v), result_ok);
  return Ref<RenderTargetView>::adopt(v);
}

// The same two triangles as triangles() makes with clockwise set, for indexed drawing of the
// corners from quad().
const uint16_t quad_indices[6] = {0, 1, 2, 2, 1, 3};

// v is 0 along y0 and 1 along y1. The winding noted below holds for x0 < x1 and y0 > y1, as in
// (-1, 1) to (1, -1), which covers the whole target; swapping one pair turns the face round.
std::vector<Vertex> quad(float x0, float y0, float x1, float y1, float z, const float c[4])
{
  // Clockwise on screen with y up in clip space: the front face by default.
  return {
      {x0, y0, z, 0, 0, c[0], c[1], c[2], c[3]},
      {x1, y0, z, 1, 0, c[0], c[1], c[2], c[3]},
      {x0, y1, z, 0, 1, c[0], c[1], c[2], c[3]},
      {x1, y1, z, 1, 1, c[0], c[1], c[2], c[3]},
  };
}

// Expands the first four corners into six vertices for drawing without indices. Without clockwise
// both triangles are reversed, which makes them back faces under the default state.
std::vector<Vertex> triangles(const std::vector<Vertex>& q, bool clockwise)
{
  if (clockwise) return {q[0], q[1], q[2], q[2], q[1], q[3]};
  return {q[0], q[2], q[1], q[2], q[3], q[1]};
}

Ref<Buffer> make_constants(const Constants& k)
{
  return make_buffer(bind_constant_buffer, &k, sizeof(k));
}

// Builds a vertex buffer for this one call and binds just that and the constants. Target, shaders,
// layout and topology must be set beforehand, as bind_target does.
void draw_triangles(DeviceContext& c, const std::vector<Vertex>& v, Buffer* constants)
{
  Ref<Buffer> vb = make_buffer(bind_vertex_buffer, v.data(), uint32_t(v.size() * sizeof(Vertex)));
  Buffer* vbs[] = {vb.get()};
  const uint32_t stride = sizeof(Vertex), offset = 0;
  c.ia_set_vertex_buffers(0, 1, vbs, &stride, &offset);
  c.vs_set_constant_buffers(0, 1, &constants);
  c.draw(uint32_t(v.size()), 0);
}

Ref<Texture2D> make_texture(uint32_t w, uint32_t h, Format f, const void* data, uint32_t pitch, uint32_t bind, uint32_t mips,
                            uint32_t misc)
{
  Texture2DDesc d;
  d.width = w;
  d.height = h;
  d.format = f;
  d.bind_flags = bind;
  d.mip_levels = mips;
  d.misc_flags = misc;
  // A cube map has six faces, and data must then hold six slices one after another.
  d.array_size = (misc & misc_texture_cube) ? 6 : 1;
  Texture2D* t = nullptr;
  if (data) {
    // Only the top level of each slice gets data; the rest stays undefined.
    const uint32_t levels = mips ? mips : 1;
    // Entries are ordered by slice and then by level, so slice s begins at s * levels: with 3
    // levels, the top of the second slice is entry 3.
    std::vector<SubresourceData> init(size_t(d.array_size) * levels);
    const FormatInfo* fi = format_info(f);
    // The step from one slice to the next in data comes from the format and size, not from pitch,
    // so the slices must be tightly packed.
    const size_t slice_size = fi ? format_level_size(*fi, w, h) : 0;
    for (uint32_t s = 0; s < d.array_size; ++s)
      init[size_t(s) * levels] = {static_cast<const uint8_t*>(data) + s * slice_size, pitch, 0};
    EXPECT_EQ(env().device->create_texture_2d(d, mips ? init.data() : nullptr, &t), result_ok) << uint32_t(f);
    // With mips 0 the device chooses the length of the chain, so the data is uploaded after
    // creation, when the texture's own description gives the level count needed for the
    // subresource index.
    if (t && !mips) {
      for (uint32_t s = 0; s < d.array_size; ++s)
        env().context->update_subresource(t, s * t->desc().mip_levels, nullptr,
                                          static_cast<const uint8_t*>(data) + s * slice_size, pitch, 0);
    }
  } else {
    EXPECT_EQ(env().device->create_texture_2d(d, nullptr, &t), result_ok) << uint32_t(f);
  }
  return Ref<Texture2D>::adopt(t);
}

Ref<ShaderResourceView> make_srv(Texture2D* t, const ShaderResourceViewDesc* desc)
{
  ShaderResourceView* v = nullptr;
  EXPECT_EQ(env().device->create_shader_resource_view(t, desc, &v), result_ok);
  return Ref<ShaderResourceView>::adopt(v);
}

Ref<DepthStencilView> make_dsv(Texture2D* t)
{
  DepthStencilView* v = nullptr;
  EXPECT_EQ(env().device->create_depth_stencil_view(t, nullptr, &v), result_ok);
  return Ref<DepthStencilView>::adopt(v);
}

Ref<SamplerState> make_sampler(Filter f, AddressMode a)
{
  SamplerDesc d;
  d.filter = f;
  d.address_u = d.address_v = d.address_w = a;
  SamplerState* s = nullptr;
  EXPECT_EQ(env().device->create_sampler_state(d, &s), result_ok);
  return Ref<SamplerState>::adopt(s);
}

// Returns one subresource with its rows packed tightly, or nothing plus a test failure. sub counts
// through the levels of each slice in turn: with 3 levels, sub 4 is level 1 of the second slice.
std::vector<uint8_t> read_subresource(Texture2D* texture, uint32_t sub)
{
  Texture2DDesc d = texture->desc();
  // The staging copy keeps the size, format, levels and slices of the source, because a
  // whole-resource copy needs them to match. Bindings and mip generation are dropped, since a
  // staging texture cannot have them.
  d.bind_flags = 0;
  d.misc_flags &= ~uint32_t(misc_generate_mips);
  d.usage = Usage::Staging;
  d.cpu_access_flags = cpu_access_read;
  Texture2D* staging = nullptr;
  if (failed(env().device->create_texture_2d(d, nullptr, &staging))) {
    ADD_FAILURE() << "no staging texture";
    return {};
  }
  // Owned from here on, so the early return below releases it too.
  Ref<Texture2D> s = Ref<Texture2D>::adopt(staging);
  DeviceContext& c = *env().context;
  c.copy_resource(staging, texture);
  MappedSubresource m;
  if (failed(c.map(staging, sub, MapType::Read, 0, &m))) {
    ADD_FAILURE() << "map failed";
    return {};
  }
  const FormatInfo& fi = *format_info(d.format);
  const uint32_t level = sub % d.mip_levels;
  // Each level halves the size but never goes below 1: a 64 by 16 texture is 2 by 1 at level 5.
  const uint32_t w = std::max(1u, d.width >> level), h = std::max(1u, d.height >> level);
  // Taken from the format and not from w and h alone, because a row of a block-compressed format
  // covers several lines of pixels.
  const uint32_t row = format_row_pitch(fi, w), rows = format_rows(fi, h);
  std::vector<uint8_t> out(size_t(row) * rows);
  // The mapped rows may be padded to a larger pitch, so they are copied one at a time.
  for (uint32_t y = 0; y < rows; ++y)
    std::memcpy(&out[size_t(y) * row], static_cast<uint8_t*>(m.data) + size_t(y) * m.row_pitch, row);
  c.unmap(staging, sub);
  return out;
}

std::vector<uint8_t> read_buffer(Buffer* buffer)
{
  // Starts from a fresh description and takes over only the size, so the source's bindings do not
  // reach the staging buffer.
  BufferDesc d;
  d.byte_width = buffer->desc().byte_width;
  d.usage = Usage::Staging;
  d.cpu_access_flags = cpu_access_read;
  Buffer* staging = nullptr;
  if (failed(env().device->create_buffer(d, nullptr, &staging))) {
    ADD_FAILURE() << "no staging buffer";
    return {};
  }
  Ref<Buffer> s = Ref<Buffer>::adopt(staging);
  DeviceContext& c = *env().context;
  c.copy_resource(staging, buffer);
  MappedSubresource m;
  if (failed(c.map(staging, 0, MapType::Read, 0, &m))) {
    ADD_FAILURE() << "map failed";
    return {};
  }
  std::vector<uint8_t> out(static_cast<uint8_t*>(m.data), static_cast<uint8_t*>(m.data) + d.byte_width);
  c.unmap(staging, 0);
  return out;
}

void bind_target(DeviceContext& c, RenderTargetView* rtv, DepthStencilView* dsv, uint32_t w, uint32_t h)
{
  // Clearing comes first, as it would undo everything set below. Callers must bind their own
  // blend, depth, constant and texture state after this call, and may then replace the default
  // shaders.
  c.clear_state();
  // A null rtv binds no colour target, for passes that write depth only.
  c.om_set_render_targets(rtv ? 1 : 0, &rtv, dsv);
  Viewport vp{0, 0, float(w), float(h), 0, 1};
  c.rs_set_viewports(1, &vp);
  c.ia_set_primitive_topology(Topology::TriangleList);
  c.ia_set_input_layout(env().shaders.layout.get());
  c.vs_set_shader(env().shaders.vs.get());
  c.ps_set_shader(env().shaders.ps_color.get());
}

// The stored bytes run blue, green, red, alpha and come back in the order argb() packs: 10 20 30
// FF gives 0xFF302010. The coordinates are not checked here; pixels_match tests them before
// calling.
uint32_t Image::at(uint32_t x, uint32_t y) const
{
  const uint8_t* p = &bgra[(size_t(y) * width + x) * 4];
  return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// Expects a texture with one level and four bytes per pixel in BGRA order; nothing is converted.
// read_subresource is the way to read other formats and levels.
Image read_back(Texture2D* texture)
{
  Image img;
  Texture2DDesc d = texture->desc();
  d.mip_levels = 1;
  d.bind_flags = 0;
  d.misc_flags = 0;
  d.usage = Usage::Staging;
  d.cpu_access_flags = cpu_access_read;
  if (texture->desc().mip_levels != 1) {
    ADD_FAILURE() << "read_back wants one level";
    return img;
  }
  Texture2D* staging = nullptr;
  if (failed(env().device->create_texture_2d(d, nullptr, &staging))) {
    ADD_FAILURE() << "no staging texture";
    return img;
  }
  Ref<Texture2D> s = Ref<Texture2D>::adopt(staging);
  DeviceContext& c = *env().context;
  c.copy_resource(staging, texture);
  MappedSubresource m;
  if (failed(c.map(staging, 0, MapType::Read, 0, &m))) {
    ADD_FAILURE() << "map failed";
    return img;
  }
  img.width = d.width;
  img.height = d.height;
  img.bgra.resize(size_t(d.width) * d.height * 4);
  for (uint32_t y = 0; y < d.height; ++y)
    std::memcpy(&img.bgra[size_t(y) * d.width * 4], static_cast<uint8_t*>(m.data) + size_t(y) * m.row_pitch, d.width * 4);
  c.unmap(staging, 0);
  return img;
}

std::string save_png(const Image& image, const std::string& name)
{
  // The PNG writer wants red first, so red and blue change places in a copy and the image itself
  // stays untouched.
  std::vector<uint8_t> rgba(image.bgra.size());
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    rgba[i] = image.bgra[i + 2];
    rgba[i + 1] = image.bgra[i + 1];
    rgba[i + 2] = image.bgra[i];
    // Opaque, as a screen shows it: blends leave target alpha that viewers would show their own
    // background through.
    rgba[i + 3] = 255;
  }
  // Written to the working directory, where an earlier image of the same name is replaced.
  std::string path = (std::filesystem::current_path() / (name + ".png")).string();
  stbi_write_png(path.c_str(), int(image.width), int(image.height), 4, rgba.data(), int(image.width * 4));
  return path;
}

::testing::AssertionResult pixels_match(const Image& image, const std::vector<Probe>& probes, int tolerance)
{
  // Collects every failing probe before returning. An empty report means success, so an empty list
  // of probes passes.
  std::string report;
  for (const Probe& p : probes) {
    if (p.x >= image.width || p.y >= image.height) {
      report += "probe outside the image\n";
      continue;
    }
    const uint32_t got = image.at(p.x, p.y);
    // The tolerance applies to each channel alone: with 2, 0x80 matches 0x82 but not 0x83. The
    // first channel that is off reports the pixel and ends the loop, so a probe gives at most one
    // line.
    for (int shift = 0; shift < 32; shift += 8) {
      int a = int((got >> shift) & 0xFF), b = int((p.argb >> shift) & 0xFF);
      if (std::abs(a - b) > tolerance) {
        char line[128];
        std::snprintf(line, sizeof(line), "(%u,%u): got %08X, want %08X\n", p.x, p.y, got, p.argb);
        report += line;
        break;
      }
    }
  }
  if (report.empty()) return ::testing::AssertionSuccess();
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "pixels";
  // Names of parameterised tests contain slashes, which would be taken for directories in the
  // path.
  for (char& ch : name)
    if (ch == '/') ch = '_';
  return ::testing::AssertionFailure() << report << "image written to " << save_png(image, name);
}

uint32_t argb(float r, float g, float b, float a)
{
  // Clamps to 0 to 1 and rounds to the nearest step of 255, so 0.5 becomes 127.5 and then 128. A
  // NaN ends up as 0, because fmax returns its other argument.
  auto q = [](float v) { return uint32_t(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f)); };
  return q(a) << 24 | q(r) << 16 | q(g) << 8 | q(b);
}

} // namespace gpu::test
