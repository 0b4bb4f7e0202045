/*
 * Turns the layer's descriptions into OpenGL 4.5 objects and owns the SDL window, the OpenGL
 * context and the swap chain that shows the result. create_device_and_swap_chain runs Device::init
 * first, since every create call needs its current OpenGL context, and then makes the back buffer.
 * The create methods share one pattern: null the output, check the description, build under a Ref
 * that cleans up on failure, and detach into the output on success. Framebuffers and program
 * pipelines are cached by object uid, and dying views and shaders remove their entries and reset
 * what the immediate context believes is bound. Presenting blits the back buffer to the window,
 * swaps, and fences the frame.
 */
#include "Platform/gpu/gpu_Device.h"

#include "Platform/os/os_Report.h"
#include "Platform/gpu/gpu_GL.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <unistd.h>

using namespace gpu::gl;

namespace gpu {

namespace {

// Channel name under which the messages of this layer go to os::report.
const char* const DeviceChannel = "gpu";

// Installed by Device::init when create_debug is set. Output is made synchronous there, so this
// runs inside the OpenGL call that caused the message, on the calling thread.
void APIENTRY debug_message(GLenum, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* text, const void*)
{
  // Notifications are dropped before the type is looked at, so what is left is reported as an
  // error or a warning.
  if (severity == GL_DEBUG_SEVERITY_NOTIFICATION) return;
  if (type == GL_DEBUG_TYPE_ERROR)
    os::report(os::ReportLevel::Error, DeviceChannel, "GL: %s\n", text);
  else
    os::report(os::ReportLevel::Warning, DeviceChannel, "GL: %s\n", text);
}

// Number of mip levels down to 1x1, driven by the larger side. For 640x480 the loop halves 640,
// 320, 160, 80, 40, 20, 10, 5, 2 and stops at 1: nine steps, so 10 levels. A 1x1 texture gives 1.
uint32_t full_chain(uint32_t w, uint32_t h)
{
  uint32_t n = 1;
  for (uint32_t m = std::max(w, h); m > 1; m >>= 1) ++n;
  return n;
}

// Also serves as the validity check: no OpenGL comparison constant is 0, so a result of 0 tells
// create_depth_stencil_state that the value is outside the enumeration.
GLenum compare_func(Comparison c)
{
  switch (c) {
  case Comparison::Never: return GL_NEVER;
  case Comparison::Less: return GL_LESS;
  case Comparison::Equal: return GL_EQUAL;
  case Comparison::LessEqual: return GL_LEQUAL;
  case Comparison::Greater: return GL_GREATER;
  case Comparison::NotEqual: return GL_NOTEQUAL;
  case Comparison::GreaterEqual: return GL_GEQUAL;
  case Comparison::Always: return GL_ALWAYS;
  }
  return 0;
}

// As with compare_func, 0 means a mode that is not offered, and create_sampler_state refuses it.
GLenum address_mode(AddressMode m)
{
  switch (m) {
  case AddressMode::Wrap: return GL_REPEAT;
  case AddressMode::Mirror: return GL_MIRRORED_REPEAT;
  case AddressMode::Clamp: return GL_CLAMP_TO_EDGE;
  }
  return 0;
}

// Range check on the raw number, since a caller can cast any integer to Blend; 0 and 11 both fail.
bool valid_blend(Blend b) { return uint32_t(b) >= 1 && uint32_t(b) <= 10; }
// The device refuses colour factors for the alpha channel.
bool valid_alpha_blend(Blend b)
{
  return valid_blend(b) && b != Blend::SrcColor && b != Blend::InvSrcColor && b != Blend::DestColor && b != Blend::InvDestColor;
}
bool valid_blend_op(BlendOp o) { return uint32_t(o) >= 1 && uint32_t(o) <= 5; }

// Compares without regard to case, so "TEXCOORD" matches "texcoord". The loop ends at the shorter
// string's terminator.
bool same_semantic(const char* a, const char* b)
{
  for (; *a && *b; ++a, ++b)
    if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b))) return false;
  // Equal here only if both strings ended together: "POS" against "POSITION" compares the
  // terminator with 'I' and fails.
  return *a == *b;
}

} // namespace

// ---- objects ----

Resource::Resource(Device* device, Kind kind) : _device(device), _kind(kind) {}
Resource::~Resource() = default;

// A staging buffer has no OpenGL store, so its name is 0. Deleting a buffer also ends its mapping,
// which is why the persistent pointer of an in-place buffer needs no separate unmap.
Buffer::~Buffer()
{
  if (_gl) glDeleteBuffers(1, &_gl);
}

// Brings the OpenGL store up to date with the copy in memory, and does nothing when it already is.
// The whole byte_width is uploaded, so a stale buffer must have both a store and a full-sized
// _cpu.
void Buffer::sync_gl_store()
{
  if (!_gl_stale) return;
  glNamedBufferSubData(_gl, 0, GLsizeiptr(_desc.byte_width), _cpu.data());
  _gl_stale = false;
}

Texture2D::~Texture2D()
{
  if (_gl) glDeleteTextures(1, &_gl);
}

// A view of the full mip range borrows the texture's own name, so only a name made by
// glTextureView may be deleted here.
ShaderResourceView::~ShaderResourceView()
{
  if (_owns_gl && _gl) glDeleteTextures(1, &_gl);
}

// Size of the viewed mip level, never below 1: level 3 of a texture 4 wide shifts to 0 and is
// reported as 1, as OpenGL sizes its levels.
uint32_t AttachmentView::width() const { return std::max(1u, _texture->desc().width >> _level); }
uint32_t AttachmentView::height() const { return std::max(1u, _texture->desc().height >> _level); }

AttachmentView::~AttachmentView()
{
  // Must come before the name is freed: it deletes the cached framebuffers that use this view and
  // makes the immediate context forget _fbo if that is bound. _device is null for a view whose
  // creation did not get as far as setting it.
  if (_device) _device->forget_view(uid(), _fbo);
  if (_fbo) glDeleteFramebuffers(1, &_fbo);
}

