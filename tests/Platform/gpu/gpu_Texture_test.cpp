// Textures on real pixels: every format uploaded, sampled and read back; cubes, mip chains, views.
#include "tests/support/support_GpuDevice.h"

#include <cstring>

namespace gpu::test {
namespace {

const float white[4] = {1, 1, 1, 1};
const float black[4] = {0, 0, 0, 1};

// Alpha comes first, so the result is 0xAARRGGBB: pack(255, 170, 0, 85) gives 0xFFAA0055. Each
// byte is widened before its shift, because 255 << 24 does not fit a signed int.
uint32_t pack(uint8_t a, uint8_t r, uint8_t g, uint8_t b) { return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b; }

// Low byte first, the order in which block endpoints and half floats lie in texture memory: 0x3C00
// goes out as 00, 3C.
void put16(std::vector<uint8_t>& out, uint16_t v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); }
void put32f(std::vector<uint8_t>& out, float f) { uint8_t b[4]; std::memcpy(b, &f, 4); out.insert(out.end(), b, b + 4); }

// Values that half and single floats hold exactly, and their half bit patterns.
const float values[4] = {0.0f, 0.25f, 0.5f, 1.0f};
// Runs parallel to values, so entry k must stay the same number in both. 0x3400 has exponent field
// 13 and no mantissa bits, which is 2^(13 - 15) = 0.25.
const uint16_t half_bits[4] = {0x0000, 0x3400, 0x3800, 0x3C00};
// Rounds to the nearest byte: 0.25 gives 63.75 + 0.5, cut to 64, and 0.5 gives 128.
uint8_t value8(int k) { return uint8_t(values[k] * 255.0f + 0.5f); }

// A 565 colour block: endpoints, then the index of texel x in bits 2x of row byte; each row picks 0, 1, 2, 3.
void colour_block(std::vector<uint8_t>& out, uint16_t c0, uint16_t c1)
{
  put16(out, c0);
  put16(out, c1);
  // 0xE4 is 11 10 01 00 in binary, and the lowest pair belongs to the leftmost texel.
  for (int row = 0; row < 4; ++row) out.push_back(0xE4);
}

// Filled by brace lists that may stop after expect, so the two defaulted members have to stay
// last. Texel i lies at x = i % 4, y = i / 4.
struct FormatCase {
  const char* what;
  Format format;
  std::vector<uint8_t> level0; // 4 x 4 texels (one block for BC formats)
  uint32_t expect[16];         // sampled colour of each texel, 0xAARRGGBB
  // Handed to pixels_match. The block formats raise it to 2, since decoders may round the
  // in-between colours differently.
  int tolerance = 1;
  // When false, every fourth byte read back is left out of the comparison, because the format
  // gives that byte no meaning.
  bool compare_alpha_bytes = true;
};

std::vector<FormatCase> format_cases()
{
  std::vector<FormatCase> cases;
  {
    FormatCase c{"B8G8R8A8", Format::B8G8R8A8_UNorm, {}, {}};
    for (int i = 0; i < 16; ++i) {
      // The channels run at different rates and directions, so swapped channels show: texel 5 has
      // b 80, g 175, r 40, a 133. The bytes are stored b, g, r, a, while pack takes a, r, g, b.
      const uint8_t b = uint8_t(i * 16), g = uint8_t(255 - i * 16), r = uint8_t(i * 8), a = uint8_t(128 + i);
      c.level0.insert(c.level0.end(), {b, g, r, a});
      c.expect[i] = pack(a, r, g, b);
    }
    cases.push_back(c);
  }
  {
    FormatCase c{"B8G8R8X8 reads alpha as one", Format::B8G8R8X8_UNorm, {}, {}};
    for (int i = 0; i < 16; ++i) {
      const uint8_t b = uint8_t(i * 16), g = uint8_t(255 - i * 16), r = uint8_t(i * 8);
      // The unused byte goes up as 0 while 255 is expected, so returning the stored byte as alpha
      // would fail.
      c.level0.insert(c.level0.end(), {b, g, r, 0});
      c.expect[i] = pack(255, r, g, b);
    }
    c.compare_alpha_bytes = false;
    cases.push_back(c);
  }
  {
    FormatCase c{"R8", Format::R8_UNorm, {}, {}};
    for (int i = 0; i < 16; ++i) {
      // Steps of 17 cover the whole byte range in 16 texels, as 15 * 17 = 255. Green and blue,
      // which the format lacks, read as 0 and alpha as one.
      c.level0.push_back(uint8_t(i * 17));
      c.expect[i] = pack(255, uint8_t(i * 17), 0, 0);
    }
    cases.push_back(c);
  }
  struct FloatFormat {
    const char* what;
    Format format;
    int channels;
    bool half;
  } floats[] = {
      {"R16 float", Format::R16_Float, 1, true},        {"R16G16 float", Format::R16G16_Float, 2, true},
      {"R16G16B16A16 float", Format::R16G16B16A16_Float, 4, true}, {"R32 float", Format::R32_Float, 1, false},
      {"R32G32 float", Format::R32G32_Float, 2, false}, {"R32G32B32A32 float", Format::R32G32B32A32_Float, 4, false},
  };
  for (const FloatFormat& f : floats) {
    FormatCase c{f.what, f.format, {}, {}};
    for (int i = 0; i < 16; ++i) {
      // Channels beyond f.channels keep these defaults, which are what sampling returns for
      // channels a format does not have.
      uint8_t ch[4] = {0, 0, 0, 255};
      for (int k = 0; k < f.channels; ++k) {
        // Shifting by the channel makes neighbouring channels differ. Texel 1 of a four-channel
        // format holds 0.25, 0.5, 1, 0 and is expected as pack(0, 64, 128, 255).
        const int v = (i + k) % 4;
        f.half ? put16(c.level0, half_bits[v]) : put32f(c.level0, values[v]);
        ch[k] = value8(v);
      }
      c.expect[i] = pack(ch[3], ch[0], ch[1], ch[2]);
    }
    cases.push_back(c);
  }
  // Block formats: texel x of every row takes colour index x.
  const uint32_t four_colour[4] = {pack(255, 255, 0, 0), pack(255, 0, 0, 255), pack(255, 170, 0, 85), pack(255, 85, 0, 170)};
  {
    FormatCase c{"BC1, four colours", Format::BC1_UNorm, {}, {}, 2};
    // BC1 picks its mode by comparing the endpoints as numbers: 0xF800 is above 0x001F, which
    // selects four opaque colours.
    colour_block(c.level0, 0xF800, 0x001F); // red, blue
    for (int i = 0; i < 16; ++i) c.expect[i] = four_colour[i % 4];
    cases.push_back(c);
  }
  {
    FormatCase c{"BC1, three colours and transparent", Format::BC1_UNorm, {}, {}, 2};
    colour_block(c.level0, 0x001F, 0xF800); // first endpoint not above the second
    // In this mode index 2 is the plain average, 127.5 rounded to 128, and index 3 is black with
    // zero alpha.
    const uint32_t three[4] = {pack(255, 0, 0, 255), pack(255, 255, 0, 0), pack(255, 128, 0, 128), 0};
    for (int i = 0; i < 16; ++i) c.expect[i] = three[i % 4];
    cases.push_back(c);
  }
  {
    FormatCase c{"BC2", Format::BC2_UNorm, {}, {}, 2};
    // Two 4-bit alphas to a byte, the even texel in the low half: k = 3 gives 0x76 for texels 6
    // and 7.
    for (int k = 0; k < 8; ++k) c.level0.push_back(uint8_t((2 * k) | (2 * k + 1) << 4)); // texel i: alpha i/15
    colour_block(c.level0, 0x001F, 0xF800); // always four colours, whatever the endpoint order
    const uint32_t rgb[4] = {0x0000FF, 0xFF0000, 0x5500AA, 0xAA0055};
    // Multiplying by 17 widens a 4-bit alpha to 8 bits, so 15 becomes 255. Blue is the first
    // endpoint here, so index 2 is 0x5500AA, mostly blue.
    for (int i = 0; i < 16; ++i) c.expect[i] = uint32_t(i * 17) << 24 | rgb[i % 4];
    cases.push_back(c);
  }
  {
    FormatCase c{"BC3", Format::BC3_UNorm, {}, {}, 2};
    // The first endpoint being above the second is what selects this mode; the other order would
    // give six steps plus fixed 0 and 255.
    c.level0.push_back(255); // alpha endpoints: eight-step mode
    c.level0.push_back(0);
    uint64_t bits = 0;
    // Sixteen 3-bit indices fill 48 bits, texel i from bit 3i. Texel 9 takes index 1, placed at
    // bit 27.
    for (int i = 0; i < 16; ++i) bits |= uint64_t(i % 8) << (3 * i);
    // Low byte first; the first byte is 0x88, from index 1 at bit 3 and index 2 at bit 6.
    for (int k = 0; k < 6; ++k) c.level0.push_back(uint8_t(bits >> (8 * k)));
    colour_block(c.level0, 0xFFFF, 0x0000); // white, black
    // Index n from 2 up is (8 - n) / 7 of 255: n = 2 gives 218.6, taken as 219, and n = 7 gives
    // 36.
    const uint8_t alpha[8] = {255, 0, 219, 182, 146, 109, 73, 36};
    const uint8_t grey[4] = {255, 0, 170, 85};
    for (int i = 0; i < 16; ++i) c.expect[i] = pack(alpha[i % 8], grey[i % 4], grey[i % 4], grey[i % 4]);
    cases.push_back(c);
  }
  return cases;
}

// Draws a texture into a target of its size, one pixel per texel, and returns the picture.
Image sample(ShaderResourceView* srv, uint32_t w, uint32_t h, PixelShader* ps = nullptr)
{
  DeviceContext& c = *env().context;
  Ref<Texture2D> target = make_target(w, h);
  Ref<RenderTargetView> rtv = make_rtv(target.get());
  // A pixel the quad misses stays half grey at half alpha, which differs even from the opaque grey
  // the mip test expects.
  const float clear[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  c.clear_render_target_view(rtv.get(), clear);
  bind_target(c, rtv.get(), nullptr, w, h);
  c.ps_set_shader(ps ? ps : env().shaders.ps_textured.get());
  ShaderResourceView* srvs[] = {srv};
  c.ps_set_shader_resources(0, 1, srvs);
  // Point filtering takes one texel for each pixel, so neighbours cannot blend into the colours
  // compared.
  Ref<SamplerState> point = make_sampler(Filter::MinMagMipPoint);
  SamplerState* samplers[] = {point.get()};
  c.ps_set_samplers(0, 1, samplers);
  Ref<Buffer> cb = make_constants(constants(1, 1, 0, 0));
  draw_triangles(c, triangles(quad(-1, 1, 1, -1, 0.5f, white)), cb.get());
  // Drops the bindings before the local target, view, sampler and constants go out of scope, so
  // the next draw starts from a clean state.
  c.clear_state();
  return read_back(target.get());
}

// Each format is checked by two routes: the top level is drawn and compared as colours, then both
// levels are read back and compared as bytes. The first catches a wrong decode, the second a wrong
// upload or readback.
TEST(GpuTexture, EveryFormatUploadsSamplesAndReadsBack)
{
  for (const FormatCase& k : format_cases()) {
    SCOPED_TRACE(k.what);
    const FormatInfo* fi = format_info(k.format);
    ASSERT_TRUE(fi);
    // Two levels: the second one's data differs from the first, so a level mix-up shows.
    std::vector<uint8_t> level1(format_level_size(*fi, 2, 2));
    // Picks bytes from level 0 in steps of 7, wrapping at its size, so the same line serves every
    // format. For R8 the four bytes come from positions 3, 10, 1 and 8.
    for (size_t i = 0; i < level1.size(); ++i) level1[i] = k.level0[(i * 7 + 3) % k.level0.size()];
    if (k.format == Format::B8G8R8X8_UNorm)
      for (size_t i = 3; i < level1.size(); i += 4) level1[i] = 0;
    Texture2DDesc d;
    d.width = d.height = 4;
    d.mip_levels = 2;
    d.format = k.format;
    d.bind_flags = bind_shader_resource;
    // One entry for each subresource in level order, each with the row pitch of its own width.
    SubresourceData init[2] = {{k.level0.data(), format_row_pitch(*fi, 4), 0}, {level1.data(), format_row_pitch(*fi, 2), 0}};
    Texture2D* t = nullptr;
    ASSERT_EQ(env().device->create_texture_2d(d, init, &t), result_ok);
    Ref<Texture2D> tex = Ref<Texture2D>::adopt(t);
    EXPECT_EQ(tex->desc().mip_levels, 2u);

    ShaderResourceViewDesc top;
    // Limits the view to the top level, so the colours in k.expect cannot come from level 1.
    top.mip_levels = 1;
    Ref<ShaderResourceView> srv = make_srv(tex.get(), &top);
    const Image img = sample(srv.get(), 4, 4);
    std::vector<Probe> probes;
    for (uint32_t i = 0; i < 16; ++i) probes.push_back({i % 4, i / 4, k.expect[i]});
    EXPECT_TRUE(pixels_match(img, probes, k.tolerance));

    const std::vector<uint8_t> got0 = read_subresource(tex.get(), 0), got1 = read_subresource(tex.get(), 1);
    std::vector<uint8_t> want0 = k.level0, want1 = level1;
    if (!k.compare_alpha_bytes) {
      // Copying the bytes read back into the expected ones makes them equal by construction. The
      // size checks keep a short result from being overrun, and the comparison below still fails
      // on its length.
      for (size_t i = 3; i < got0.size() && i < want0.size(); i += 4) want0[i] = got0[i];
      for (size_t i = 3; i < got1.size() && i < want1.size(); i += 4) want1[i] = got1[i];
    }
    EXPECT_EQ(got0, want0);
    EXPECT_EQ(got1, want1);
  }
}

// The whole 8 x 8 texture is compared after the update, so texels written outside the box show as
// well as wrong ones inside.
TEST(GpuTexture, BoxedUpdateOfASubresource)
{
  std::vector<uint8_t> texels(8 * 8 * 4, 0);
  Ref<Texture2D> tex = make_texture(8, 8, Format::B8G8R8A8_UNorm, texels.data(), 32);
  // A 3 x 2 patch at (4, 5) from rows 16 bytes apart.
  uint8_t patch[2 * 16] = {};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      uint8_t* p = patch + y * 16 + x * 4;
      p[0] = uint8_t(10 * x), p[1] = uint8_t(100 + y), p[2] = 7, p[3] = 255;
    }
  // Left, top, front, then right, bottom, back, with the ends exclusive: 4 + 3 = 7 and 5 + 2 = 7.
  Box box{4, 5, 0, 7, 7, 1};
  env().context->update_subresource(tex.get(), 0, &box, patch, 16, 0);
  const std::vector<uint8_t> got = read_subresource(tex.get(), 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const uint8_t* p = &got[size_t(y * 8 + x) * 4];
      const bool inside = x >= 4 && x < 7 && y >= 5 && y < 7;
      // Texel (6, 6), for example, is patch texel (2, 1) and must read 20, 101, 7, 255.
      const uint8_t want[4] = {uint8_t(inside ? 10 * (x - 4) : 0), uint8_t(inside ? 100 + y - 5 : 0), uint8_t(inside ? 7 : 0),
                               uint8_t(inside ? 255 : 0)};
      EXPECT_EQ(std::memcmp(p, want, 4), 0) << x << "," << y;
    }
}

// The vertex colour carries the sampling direction, so the ordinary quad helpers can steer the
// lookup without a vertex format of their own.
const char* const ps_cube_source = R"(#line 1 "test_cube.ps"
TextureCube sky_texture : register(t0);
SamplerState sky_sampler : register(s0);
struct fragment_in { float4 position : SV_Position; float4 color : COLOR0; };
float4 main(fragment_in i) : SV_Target0
{
  return sky_texture.Sample(sky_sampler, i.color.xyz);
}
)";

