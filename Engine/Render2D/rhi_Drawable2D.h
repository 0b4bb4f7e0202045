#pragma once
// The batches of the 2-D layer: image batches (textured triangles of one layer, blend and texture) and
// line batches (segments of one layer and parameter), their sort key and the two vertex formats.
#include <cstdint>

#include "Core/core_Array.h"
#include "Driver/RHI-Common/rhi_Handle.h"

class Render2D;

struct Node2D {
  enum : uint32_t { layerNearest = 0, layerFarthest = 254 };
};

enum Blend2D : uint32_t { Opaque = 1, Alpha = 2, Additive = 4 };

struct Vertex2DPTC {
  float x, y, z;
  float u, v;
  uint32_t color;
};
static_assert(sizeof(Vertex2DPTC) == 24, "image vertices are 24 bytes");

struct Vertex2DPC {
  float x, y, z;
  uint32_t color;
};
static_assert(sizeof(Vertex2DPC) == 16, "line vertices are 16 bytes");

// Sort keys keep the order layer (far first), type, blend or parameter, texture index; the texture index
// has 32 bits so that a long run never makes a real texture collide with "no texture".
using SortKey2D = uint64_t;
constexpr uint32_t NoTextureIndex = 0xFFFFFFFFu;

constexpr SortKey2D make_sort_key_2d(uint32_t layer, uint32_t type, uint32_t param, uint32_t texture_index)
{
  return (SortKey2D(255u - (layer & 0xFFu)) << 56) | (SortKey2D(type & 0xFFu) << 48) |
         (SortKey2D(param & 0xFFu) << 40) | SortKey2D(texture_index);
}

// z of a layer's vertices.
inline float layer_z_2d(uint32_t layer) { return 0.5f + float(layer) * 0.5f / 255.0f; }

class Drawable2D {
public:
  enum Type : uint32_t { Image = 1, Line = 2 };

  Drawable2D(Type type, Render2D* owner) : _type(type), _owner(owner) {}
  virtual ~Drawable2D() = default;
  Drawable2D(const Drawable2D&) = delete;
  Drawable2D& operator=(const Drawable2D&) = delete;

  virtual void texture_set(rhi::Handle* out) const = 0;
  virtual uint32_t parameter() const = 0;
  virtual uint32_t primitive_count() const = 0;
  virtual const void* vertex_data() const = 0;
  virtual bool visible() const = 0;
  virtual SortKey2D hash() const = 0;
  virtual void after_submission() = 0;

  Type type() const { return _type; }
  Render2D* owner() const { return _owner; }

protected:
  Type _type;
  Render2D* _owner;
};

class ImageBatch : public Drawable2D {
public:
  static constexpr uint32_t MaxSize = 16384; // vertices
  static constexpr uint32_t MaxTriangles = MaxSize / 3;

  ImageBatch(Render2D* owner, uint32_t blend, uint32_t layer, uint32_t texture_index);
  ~ImageBatch() override;

  void texture_set(rhi::Handle* out) const override;
  uint32_t parameter() const override { return _blend; }
  uint32_t primitive_count() const override { return _pass_count; }
  const void* vertex_data() const override { return _pass_count ? _vertices : nullptr; }
  bool visible() const override { return _drawn; }
  SortKey2D hash() const override { return make_sort_key_2d(_layer, Image, _blend, _texture_index); }
  void after_submission() override;

  // Room for `triangles` more triangles (three vertices each). A full store hands the request to the
  // batch's continuation, a further batch of the same key drawn right after it, so nothing is lost.
  Vertex2DPTC* reserve(uint32_t triangles);

  uint32_t blend() const { return _blend; }
  uint32_t layer() const { return _layer; }
  uint32_t texture_index() const { return _texture_index; }
  uint32_t reserved_count() const { return _reserved; }
  bool drawn() const { return _drawn; }
  void mark_drawn() { _drawn = true; }
  ImageBatch* continuation() const { return _next; }

private:
  uint32_t _blend;
  uint32_t _texture_index;
  uint32_t _layer;
  bool _drawn = false;
  uint32_t _pass_count = 0; // triangles
  uint32_t _reserved = 0;
  Vertex2DPTC* _vertices = nullptr;
  ImageBatch* _next = nullptr;
};

class LineBatch : public Drawable2D {
public:
  LineBatch(Render2D* owner, uint32_t layer, uint32_t param);
  ~LineBatch() override = default;

  void texture_set(rhi::Handle* out) const override { *out = rhi::InvalidHandle; }
  uint32_t parameter() const override { return _param; }
  uint32_t primitive_count() const override { return _pass_count; }
  const void* vertex_data() const override { return _pass_count ? _vertices.begin() : nullptr; }
  bool visible() const override { return true; }
  SortKey2D hash() const override { return make_sort_key_2d(_layer, Line, _param, NoTextureIndex); }
  void after_submission() override { _pass_count = 0; }

  // Room for an even number of vertices; null when the count is odd or memory ran out.
  Vertex2DPC* reserve(uint32_t vertex_count);

  uint32_t layer() const { return _layer; }
  uint32_t reserved_count() const { return _reserved; }

private:
  uint32_t _layer;
  uint32_t _param;
  uint32_t _pass_count = 0; // segments
  uint32_t _reserved = 0;
  Array<Vertex2DPC> _vertices{&mem::tmp_mem()};
};