// Framebuffer with this single view attached, made at the first call and kept until the view dies.
// The view creation methods call it at once to test completeness.
uint32_t AttachmentView::framebuffer()
{
  if (!_fbo) {
    glCreateFramebuffers(1, &_fbo);
    const Texture2D& t = *_texture;
    // A format with stencil bits has to be attached at the combined point, otherwise the stencil
    // part would not belong to the framebuffer.
    GLenum attachment = t._fi->depth ? (t._desc.format == Format::D24_UNorm_S8_UInt ? GL_DEPTH_STENCIL_ATTACHMENT
                                                                                    : GL_DEPTH_ATTACHMENT)
                                     : GL_COLOR_ATTACHMENT0;
    // One face is picked by layer. Attaching the cube map whole would make a layered framebuffer
    // of all six faces.
    if (t._target == GL_TEXTURE_CUBE_MAP)
      glNamedFramebufferTextureLayer(_fbo, attachment, t._gl, GLint(_level), GLint(_slice));
    else
      glNamedFramebufferTexture(_fbo, attachment, t._gl, GLint(_level));
    // There is no colour attachment here, so colour output is switched off.
    if (t._fi->depth) glNamedFramebufferDrawBuffers(_fbo, 0, nullptr);
  }
  return _fbo;
}

SamplerState::~SamplerState()
{
  if (_gl) glDeleteSamplers(1, &_gl);
}

// The uid, not the program name, identifies the shader in the pipeline cache, so the cache can
// still be cleaned after the program is deleted.
Shader::~Shader()
{
  if (_program) glDeleteProgram(_program);
  if (_device) _device->forget_shader(uid());
}

InputLayout::~InputLayout()
{
  if (_vao) glDeleteVertexArrays(1, &_vao);
}

// ---- device ----

Device::~Device()
{
  // Gives up the device's own reference to the immediate context; null if start-up stopped before
  // it was made. OpenGL objects go first, then the context, the window and the library, because
  // each step needs the following ones still in place.
  if (_immediate) _immediate->release();
  for (FramebufferEntry& e : _framebuffers) glDeleteFramebuffers(1, &e.fbo);
  for (auto& [key, pipeline] : _pipelines) glDeleteProgramPipelines(1, &pipeline);
  if (_default_sampler) glDeleteSamplers(1, &_default_sampler);
  // A device whose start failed may have no OpenGL entry points to call.
  if (_null_texture[0] || _null_texture[1]) glDeleteTextures(2, _null_texture);
  if (_gl_context) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(_gl_context));
  // window() looks the window up by id, so one already destroyed elsewhere is not destroyed twice.
  // A window supplied by the caller is left alone.
  if (_owns_window && window()) SDL_DestroyWindow(_window);
  if (_holds_gl_library) SDL_GL_UnloadLibrary();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Starts video, finds or makes a window, creates the context, loads the entry points and sets the