Ref<PixelShader> cube_shader()
{
  std::vector<uint8_t> code = compile(ShaderStage::Pixel, "test_cube.ps", ps_cube_source);
  PixelShader* ps = nullptr;
  // EXPECT and not ASSERT, since a fatal assertion can only stand in a function returning void.
  EXPECT_EQ(env().device->create_pixel_shader(code.data(), code.size(), &ps), result_ok);
  return Ref<PixelShader>::adopt(ps);
}

// Samples the cube once per face direction, into pixel i of a 6 x 1 target.
Image sample_faces(ShaderResourceView* srv, PixelShader* ps)
{
  DeviceContext& c = *env().context;
  Ref<Texture2D> target = make_target(6, 1);
  Ref<RenderTargetView> rtv = make_rtv(target.get());
  c.clear_render_target_view(rtv.get(), black);
  bind_target(c, rtv.get(), nullptr, 6, 1);
  c.ps_set_shader(ps);
  ShaderResourceView* srvs[] = {srv};
  c.ps_set_shader_resources(0, 1, srvs);
  Ref<SamplerState> point = make_sampler(Filter::MinMagMipPoint);
  SamplerState* samplers[] = {point.get()};
  c.ps_set_samplers(0, 1, samplers);
  Ref<Buffer> cb = make_constants(constants(1, 1, 0, 0));
  // Half of these directions have a negative component, so the vertex colour must reach the shader
  // unclamped. The fourth number is not read.
  const float dirs[6][4] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, 1, 1}, {0, 0, -1, 1}};
  for (int f = 0; f < 6; ++f) {
    // The quad fills whatever viewport is set, so a one-pixel viewport at x = f sends direction f
    // to pixel f. All corners share one colour, which keeps the direction constant across the
    // quad.
    Viewport vp{float(f), 0, 1, 1, 0, 1};
    c.rs_set_viewports(1, &vp);
    draw_triangles(c, triangles(quad(-1, 1, 1, -1, 0.5f, dirs[f])), cb.get());
  }
  c.clear_state();
  return read_back(target.get());
}

