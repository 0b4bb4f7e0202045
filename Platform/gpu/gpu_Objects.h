#pragma once
// The objects a device makes: resources, views, state objects, shaders, input layouts and command lists.
#include "Platform/gpu/gpu_CommandStream.h"
#include "Platform/gpu/gpu_Format.h"
#include "Platform/gpu/gpu_ShaderCode.h"
#include "Platform/gpu/gpu_Types.h"

#include <functional>
#include <string>
#include <vector>

namespace gpu {

class Device;
class DeviceContext;

class Resource : public Object {
public:
  enum class Kind { Buffer, Texture2D };
  Kind kind() const { return _kind; }

protected:
  Resource(Device* device, Kind kind);
  ~Resource() override;
  Ref<Device> _device;
  Kind _kind;
  friend class DeviceContext;
};

class Buffer final : public Resource {
public:
  const BufferDesc& desc() const { return _desc; }
  uint32_t gl_name() const { return _gl; }

private:
  Buffer(Device* device, const BufferDesc& desc) : Resource(device, Kind::Buffer), _desc(desc) {}
  ~Buffer() override;
  BufferDesc _desc;
  uint32_t _gl = 0;
  // Write copy of dynamic and constant buffers, the whole store of staging ones.
  std::vector<uint8_t> _cpu;
  uint64_t _version = 0; // bumped by every write of the store after its creation
  // A default-usage constant buffer's updates go to _cpu only (the contexts bind copies of it); its
  // OpenGL store catches up when something reads the store itself.
  bool _gl_stale = false;
  void sync_gl_store();
  bool _mapped = false;
  // The store's lasting mapping of a misc_map_in_place buffer (it then has no write copy).
  uint8_t* _in_place = nullptr;
  uint64_t _written_frame = ~0ull; // the immediate context's frame of its last write, ~0 none yet
  friend class Device;
  friend class DeviceContext;
};

class Texture2D final : public Resource {
public:
  // The description as made: mip_levels holds the real level count.
  const Texture2DDesc& desc() const { return _desc; }
  uint32_t gl_name() const { return _gl; }
  uint32_t gl_target() const { return _target; }
  uint32_t subresource_count() const { return _desc.mip_levels * _desc.array_size; }

private:
  Texture2D(Device* device, const Texture2DDesc& desc) : Resource(device, Kind::Texture2D), _desc(desc) {}
  ~Texture2D() override;
  Texture2DDesc _desc;
  const FormatInfo* _fi = nullptr;
  uint32_t _gl = 0;
  uint32_t _target = 0;
  // Staging textures live in memory: one block with every subresource tightly packed.
  std::vector<uint8_t> _cpu;
  std::vector<size_t> _offsets;
  uint32_t _mapped = 0; // count of mapped subresources
  friend class Device;
  friend class DeviceContext;
  friend class SwapChain;
  friend class AttachmentView;
};

class ShaderResourceView final : public Object {
public:
  Texture2D* texture() const { return _texture.get(); }
  const ShaderResourceViewDesc& desc() const { return _desc; }

private:
  ShaderResourceView() = default;
  ~ShaderResourceView() override;
  Ref<Texture2D> _texture;
  ShaderResourceViewDesc _desc;
  uint32_t _gl = 0; // the texture itself, or a view of some of its levels
  bool _owns_gl = false;
  friend class Device;
  friend class DeviceContext;
};

// A render-target or depth-stencil view: one level of one slice, with a framebuffer of its own for clears.
class AttachmentView : public Object {
public:
  Texture2D* texture() const { return _texture.get(); }
  uint32_t mip_slice() const { return _level; }
  uint32_t array_slice() const { return _slice; }
  uint32_t width() const;
  uint32_t height() const;

protected:
  AttachmentView() = default;
  ~AttachmentView() override;
  uint32_t framebuffer();
  Ref<Device> _device;
  Ref<Texture2D> _texture;
  uint32_t _level = 0;
  uint32_t _slice = 0;
  uint32_t _fbo = 0;
  friend class Device;
  friend class DeviceContext;
  friend class SwapChain;
};

class RenderTargetView final : public AttachmentView {
  ~RenderTargetView() override = default;
  friend class Device;
};

class DepthStencilView final : public AttachmentView {
  ~DepthStencilView() override = default;
  friend class Device;
};

class DepthStencilState final : public Object {
public:
  const DepthStencilDesc& desc() const { return _desc; }

private:
  explicit DepthStencilState(const DepthStencilDesc& d) : _desc(d) {}
  DepthStencilDesc _desc;
  friend class Device;
};

class RasterizerState final : public Object {
public:
  const RasterizerDesc& desc() const { return _desc; }

private:
  explicit RasterizerState(const RasterizerDesc& d) : _desc(d) {}
  RasterizerDesc _desc;
  friend class Device;
};

class BlendState final : public Object {
public:
  const BlendDesc& desc() const { return _desc; }

private:
  explicit BlendState(const BlendDesc& d) : _desc(d) {}
  BlendDesc _desc;
  friend class Device;
};

class SamplerState final : public Object {
public:
  const SamplerDesc& desc() const { return _desc; }

private:
  explicit SamplerState(const SamplerDesc& d) : _desc(d) {}
  ~SamplerState() override;
  SamplerDesc _desc;
  uint32_t _gl = 0;
  friend class Device;
  friend class DeviceContext;
};

class Shader : public Object {
public:
  ShaderStage stage() const { return _code.stage; }
  const ShaderCode& code() const { return _code; }

protected:
  Shader() = default;
  ~Shader() override;
  Ref<Device> _device;
  ShaderCode _code;
  uint32_t _program = 0;
  friend class Device;
  friend class DeviceContext;
};

class VertexShader final : public Shader {
  ~VertexShader() override = default;
  friend class Device;
};

class PixelShader final : public Shader {
  ~PixelShader() override = default;
  friend class Device;
};

class InputLayout final : public Object {
private:
  InputLayout() = default;
  ~InputLayout() override;
  uint32_t _vao = 0;
  uint32_t _slots = 0; // bit per vertex-buffer slot the layout reads
  friend class Device;
  friend class DeviceContext;
};

// What a recorded command does, so that a finished list can be inspected.
enum class Command : uint8_t {
  SetTargets, SetDepthStencil, SetBlend, SetViewport, SetScissor, SetRasterizer, SetTopology, SetInputLayout,
  SetVertexBuffers, SetIndexBuffer, SetVertexShader, SetPixelShader, SetVertexConstantBuffers,
  SetPixelConstantBuffers, SetShaderResources, SetSamplers, Draw, ClearTarget, ClearDepth, Update, Copy,
  GenerateMips, ClearState, RestoreState, BeginEvent, EndEvent,
};

// Commands recorded by a deferred context, replayed on the immediate one.
class CommandList final : public Object {
public:
  size_t command_count() const { return _commands.size(); }
  size_t count(Command kind) const
  {
    size_t n = 0;
    for (Command k : _kinds) n += k == kind;
    return n;
  }
  Command kind(size_t i) const { return _kinds[i]; }
  // The texts of the list's begin_event commands, in order.
  std::vector<std::string> event_labels() const
  {
    std::vector<std::string> out;
    for (size_t at = 0; at < _label_text.size(); at += out.back().size() + 1) out.emplace_back(&_label_text[at]);
    return out;
  }

private:
  CommandList() = default;
  CommandStream _commands;
  std::vector<Command> _kinds;
  // Every label followed by its terminating zero: one buffer whose room the next list reuses.
  std::vector<char> _label_text;
  friend class DeviceContext;
};

} // namespace gpu
