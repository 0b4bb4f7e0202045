#pragma once
// One device, swap chain and set of compiled shaders shared by every test of a binary, plus pixel helpers:
// read back, compare within a tolerance, and write the PNG beside the log when a comparison fails.
#include "Platform/gpu/gpu_Device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gpu::test {

struct Shaders {
  Ref<VertexShader> vs;           // POSITION, TEXCOORD0, COLOR0; cbuffer b0 {xform, tint}
  Ref<VertexShader> vs_instanced; // plus per-instance TEXCOORD1 offset and COLOR1
  Ref<PixelShader> ps_textured;   // t0 with s0, times the colour
  Ref<PixelShader> ps_color;
  std::vector<uint8_t> vs_code;   // device code of vs, for input layouts
  std::vector<uint8_t> vs_instanced_code;
  Ref<InputLayout> layout;
  Ref<InputLayout> layout_instanced;
};

struct Env {
  Ref<Device> device;
  Ref<DeviceContext> context;
  Ref<SwapChain> swap_chain;
  FeatureLevel level = FeatureLevel::Level_9_1;
  Shaders shaders;
};

// Made on first use; the test fails with the reason when the device cannot be made.
Env& env();

// Gives env() a device made elsewhere (the render interface's), before its first use: one process has
// one GL context. False when env() already has a device or the shaders do not build on this one.
bool attach(Device* device, DeviceContext* context, SwapChain* swap_chain);

// Compiles one stage and returns the device code (the bytes a shader is created from) or fails the test.
std::vector<uint8_t> compile(ShaderStage stage, const char* name, const char* source);

struct Vertex {
  float x, y, z;
  float u, v;
  float r, g, b, a;
};

// Matrix rows as the shaders' constant buffer receives them: transposed from the row-vector form.
struct Constants {
  float xform[16];
  float tint[4];
};
Constants constants(float sx, float sy, float tx, float ty, const float tint[4] = nullptr);

Ref<Buffer> make_buffer(uint32_t bind, const void* data, uint32_t size, Usage usage = Usage::Default);
Ref<Texture2D> make_target(uint32_t w, uint32_t h, Format f = Format::B8G8R8A8_UNorm, uint32_t extra_bind = 0);
Ref<RenderTargetView> make_rtv(Texture2D* t);

// The quad of the four vertices (-1,1)..(1,-1) with texture coordinates 0..1 and a colour.
std::vector<Vertex> quad(float x0, float y0, float x1, float y1, float z, const float rgba[4]);
extern const uint16_t quad_indices[6];

// The four quad vertices as two triangles of a list, clockwise (front-facing by default) or not.
std::vector<Vertex> triangles(const std::vector<Vertex>& quad, bool clockwise = true);

Ref<Buffer> make_constants(const Constants& k);
// Binds a vertex buffer made from the vertices and the constants to vertex slot b0, then draws the list.
void draw_triangles(DeviceContext& c, const std::vector<Vertex>& v, Buffer* constants);

Ref<Texture2D> make_texture(uint32_t w, uint32_t h, Format f, const void* data, uint32_t pitch,
                            uint32_t bind = bind_shader_resource, uint32_t mips = 1, uint32_t misc = 0);
Ref<ShaderResourceView> make_srv(Texture2D* t, const ShaderResourceViewDesc* desc = nullptr);
Ref<DepthStencilView> make_dsv(Texture2D* t);
Ref<SamplerState> make_sampler(Filter f, AddressMode a = AddressMode::Clamp);

// The bytes of one subresource, rows tightly packed, through a staging copy and a read map.
std::vector<uint8_t> read_subresource(Texture2D* texture, uint32_t subresource);

// The bytes of a buffer, through a staging copy and a read map.
std::vector<uint8_t> read_buffer(Buffer* buffer);

// Binds the target, a full viewport and the plain pipeline with default states.
void bind_target(DeviceContext& c, RenderTargetView* rtv, DepthStencilView* dsv, uint32_t w, uint32_t h);

struct Image {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> bgra; // 4 bytes a pixel, top row first
  uint32_t at(uint32_t x, uint32_t y) const; // 0xAARRGGBB
};

// Copies a B8G8R8A8 texture through a staging texture and maps it.
Image read_back(Texture2D* texture);

struct Probe {
  uint32_t x, y;
  uint32_t argb;
};

// Compares each probe within tolerance per channel; on a mismatch the image is written as "<test>.png".
::testing::AssertionResult pixels_match(const Image& image, const std::vector<Probe>& probes, int tolerance = 1);

// Writes a PNG beside the test log and returns its path.
std::string save_png(const Image& image, const std::string& name);

uint32_t argb(float r, float g, float b, float a = 1.0f);

} // namespace gpu::test