// The cube is sampled once as uploaded and again after two faces were rendered to. The four
// untouched faces must keep their colours, so a write to the wrong face shows.
TEST(GpuTexture, CubeFacesInDeviceOrderAndRenderTargetViewsOfFaces)
{
  Ref<PixelShader> ps = cube_shader();
  // Faces +X, -X, +Y, -Y, +Z, -Z, each 2 x 2 of one colour.
  const uint32_t face_argb[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
  std::vector<uint8_t> texels;
  // The low byte of each colour is blue, which matches the b, g, r, a texel order: cyan 0xFF00FFFF
  // is stored as FF, FF, 00, FF.
  for (uint32_t f = 0; f < 6; ++f)
    for (int i = 0; i < 4; ++i)
      texels.insert(texels.end(), {uint8_t(face_argb[f]), uint8_t(face_argb[f] >> 8), uint8_t(face_argb[f] >> 16), 255});
  Ref<Texture2D> cube = make_texture(2, 2, Format::B8G8R8A8_UNorm, texels.data(), 8, bind_shader_resource | bind_render_target, 1,
                                     misc_texture_cube);
  ASSERT_TRUE(cube);
  EXPECT_EQ(cube->subresource_count(), 6u);
  Ref<ShaderResourceView> srv = make_srv(cube.get());
  EXPECT_EQ(srv->desc().dimension, ViewDimension::TextureCube);
  std::vector<Probe> probes;
  for (uint32_t f = 0; f < 6; ++f) probes.push_back({f, 0, face_argb[f]});
  EXPECT_TRUE(pixels_match(sample_faces(srv.get(), ps.get()), probes));

  // A face as a render target: clear +Y, draw into -Z.
  auto face_view = [&](uint32_t face) {
    RenderTargetViewDesc d;
    d.dimension = ViewDimension::Texture2DArray;
    // Slices count in the face order above, so 2 is +Y and 5 is -Z.
    d.first_array_slice = face;
    RenderTargetView* v = nullptr;
    EXPECT_EQ(env().device->create_render_target_view(cube.get(), &d, &v), result_ok);
    return Ref<RenderTargetView>::adopt(v);
  };
  Ref<RenderTargetView> up = face_view(2), back = face_view(5);
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
  DeviceContext& c = *env().context;
  c.clear_render_target_view(up.get(), grey);
  bind_target(c, back.get(), nullptr, 2, 2);
  Ref<Buffer> cb = make_constants(constants(1, 1, 0, 0));
  draw_triangles(c, triangles(quad(-1, 1, 1, -1, 0.5f, white)), cb.get());
  c.clear_state();
  // A clear to 0.5 is stored as 128, hence 0x80 in each colour channel; white from the draw is
  // 0xFF throughout.
  probes[2].argb = 0xFF808080;
  probes[5].argb = 0xFFFFFFFF;
  EXPECT_TRUE(pixels_match(sample_faces(srv.get(), ps.get()), probes));
  const std::vector<uint8_t> face5 = read_subresource(cube.get(), 5), face4 = read_subresource(cube.get(), 4);
  EXPECT_EQ(face5, std::vector<uint8_t>(16, 255));
  EXPECT_EQ(face4[2], 0); // +Z is cyan: no red

  // A render target view may cover just one face; asking for two must be refused as an invalid
  // argument.
  RenderTargetViewDesc two_faces;
  two_faces.dimension = ViewDimension::Texture2DArray;
  two_faces.array_size = 2;
  RenderTargetView* refused = nullptr;
  EXPECT_EQ(env().device->create_render_target_view(cube.get(), &two_faces, &refused), result_invalid_arg);
}

TEST(GpuTexture, GeneratedMipChainAndViewsOfLevels)
{
  // An 8 x 8 checker of black and white: every generated level below the top averages to grey.
  std::vector<uint8_t> texels;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const uint8_t v = ((x + y) & 1) ? 255 : 0;
      texels.insert(texels.end(), {v, v, v, 255});
    }
  // A level count of 0 asks for the full chain: 8, 4, 2 and 1 texels wide, four levels.
  Ref<Texture2D> tex = make_texture(8, 8, Format::B8G8R8A8_UNorm, texels.data(), 32, bind_shader_resource | bind_render_target, 0,
                                    misc_generate_mips);
  ASSERT_TRUE(tex);
  ASSERT_EQ(tex->desc().mip_levels, 4u);
  Ref<ShaderResourceView> all = make_srv(tex.get());
  env().context->generate_mips(all.get());
  for (uint32_t level = 1; level < 4; ++level) {
    const std::vector<uint8_t> got = read_subresource(tex.get(), level);
    // Four bytes a texel, and a quarter of the texels with each level: 64 bytes for level 1, 16
    // for level 2, 4 for level 3.
    ASSERT_EQ(got.size(), size_t(4u << (2 * (3 - level))));
    for (size_t i = 0; i < got.size(); i += 4) {
      // Every 2 x 2 block has two black and two white texels, so the mean is 127.5 and may be
      // rounded either way. Alpha is 255 everywhere and must stay exact.
      EXPECT_NEAR(got[i], 128, 1) << "level " << level;
      EXPECT_EQ(got[i + 3], 255) << "level " << level;
    }
  }
  // A view from level 2 on samples 2 x 2 grey texels; a render-target view of level 1 changes only it.
  ShaderResourceViewDesc from2;
  // Levels 2 and 3 are left in the view, hence the count of 2, and its largest level is 8 >> 2 = 2
  // texels wide.
  from2.most_detailed_mip = 2;
  Ref<ShaderResourceView> srv2 = make_srv(tex.get(), &from2);
  EXPECT_EQ(srv2->desc().mip_levels, 2u);
  EXPECT_TRUE(pixels_match(sample(srv2.get(), 2, 2), {{0, 0, 0xFF808080}, {1, 1, 0xFF808080}}));
  RenderTargetViewDesc level1;
  level1.mip_slice = 1;
  RenderTargetView* v = nullptr;
  ASSERT_EQ(env().device->create_render_target_view(tex.get(), &level1, &v), result_ok);
  Ref<RenderTargetView> rtv1 = Ref<RenderTargetView>::adopt(v);
  EXPECT_EQ(rtv1->width(), 4u);
  const float red[4] = {1, 0, 0, 1};
  env().context->clear_render_target_view(rtv1.get(), red);
  const std::vector<uint8_t> l1 = read_subresource(tex.get(), 1), l0 = read_subresource(tex.get(), 0);
  // Texels are b, g, r, a, so red is 0 in byte 0 and 255 in byte 2.
  EXPECT_EQ(l1[0], 0);
  EXPECT_EQ(l1[2], 255);
  EXPECT_EQ(l0, texels);

  // A texture made without the flag keeps its levels.
  Ref<Texture2D> fixed = make_texture(8, 8, Format::B8G8R8A8_UNorm, texels.data(), 32, bind_shader_resource | bind_render_target, 0);
  Ref<ShaderResourceView> fixed_srv = make_srv(fixed.get());
  // Only sameness before and after the call is checked, so what the level holds at first does not
  // matter.
  const std::vector<uint8_t> before = read_subresource(fixed.get(), 3);
  env().context->generate_mips(fixed_srv.get());
  EXPECT_EQ(read_subresource(fixed.get(), 3), before);
}