// state that stays fixed for the device's life. It returns at the first failure without undoing
// anything: the destructor checks each member and releases what was made.
Result Device::init(const FeatureLevel* levels, uint32_t level_count, uint32_t flags, const SwapChainDesc& sc)
{
  // Every level up to 11.0 runs here, so the first one asked for is the one given.
  if (levels && level_count) {
    // Level 0 stands for "none found yet". Values outside 9.1 to 11.0 are passed over, so a list
    // of {above 11.0, 11.0} yields 11.0, and a list with nothing in range fails. Without a list,
    // _level keeps its initial value.
    _level = FeatureLevel(0);
    for (uint32_t i = 0; i < level_count && _level == FeatureLevel(0); ++i)
      if (uint32_t(levels[i]) <= uint32_t(FeatureLevel::Level_11_0) && uint32_t(levels[i]) >= uint32_t(FeatureLevel::Level_9_1))
        _level = levels[i];
    if (_level == FeatureLevel(0)) return result_invalid_arg;
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    os::report(os::ReportLevel::Error, DeviceChannel, "video start-up failed: %s\n", SDL_GetError());
    return result_fail;
  }
  // SDL reads these attributes when it creates a window or a context, so they have to be set
  // before both.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, (flags & create_debug) ? SDL_GL_CONTEXT_DEBUG_FLAG : 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // The window's own framebuffer receives just the colour blit in SwapChain::present, so it needs
  // no depth or stencil.
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  if (sc.window) {
    // A window from the caller must have been created with SDL_WINDOW_OPENGL, or the context
    // creation below fails.
    _window = static_cast<SDL_Window*>(sc.window);
  } else {
    // With no window given, a hidden one carries the context. Each zero dimension gets its own
    // default, so 800x0 becomes 800x480.
    int w = sc.width ? int(sc.width) : 640, h = sc.height ? int(sc.height) : 480;
    _window = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    _owns_window = true;
    if (!_window) {
      os::report(os::ReportLevel::Error, DeviceChannel, "window creation failed: %s\n", SDL_GetError());
      return result_fail;
    }
  }
  // The id is kept because SDL can tell whether it still names a living window, which a bare
  // pointer cannot show.
  _window_id = SDL_GetWindowID(_window);
  // The library's entry points must stay mapped for as long as the context lives: destroying the last
  // OpenGL window unloads it otherwise, and every call after that jumps into unmapped code.
  _holds_gl_library = SDL_GL_LoadLibrary(nullptr) == 0;
  _gl_context = SDL_GL_CreateContext(_window);
  if (!_gl_context) {
    os::report(os::ReportLevel::Error, DeviceChannel, "OpenGL 4.5 core context refused: %s\n", SDL_GetError());
    return result_not_impl;
  }
  // Loading entry points and all the OpenGL calls below need a current context.
  SDL_GL_MakeCurrent(_window, static_cast<SDL_GLContext>(_gl_context));
  const char* missing = nullptr;
  if (!gl::load(&missing)) {
    os::report(os::ReportLevel::Error, DeviceChannel, "OpenGL entry point %s missing\n", missing);
    return result_not_impl;
  }
  if (flags & create_debug) {
    glEnable(GL_DEBUG_OUTPUT);
    // Makes the driver call back before the offending call returns, so a breakpoint in
    // debug_message shows the culprit on the stack.
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(debug_message, nullptr);
  }
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  // glGetString may return null, which std::string must not be given.
  _renderer = renderer ? renderer : "OpenGL";
  // Depth 0..1 and row 0 at the top, as the engine's conventions expect; only presenting flips.
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  // Rows are taken as tightly packed. The OpenGL default of 4 would pad a row of 6 one-byte pixels
  // to 8 bytes and skew the image.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // Filters across cube face edges instead of clamping at each face.
  glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
  // Lets the vertex shader's gl_PointSize decide the size of points.
  glEnable(GL_PROGRAM_POINT_SIZE);
  // An unset sampler slot samples as the default sampler state does: linear, clamped.
  glCreateSamplers(1, &_default_sampler);
  glSamplerParameteri(_default_sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glSamplerParameteri(_default_sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glSamplerParameteri(_default_sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(_default_sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(_default_sampler, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  // An unbound texture reads as (0, 0, 0, 0) on the device; OpenGL's incomplete texture gives alpha 1.
  const uint8_t zero[4] = {0, 0, 0, 0};
  // Index 0 stands in for a 2D texture and index 1 for a cube map, since a sampler in a program
  // needs a texture of its own target.
  glCreateTextures(GL_TEXTURE_2D, 1, &_null_texture[0]);
  glTextureStorage2D(_null_texture[0], 1, GL_RGBA8, 1, 1);
  glTextureSubImage2D(_null_texture[0], 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, zero);
  glCreateTextures(GL_TEXTURE_CUBE_MAP, 1, &_null_texture[1]);
  // The 2D storage call allocates all six faces of a cube map; each face is then filled as a
  // layer, because new storage has undefined contents.
  glTextureStorage2D(_null_texture[1], 1, GL_RGBA8, 1, 1);
  for (int face = 0; face < 6; ++face)
    glTextureSubImage3D(_null_texture[1], 0, 0, 0, face, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, zero);
  // Made last, so after a failed start the destructor finds it null and skips it.
  _immediate = new DeviceContext(this, false);
  return result_ok;
}

// Null once the window has been destroyed, even by code outside the layer. Callers have to check
// this before using the result.
SDL_Window* Device::window() const { return _window_id ? SDL_GetWindowFromID(_window_id) : nullptr; }

// SDL gives null when no video driver is running; callers get an empty string instead.
const char* Device::video_driver() const
{
  const char* d = SDL_GetCurrentVideoDriver();
  return d ? d : "";
}

Result Device::check_threading_support(ThreadingSupport* out) const
{
  if (!out) return result_invalid_arg;
  *out = ThreadingSupport{}; // one GL context: creation and command lists are the layer's, not a driver's
  return result_ok;
}

Result Device::check_architecture_info(ArchitectureInfo* out) const
{
  if (!out) return result_invalid_arg;
  *out = ArchitectureInfo{};
  return result_ok;
}

Result Device::get_adapter_desc(AdapterDesc* out) const
{
  if (!out) return result_invalid_arg;
  *out = AdapterDesc{};
  // One byte is held back for the terminator, so a longer renderer name is cut off.
  std::strncpy(out->description, _renderer.c_str(), sizeof(out->description) - 1);
  // A software rasterizer draws in system memory shared with the CPU.
  long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  // sysconf returns -1 on failure, and the field then keeps its default. Widening before the
  // multiplication avoids overflow where long is 32 bits: 4194304 pages of 4096 bytes are
  // 17179869184 bytes.
  if (pages > 0 && page > 0) out->shared_system_memory = uint64_t(pages) * uint64_t(page);
  return result_ok;
}

// Picks the storage by usage: in-place buffers get a persistently mapped store, staging buffers
// live in memory alone, dynamic and constant buffers have both a memory copy and an OpenGL store,
// and the rest have just the store.
Result Device::create_buffer(const BufferDesc& desc, const SubresourceData* initial, Buffer** out)
{
  if (!out) return result_invalid_arg;
  *out = nullptr;
  const uint32_t known = bind_vertex_buffer | bind_index_buffer | bind_constant_buffer;
  if (desc.byte_width == 0 || (desc.bind_flags & ~known)) return result_invalid_arg;
  // A constant buffer may have no other binding, and its size must be a multiple of 16 up to
  // 65536: 32 bytes pass, 20 are refused.
  if (desc.bind_flags & bind_constant_buffer) {
    if (desc.bind_flags != bind_constant_buffer || desc.byte_width % 16 || desc.byte_width > 65536) return result_invalid_arg;
  }
  // Usage must agree with access: immutable data has to arrive now, dynamic needs CPU write access
  // and a binding, and staging needs CPU access and no binding.
  switch (desc.usage) {
  case Usage::Default: break;
  case Usage::Immutable: if (!initial || !initial->data) return result_invalid_arg; break;
  case Usage::Dynamic: if (!(desc.cpu_access_flags & cpu_access_write) || desc.bind_flags == 0) return result_invalid_arg; break;
  case Usage::Staging: if (desc.bind_flags != 0 || desc.cpu_access_flags == 0) return result_invalid_arg; break;
  default: return result_invalid_arg;
  }
  // Constant buffers are excluded because contexts read their contents from _cpu, which an
  // in-place buffer does not fill.
  if ((desc.misc_flags & misc_map_in_place) &&
      (desc.usage != Usage::Dynamic || (desc.bind_flags & bind_constant_buffer)))
    return result_invalid_arg;
  const void* data = initial ? initial->data : nullptr;
  Ref<Buffer> b = Ref<Buffer>::adopt(new Buffer(this, desc));
  if (desc.misc_flags & misc_map_in_place) {
    glCreateBuffers(1, &b->_gl);
    // Persistent keeps the mapping valid while draws read the store; coherent makes CPU writes
    // visible without an explicit flush. Neither keeps a write from overtaking a draw still in
    // progress, which is what the context's frame fences are for.
    const GLbitfield access = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    // A persistent mapping requires immutable storage created with the same map flags. The dynamic
    // storage bit additionally permits updates through glNamedBufferSubData.
    glNamedBufferStorage(b->_gl, desc.byte_width, data, access | GL_DYNAMIC_STORAGE_BIT);
    if (glGetError() == GL_OUT_OF_MEMORY) return result_out_of_memory;
    b->_in_place = static_cast<uint8_t*>(glMapNamedBufferRange(b->_gl, 0, desc.byte_width, access));
    if (!b->_in_place) return result_fail;
    *out = b.detach();
    return result_ok;
  }
  // Constant buffers keep their contents in memory as well: a context copies them into its slot
  // buffers from there (see DeviceContext::apply_constant_buffers).
  if (desc.usage == Usage::Staging || desc.usage == Usage::Dynamic || (desc.bind_flags & bind_constant_buffer)) {
    // Without initial data the memory copy starts as zeros.
    b->_cpu.assign(desc.byte_width, 0);
    if (data) std::memcpy(b->_cpu.data(), data, desc.byte_width);
  }
  if (desc.usage != Usage::Staging) {
    glCreateBuffers(1, &b->_gl);
    // Dynamic buffers get mutable storage that can be respecified later; the others have their
    // size fixed for life.
    if (desc.usage == Usage::Dynamic)
      glNamedBufferData(b->_gl, desc.byte_width, data, GL_STREAM_DRAW);
    else
      glNamedBufferStorage(b->_gl, desc.byte_width, data, GL_DYNAMIC_STORAGE_BIT);
    if (glGetError() == GL_OUT_OF_MEMORY) return result_out_of_memory;
  }
  *out = b.detach();
  return result_ok;
}

// Accepts plain 2D textures and six-face cube maps, without multisampling. Staging textures become
// one block of memory; the others get immutable OpenGL storage, which create_shader_resource_view
// relies on for glTextureView.
Result Device::create_texture_2d(const Texture2DDesc& in, const SubresourceData* initial, Texture2D** out)
{
  if (!out) return result_invalid_arg;
  *out = nullptr;
  const FormatInfo* fi = format_info(in.format);
  if (!fi || !fi->texture || in.width == 0 || in.height == 0 || in.width > 16384 || in.height > 16384) return result_invalid_arg;
  if (in.sample.count != 1) return result_invalid_arg;
  const bool cube = in.misc_flags & misc_texture_cube;
  // A cube map must be square with exactly 6 slices, anything else must have 1. Array textures are
  // therefore refused.
  if (cube ? (in.array_size != 6 || in.width != in.height) : in.array_size != 1) return result_invalid_arg;
  // Block-compressed formats store 4x4 pixel blocks, so the top level must be made of whole
  // blocks.
  if (fi->block && (in.width % 4 || in.height % 4)) return result_invalid_arg;
  Texture2DDesc desc = in;
  const uint32_t chain = full_chain(in.width, in.height);
  // 0 asks for the full chain, resolved here so that the stored description holds the real count:
  // 640x480 becomes 10.
  if (desc.mip_levels == 0) desc.mip_levels = chain;
  if (desc.mip_levels > chain) return result_invalid_arg;
  const uint32_t known = bind_shader_resource | bind_render_target | bind_depth_stencil;
  if (desc.bind_flags & ~known) return result_invalid_arg;
  // Depth formats cannot be render targets, and colour formats cannot be depth buffers.
  if (fi->depth ? (desc.bind_flags & bind_render_target) != 0 : (desc.bind_flags & bind_depth_stencil) != 0) return result_invalid_arg;
  if (fi->block && (desc.bind_flags & (bind_render_target | bind_depth_stencil))) return result_invalid_arg;
  // Mip generation both reads and writes the texture, so both bindings are demanded.
  if ((desc.misc_flags & misc_generate_mips) &&
      (desc.bind_flags & (bind_render_target | bind_shader_resource)) != (bind_render_target | bind_shader_resource))
    return result_invalid_arg;
  switch (desc.usage) {
  case Usage::Default: break;
  case Usage::Immutable: if (!initial) return result_invalid_arg; break;
  case Usage::Staging: if (desc.bind_flags || !desc.cpu_access_flags || (desc.misc_flags & misc_generate_mips)) return result_invalid_arg; break;
  default: return result_invalid_arg; // dynamic textures are not offered
  }
  if (initial && fi->depth) return result_invalid_arg;

  Ref<Texture2D> t = Ref<Texture2D>::adopt(new Texture2D(this, desc));
  t->_fi = fi;
  t->_target = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
  if (desc.usage == Usage::Staging) {
    size_t total = 0;
    // Levels are laid out slice by slice, so _offsets is indexed by subresource number, slice *
    // mip_levels + level. With 3 levels, entry 7 is level 1 of slice 2.
    for (uint32_t s = 0; s < desc.array_size; ++s)
      for (uint32_t l = 0; l < desc.mip_levels; ++l) {
        t->_offsets.push_back(total);
        total += format_level_size(*fi, std::max(1u, desc.width >> l), std::max(1u, desc.height >> l));
      }
    t->_cpu.assign(total, 0);
  } else {
    glCreateTextures(t->_target, 1, &t->_gl);
    glTextureStorage2D(t->_gl, GLsizei(desc.mip_levels), fi->gl_internal, GLsizei(desc.width), GLsizei(desc.height));
    // The size and format were checked above, so an error from the storage call is reported as
    // lack of memory.
    if (glGetError() != GL_NO_ERROR) return result_out_of_memory;
    // OpenGL's default maximum level is 1000; this limits it to the levels that exist.
    glTextureParameteri(t->_gl, GL_TEXTURE_MAX_LEVEL, GLint(desc.mip_levels - 1));
    // Formats marked alpha_one read back with alpha 1 whatever is stored.
    if (fi->alpha_one) glTextureParameteri(t->_gl, GL_TEXTURE_SWIZZLE_A, GL_ONE);
  }
  if (initial) {
    for (uint32_t s = 0; s < desc.array_size; ++s)
      for (uint32_t l = 0; l < desc.mip_levels; ++l) {
        // initial must hold one entry for every subresource, in the same slice-then-level order.
        // An entry with null data is skipped, and its contents are then not set here.
        const SubresourceData& d = initial[s * desc.mip_levels + l];
        if (d.data) _immediate->update_subresource(t.get(), s * desc.mip_levels + l, nullptr, d.data, d.row_pitch, d.slice_pitch);
      }
  }
  *out = t.detach();
  return result_ok;
}

Result Device::create_shader_resource_view(Texture2D* texture, const ShaderResourceViewDesc* desc, ShaderResourceView** out)
{
  if (!out) return result_invalid_arg;
  *out = nullptr;
  if (!texture || !(texture->_desc.bind_flags & bind_shader_resource)) return result_invalid_arg;
  const Texture2DDesc& td = texture->_desc;
  // Starts from a description of the whole texture; one from the caller replaces it entirely
  // rather than field by field.
  ShaderResourceViewDesc d;
  d.format = td.format;
  d.dimension = td.array_size == 6 ? ViewDimension::TextureCube : ViewDimension::Texture2D;
  d.mip_levels = td.mip_levels;
  if (desc) d = *desc;
  if (d.format == Format::Unknown) d.format = td.format;
  if (d.format != td.format) return result_invalid_arg;
  // All ones means every level from most_detailed_mip down: 10 levels viewed from level 3 give 7.
  // The min keeps the subtraction from wrapping, so a start beyond the chain gives 0 and is
  // refused below.
  if (d.mip_levels == 0xFFFFFFFFu) d.mip_levels = td.mip_levels - std::min(d.most_detailed_mip, td.mip_levels);
  if (d.most_detailed_mip >= td.mip_levels || d.mip_levels == 0 || d.most_detailed_mip + d.mip_levels > td.mip_levels)
    return result_invalid_arg;
  const bool cube = d.dimension == ViewDimension::TextureCube;
  if (cube != (texture->_target == GL_TEXTURE_CUBE_MAP) || (!cube && d.dimension != ViewDimension::Texture2D))
    return result_invalid_arg;
  Ref<ShaderResourceView> v = Ref<ShaderResourceView>::adopt(new ShaderResourceView());
  v->_texture = texture;
  v->_desc = d;
  // A view of all levels needs no OpenGL object of its own.
  if (d.most_detailed_mip == 0 && d.mip_levels == td.mip_levels) {
    v->_gl = texture->_gl;
  } else {
    // glTextureView needs a name that has no target yet, hence glGenTextures; glCreateTextures
    // would already have given it one.
    glGenTextures(1, &v->_gl);
    glTextureView(v->_gl, texture->_target, texture->_gl, texture->_fi->gl_internal, d.most_detailed_mip, d.mip_levels, 0,
                  td.array_size);
    v->_owns_gl = true;
    // Swizzles belong to the texture name, not to the shared storage, so the view has to set its
    // own.
    if (texture->_fi->alpha_one) glTextureParameteri(v->_gl, GL_TEXTURE_SWIZZLE_A, GL_ONE);
  }
  *out = v.detach();
  return result_ok;
}

Result Device::create_render_target_view(Texture2D* texture, const RenderTargetViewDesc* desc, RenderTargetView** out)
{
  if (!out) return result_invalid_arg;
  *out = nullptr;
  if (!texture || !(texture->_desc.bind_flags & bind_render_target)) return result_invalid_arg;
  uint32_t level = 0, slice = 0;
  if (desc) {
    if (desc->format != Format::Unknown && desc->format != texture->_desc.format) return result_invalid_arg;
    level = desc->mip_slice;
    // A cube face is addressed as one slice of an array: first_array_slice 0 to 5. A plain 2D
    // texture has a single slice, so just 0 passes the check below.
    if (desc->dimension == ViewDimension::Texture2DArray) {
      if (desc->array_size != 1) return result_invalid_arg;
      slice = desc->first_array_slice;
    } else if (desc->dimension != ViewDimension::Texture2D) {
      return result_invalid_arg;
    }
  }
  if (level >= texture->_desc.mip_levels || slice >= texture->_desc.array_size) return result_invalid_arg;
  Ref<RenderTargetView> v = Ref<RenderTargetView>::adopt(new RenderTargetView());
  // Set before the framebuffer exists, so that if the completeness check fails the destructor can
  // still reach the device.
  v->_device = this;
  v->_texture = texture;
  v->_level = level;
  v->_slice = slice;
  if (glCheckNamedFramebufferStatus(v->framebuffer(), GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return result_invalid_arg;
  *out = v.detach();
  return result_ok;
}

Result Device::create_depth_stencil_view(Texture2D* texture, const DepthStencilViewDesc* desc, DepthStencilView** out)
{
  if (!out) return result_invalid_arg;
  *out = nullptr;
  if (!texture || !(texture->_desc.bind_flags & bind_depth_stencil)) return result_invalid_arg;
  uint32_t level = 0;
  if (desc) {
    if (desc->format != Format::Unknown && desc->format != texture->_desc.format) return result_invalid_arg;
    if (desc->dimension != ViewDimension::Texture2D || desc->flags != 0) return result_invalid_arg;
    level = desc->mip_slice;
  }
  // Depth views are limited to plain 2D textures; framebuffer_for depends on this and attaches
  // them without choosing a layer.
  if (level >= texture->_desc.mip_levels || texture->_target != GL_TEXTURE_2D) return result_invalid_arg;
  Ref<DepthStencilView> v = Ref<DepthStencilView>::adopt(new DepthStencilView());
  v->_device = this;
  v->_texture = texture;
  v->_level = level;
  if (glCheckNamedFramebufferStatus(v->framebuffer(), GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return result_invalid_arg;
  *out = v.detach();
  return result_ok;
}

Result Device::create_depth_stencil_state(const DepthStencilDesc& desc, DepthStencilState** out)
{
  if (!out) return result_invalid_arg;
  *out = nullptr;
  if (!compare_func(desc.depth_func) || uint32_t(desc.depth_write_mask) > 1) return result_invalid_arg;
  // Invalid values are reported ahead of this, so result_not_impl means the description was
  // otherwise acceptable but asks for stencil tests.
  if (desc.stencil_enable) return result_not_impl;
  *out = new DepthStencilState(desc);
  return result_ok;
}

Result Device::create_sampler_state(const SamplerDesc& desc, SamplerState** out)
{
  if (!out) return result_invalid_arg;
  *out = nullptr;
  const uint32_t f = uint32_t(desc.filter);
  // The filter is a set of bits: 0x10 linear minification, 0x4 linear magnification, 0x1 linear
  // between mips. Any other bit, such as one for comparison or anisotropic filtering, is refused.
  if (f & ~0x15u) return result_invalid_arg;
  GLenum wrap[3] = {address_mode(desc.address_u), address_mode(desc.address_v), address_mode(desc.address_w)};
  if (!wrap[0] || !wrap[1] || !wrap[2] || desc.max_anisotropy > 16) return result_invalid_arg;
  const bool min_linear = f & 0x10, mag_linear = f & 0x4, mip_linear = f & 0x1;
  // 0x15 gives GL_LINEAR_MIPMAP_LINEAR, and 0x14 gives GL_LINEAR_MIPMAP_NEAREST. A mipmapped
  // filter is chosen in every case; a single-level texture still works because its maximum level
  // is set to 0.
  GLenum min = min_linear ? (mip_linear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                          : (mip_linear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
  SamplerState* s = new SamplerState(desc);
  glCreateSamplers(1, &s->_gl);
  glSamplerParameteri(s->_gl, GL_TEXTURE_MIN_FILTER, GLint(min));
  glSamplerParameteri(s->_gl, GL_TEXTURE_MAG_FILTER, mag_linear ? GL_LINEAR : GL_NEAREST);
  glSamplerParameteri(s->_gl, GL_TEXTURE_WRAP_S, GLint(wrap[0]));
  glSamplerParameteri(s->_gl, GL_TEXTURE_WRAP_T, GLint(wrap[1]));
  glSamplerParameteri(s->_gl, GL_TEXTURE_WRAP_R, GLint(wrap[2]));
  glSamplerParameterf(s->_gl, GL_TEXTURE_LOD_BIAS, desc.mip_lod_bias);
  // The range is limited to -1000..1000, OpenGL's own defaults, so huge "no limit" values from a
  // caller mean the same here.
  glSamplerParameterf(s->_gl, GL_TEXTURE_MIN_LOD, std::max(desc.min_lod, -1000.0f));
  glSamplerParameterf(s->_gl, GL_TEXTURE_MAX_LOD, std::min(desc.max_lod, 1000.0f));
  *out = s;
  return result_ok;
}

Result Device::create_rasterizer_state(const RasterizerDesc& desc, RasterizerState** out)
{
  if (!out) return result_invalid_arg;
  *out = nullptr;
  if ((desc.fill_mode != FillMode::Solid && desc.fill_mode != FillMode::Wireframe) ||
      uint32_t(desc.cull_mode) < 1 || uint32_t(desc.cull_mode) > 3)
    return result_invalid_arg;
  *out = new RasterizerState(desc);
  return result_ok;
}

Result Device::create_blend_state(const BlendDesc& desc, BlendState** out)
{
  if (!out) return result_invalid_arg;
  *out = nullptr;
  if (desc.independent_blend_enable || desc.alpha_to_coverage_enable) return result_not_impl;
  // With independent blending refused, entry 0 speaks for all targets and the other entries are
  // not examined.
  const RenderTargetBlendDesc& t = desc.target[0];
  if (!valid_blend(t.src_blend) || !valid_blend(t.dest_blend) || !valid_alpha_blend(t.src_blend_alpha) ||
      !valid_alpha_blend(t.dest_blend_alpha) || !valid_blend_op(t.blend_op) || !valid_blend_op(t.blend_op_alpha) || t.write_mask > 15)
    return result_invalid_arg;
  *out = new BlendState(desc);
  return result_ok;
}

// Shared by both shader kinds. On failure the caller's Ref drops the shader, whose destructor
// deletes the program if one was made.
Result Device::make_shader(ShaderStage stage, const void* code, size_t size, Shader* shader)
{
  shader->_device = this;
  // The code block names its own stage, so pixel shader code passed to create_vertex_shader is
  // refused before OpenGL sees it.
  if (!read_shader_code(code, size, shader->_code) || shader->_code.stage != stage) return result_invalid_arg;
  const char* text = shader->_code.glsl.c_str();
  // Compiles and links in one step into a separable program, the kind pipeline_for can combine
  // freely with another stage.
  shader->_program = glCreateShaderProgramv(stage == ShaderStage::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, 1, &text);
  GLint linked = 0;
  glGetProgramiv(shader->_program, GL_LINK_STATUS, &linked);
  // A compile error shows up here too, as a failed link with the compiler's text in the program
  // log. The log is cut at 2047 characters.
  if (!linked) {
    char log[2048] = {};
    glGetProgramInfoLog(shader->_program, sizeof(log), nullptr, log);
    os::report(os::ReportLevel::Error, DeviceChannel, "%s shader refused:\n%s\n", stage == ShaderStage::Vertex ? "vertex" : "pixel", log);
    return result_invalid_arg;
  }
  return result_ok;
}

Result Device::create_vertex_shader(const void* code, size_t size, VertexShader** out)
{
  if (!out) return result_invalid_arg;
  *out = nullptr;
  Ref<VertexShader> s = Ref<VertexShader>::adopt(new VertexShader());
  Result r = make_shader(ShaderStage::Vertex, code, size, s.get());
  if (succeeded(r)) *out = s.detach();
  return r;
}

Result Device::create_pixel_shader(const void* code, size_t size, PixelShader** out)
{
  if (!out) return result_invalid_arg;
  *out = nullptr;
  Ref<PixelShader> s = Ref<PixelShader>::adopt(new PixelShader());
  Result r = make_shader(ShaderStage::Pixel, code, size, s.get());
  if (succeeded(r)) *out = s.detach();
  return r;
}

// Matches elements to the inputs the vertex shader really reads and stores the result in a vertex
// array object. Buffers are not attached here; the layout records formats, offsets and slots.
Result Device::create_input_layout(const InputElementDesc* elements, uint32_t count, const void* vs_code, size_t vs_size,
                                   InputLayout** out)
{
  if (!out) return result_invalid_arg;
  *out = nullptr;
  if ((count && !elements) || count > max_input_elements) return result_invalid_arg;
  ShaderCode code;
  if (!read_shader_code(vs_code, vs_size, code) || code.stage != ShaderStage::Vertex) return result_invalid_arg;

  uint32_t offsets[max_input_elements] = {};
  uint32_t slot_end[max_vertex_buffers] = {};
  for (uint32_t i = 0; i < count; ++i) {
    const InputElementDesc& e = elements[i];
    const FormatInfo* fi = format_info(e.format);
    // The slot is checked before it indexes slot_end below.
    if (!e.semantic_name || !fi || !fi->vertex_components || e.input_slot >= max_vertex_buffers) return result_invalid_arg;
    if (e.input_class == InputClass::PerVertex ? e.instance_step_rate != 0 : e.input_class != InputClass::PerInstance)
      return result_invalid_arg;
    // An appended element starts where the previous one in the same slot ended, with no padding:
    // 12 bytes followed by 8 bytes gives offsets 0 and 12, and the slot then ends at 20. An
    // explicit offset moves that end as well.
    offsets[i] = e.aligned_byte_offset == append_aligned_element ? slot_end[e.input_slot] : e.aligned_byte_offset;
    slot_end[e.input_slot] = offsets[i] + fi->unit_bytes;
  }

  Ref<InputLayout> layout = Ref<InputLayout>::adopt(new InputLayout());
  glCreateVertexArrays(1, &layout->_vao);
  const GLuint vao = layout->_vao;
  // The shader's inputs drive the loop: elements it does not read are ignored, the first of
  // several matching elements wins, and an input without an element makes the layout fail.
  for (const ShaderInput& in : code.inputs) {
    uint32_t j = 0;
    while (j < count && !(same_semantic(elements[j].semantic_name, in.semantic) && elements[j].semantic_index == in.index)) ++j;
    if (j == count) {
      os::report(os::ReportLevel::Error, DeviceChannel, "input layout has no element for vertex input %s%u\n", in.semantic, in.index);
      return result_invalid_arg;
    }
    const InputElementDesc& e = elements[j];
    const FormatInfo& fi = *format_info(e.format);
    glEnableVertexArrayAttrib(vao, in.location);
    if (fi.vertex_integer)
      glVertexArrayAttribIFormat(vao, in.location, fi.vertex_components, fi.vertex_type, offsets[j]);
    else
      glVertexArrayAttribFormat(vao, in.location, fi.vertex_components, fi.vertex_type, fi.vertex_normalized, offsets[j]);
    glVertexArrayAttribBinding(vao, in.location, e.input_slot);
    // A per-instance step of 0 repeats the first element for every instance.
    glVertexArrayBindingDivisor(vao, e.input_slot,
                                e.input_class == InputClass::PerVertex ? 0 : (e.instance_step_rate ? e.instance_step_rate : 0x7FFFFFFF));
    // One bit per slot the shader reads from: slots 0 and 2 give 5.
    layout->_slots |= 1u << e.input_slot;
  }
  *out = layout.detach();
  return result_ok;
}

Result Device::create_deferred_context(uint32_t flags, DeviceContext** out)
{
  if (!out || flags != 0) return result_invalid_arg;
  *out = new DeviceContext(this, true);
  return result_ok;
}

void Device::get_immediate_context(DeviceContext** out)
{
  if (!out) return;
  // The caller receives a reference of its own and must release it; the device keeps its own.
  _immediate->add_ref();
  *out = _immediate;
}

// Returns the cached framebuffer for this exact combination of views, creating it on first use.
// The cache owns the name, so callers must not delete it.
uint32_t Device::framebuffer_for(const Ref<RenderTargetView>* rtv, uint32_t count, DepthStencilView* dsv)
{
  FramebufferEntry key;
  // The key lists colour view uids by slot and the depth view last, with 0 for an empty slot.
  // Order matters: A,B and B,A are two framebuffers.
  for (uint32_t i = 0; i < count; ++i) key.views[i] = rtv[i] ? rtv[i]->uid() : 0;
  key.views[max_render_targets] = dsv ? dsv->uid() : 0;
  for (const FramebufferEntry& e : _framebuffers)
    if (std::memcmp(e.views, key.views, sizeof(key.views)) == 0) return e.fbo;
  glCreateFramebuffers(1, &key.fbo);
  GLenum draw[max_render_targets];
  for (uint32_t i = 0; i < max_render_targets; ++i) {
    // Empty slots stay GL_NONE at their own position, so shader output i still lands in attachment
    // i when an earlier slot is unset.
    draw[i] = GL_NONE;
    if (i >= count || !rtv[i]) continue;
    const Texture2D& t = *rtv[i]->_texture;
    draw[i] = GL_COLOR_ATTACHMENT0 + i;
    if (t._target == GL_TEXTURE_CUBE_MAP)
      glNamedFramebufferTextureLayer(key.fbo, draw[i], t._gl, GLint(rtv[i]->_level), GLint(rtv[i]->_slice));
    else
      glNamedFramebufferTexture(key.fbo, draw[i], t._gl, GLint(rtv[i]->_level));
  }
  glNamedFramebufferDrawBuffers(key.fbo, max_render_targets, draw);
  if (dsv) {
    const Texture2D& t = *dsv->_texture;
    GLenum attachment = t._desc.format == Format::D24_UNorm_S8_UInt ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
    glNamedFramebufferTexture(key.fbo, attachment, t._gl, GLint(dsv->_level));
  }
  _framebuffers.push_back(key);
  return key.fbo;
}

// Called as a view dies. A cached framebuffer that includes it would never be asked for again,
// since uids identify views, so it is deleted here.
void Device::forget_view(uint64_t uid, uint32_t own_fbo)
{
  // The next framebuffer made may get the same name, which the context must then still bind.
  if (own_fbo && _immediate && _immediate->_gl.fbo == own_fbo) _immediate->_gl.fbo = ~0u;
  for (size_t i = 0; i < _framebuffers.size();) {
    const FramebufferEntry& e = _framebuffers[i];
    if (std::find(std::begin(e.views), std::end(e.views), uid) != std::end(e.views)) {
      if (_immediate && _immediate->_gl.fbo == e.fbo) _immediate->_gl.fbo = ~0u;
      glDeleteFramebuffers(1, &e.fbo);
      // The last entry moves into the gap, so i stays put and that entry is examined next.
      _framebuffers[i] = _framebuffers.back();
      _framebuffers.pop_back();
    } else {
      ++i;
    }
  }
}

// Returns the cached pair of programs, creating it on first use. The vertex shader's uid fills the
// upper half of the key and the pixel shader's the lower: 5 and 9 give 0x500000009. A missing
// shader counts as 0. The halves stay distinct for uids below 2^32.
uint32_t Device::pipeline_for(VertexShader* vs, PixelShader* ps)
{
  const uint64_t key = (vs ? vs->uid() : 0) << 32 | (ps ? ps->uid() : 0);
  auto it = _pipelines.find(key);
  if (it != _pipelines.end()) return it->second;
  GLuint p = 0;
  glCreateProgramPipelines(1, &p);
  if (vs) glUseProgramStages(p, GL_VERTEX_SHADER_BIT, vs->_program);
  if (ps) glUseProgramStages(p, GL_FRAGMENT_SHADER_BIT, ps->_program);
  _pipelines.emplace(key, p);
  return p;
}

void Device::forget_shader(uint64_t uid)
{
  for (auto it = _pipelines.begin(); it != _pipelines.end();) {
    // The dying shader may be either half of the pair, and it may appear in many pairs.
    if ((it->first >> 32) == uid || (it->first & 0xFFFFFFFFu) == uid) {
      // A later pipeline can receive the same name, so the immediate context must not take it for
      // the one already bound.
      if (_immediate && _immediate->_gl.pipeline == it->second) _immediate->_gl.pipeline = ~0u;
      glDeleteProgramPipelines(1, &it->second);
      it = _pipelines.erase(it);
    } else {
      ++it;
    }
  }
}

// ---- swap chain ----

SwapChain::~SwapChain()
{
  if (_blit_fbo) glDeleteFramebuffers(1, &_blit_fbo);
}

// Makes the texture the program draws into and attaches it to the framebuffer that present reads
// from. If creation fails, _back_buffer and the stored size are left as they were.
Result SwapChain::make_back_buffer(uint32_t width, uint32_t height)
{
  // Each zero dimension is taken from the window's drawable size in pixels, at least 1, which also
  // covers a window that is gone or minimised to nothing.
  if (width == 0 || height == 0) {
    int w = 0, h = 0;
    if (SDL_Window* window = _device->window()) SDL_GL_GetDrawableSize(window, &w, &h);
    width = width ? width : uint32_t(std::max(w, 1));
    height = height ? height : uint32_t(std::max(h, 1));
  }
  Texture2DDesc td;
  td.width = width;
  td.height = height;
  td.format = _desc.format;
  td.bind_flags = bind_render_target;
  Texture2D* t = nullptr;
  Result r = _device->create_texture_2d(td, nullptr, &t);
  if (failed(r)) return r;
  _back_buffer = Ref<Texture2D>::adopt(t);
  // Made once; after a resize the same framebuffer gets the new texture.
  if (!_blit_fbo) glCreateFramebuffers(1, &_blit_fbo);
  glNamedFramebufferTexture(_blit_fbo, GL_COLOR_ATTACHMENT0, t->_gl, 0);
  glNamedFramebufferReadBuffer(_blit_fbo, GL_COLOR_ATTACHMENT0);
  _desc.width = width;
  _desc.height = height;
  return result_ok;
}

Result SwapChain::get_buffer(uint32_t index, Texture2D** out)
{
  if (!out) return result_invalid_arg;
  *out = nullptr;
  // There is one real back buffer whatever buffer_count says, so index 0 is the single valid one.
  if (index != 0 || !_back_buffer) return result_invalid_arg;
  _back_buffer->add_ref();
  *out = _back_buffer.get();
  return result_ok;
}

Result SwapChain::present(uint32_t sync_interval, uint32_t flags)
{
  (void)flags;
  if (!_back_buffer) return result_invalid_call;
  // A destroyed window has nothing to show into; its context is no longer current either.
  SDL_Window* window = _device->window();
  if (!window) return result_device_removed;
  // Any non-zero interval counts as 1, so 2 does not halve the frame rate.
  int interval = sync_interval ? 1 : 0;
  if (interval != _interval) {
    SDL_GL_SetSwapInterval(interval); // refused under some X servers; the frame is shown all the same
    _interval = interval;
  }
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window, &w, &h);
  // OpenGL clips blits by the scissor test, so the immediate context gets its turn before the
  // copy.
  _device->_immediate->before_blit();
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // The back buffer holds its top row first; the window's framebuffer starts at the bottom.
  const bool same = uint32_t(w) == _desc.width && uint32_t(h) == _desc.height;
  // Destination y runs from h down to 0, which does the flip. Equal sizes copy pixel for pixel;
  // 1280x720 shown in 1920x1080 is scaled with linear filtering.
  glBlitNamedFramebuffer(_blit_fbo, 0, 0, 0, GLint(_desc.width), GLint(_desc.height), 0, h, w, 0, GL_COLOR_BUFFER_BIT,
                         same ? GL_NEAREST : GL_LINEAR);
  SDL_GL_SwapWindow(window);
  // Comes after the swap so that the fence covers all of this frame's commands; in-place buffers
  // wait on it before being rewritten.
  _device->_immediate->fence_frame();
  return result_ok;
}

Result SwapChain::resize_buffers(uint32_t buffer_count, uint32_t width, uint32_t height, Format format, uint32_t flags)
{
  (void)flags;
  // Any reference besides the chain's own blocks the resize before anything has changed, so
  // callers must release what they got from get_buffer first.
  if (_back_buffer && _back_buffer->ref_count() > 1) return result_invalid_call;
  if (format != Format::Unknown && format != Format::B8G8R8A8_UNorm) return result_invalid_arg;
  if (buffer_count) _desc.buffer_count = buffer_count;
  _device->_immediate->clear_state();
  // The old texture goes before the new one is made. If that fails the chain has no back buffer,
  // and present and get_buffer report an error until a later resize succeeds.
  _back_buffer.reset();
  return make_back_buffer(width, height);
}

Result create_device_and_swap_chain(const FeatureLevel* levels, uint32_t level_count, uint32_t flags,
                                    const SwapChainDesc& desc, SwapChain** swap_chain, Device** device,
                                    FeatureLevel* obtained, DeviceContext** immediate)
{
  // Cleared before any check, so a failed call leaves these three null; obtained is written on
  // success only.
  if (swap_chain) *swap_chain = nullptr;
  if (device) *device = nullptr;
  if (immediate) *immediate = nullptr;
  if (desc.format != Format::B8G8R8A8_UNorm || desc.buffer_count == 0 || desc.buffer_count > 16) return result_invalid_arg;
  Ref<Device> d = Ref<Device>::adopt(new Device());
  Result r = d->init(levels, level_count, flags, desc);
  if (failed(r)) return r;
  Ref<SwapChain> sc = Ref<SwapChain>::adopt(new SwapChain());
  sc->_device = d;
  sc->_desc = desc;
  // Records the window really in use, which is the device's hidden one when the caller gave none.
  sc->_desc.window = d->window();
  r = sc->make_back_buffer(desc.width, desc.height);
  if (failed(r)) return r;
  // Outputs are filled once nothing can fail any more, so a caller does not receive half of a set.
  if (obtained) *obtained = d->_level;
  if (immediate) d->get_immediate_context(immediate);
  if (swap_chain) *swap_chain = sc.detach();
  if (device) *device = d.detach();
  return result_ok;
}

} // namespace gpu