TEST(GpuTexture, StagingTexturesMapForReadingOnly)
{
  // The temporary vector dies at the end of this statement, so its pointer is good only while
  // make_texture runs.
  Ref<Texture2D> tex = make_texture(4, 4, Format::R8_UNorm, std::vector<uint8_t>(16, 9).data(), 4);
  // Starting from the source's description keeps size and format equal, which copying a whole
  // resource needs.
  Texture2DDesc d = tex->desc();
  d.bind_flags = 0;
  d.usage = Usage::Staging;
  d.cpu_access_flags = cpu_access_read;
  Texture2D* s = nullptr;
  ASSERT_EQ(env().device->create_texture_2d(d, nullptr, &s), result_ok);
  Ref<Texture2D> staging = Ref<Texture2D>::adopt(s);
  DeviceContext& c = *env().context;
  c.copy_resource(staging.get(), tex.get());
  MappedSubresource m;
  // Three refusals: writing where only read access was asked for, a subresource past the last, and
  // a texture that is not a staging one.
  EXPECT_EQ(c.map(staging.get(), 0, MapType::WriteDiscard, 0, &m), result_invalid_arg);
  EXPECT_EQ(c.map(staging.get(), 1, MapType::Read, 0, &m), result_invalid_arg);
  EXPECT_EQ(c.map(tex.get(), 0, MapType::Read, 0, &m), result_invalid_arg);
  ASSERT_EQ(c.map(staging.get(), 0, MapType::Read, 0, &m), result_ok);
  EXPECT_EQ(m.row_pitch, 4u);
  // With rows of 4 bytes, byte 15 is the last texel, (3, 3).
  EXPECT_EQ(static_cast<uint8_t*>(m.data)[15], 9);
  c.unmap(staging.get(), 0);
}

} // namespace
} // namespace gpu::test
