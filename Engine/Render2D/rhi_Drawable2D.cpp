/*
 * Hands out vertex space for 2-D batches and keeps it from pass to pass. A caller reserves room
 * and fills the returned memory; the pass count then says how much to draw until after_submission
 * sets it back to zero. Image batches allocate a fixed store on first need and grow by chaining,
 * line batches by enlarging one array.
 */
#include "Engine/Render2D/rhi_Drawable2D.h"

#include "Core/dbg_Assert.h"
#include "Core/mem_Allocator.h"
#include "Engine/Render2D/rhi_Render2D.h"

ImageBatch::ImageBatch(Render2D* owner, uint32_t blend, uint32_t layer, uint32_t texture_index)
    : Drawable2D(Image, owner), _blend(blend), _texture_index(texture_index), _layer(layer)
{
}

ImageBatch::~ImageBatch()
{
  mem::tmp_mem().destroy(_next);
  if (_vertices) mem::tmp_mem().free(_vertices);
}

void ImageBatch::texture_set(rhi::Handle* out) const
{
  *out = _texture_index == NoTextureIndex ? rhi::InvalidHandle : _owner->texture_set_of(_texture_index);
}

void ImageBatch::after_submission()
{
  _pass_count = 0;
  if (_next) _next->after_submission();
}

Vertex2DPTC* ImageBatch::reserve(uint32_t triangles)
{
  if (triangles == 0 || triangles > MaxTriangles) return nullptr;
  // MaxTriangles is 16384 / 3 = 5461, so with 5460 held a request for 2 goes on whole: no request
  // is split between two stores.
  if (_pass_count + triangles > MaxTriangles) {
    // Full: the rest of the pass goes into the continuation, which keeps this batch's key and order.
    if (!_next) _next = mem::tmp_mem().make<ImageBatch>(_owner, _blend, _layer, _texture_index);
    if (!_next) return nullptr;
    _next->mark_drawn();
    return _next->reserve(triangles);
  }
  if (!_vertices) {
    _vertices = static_cast<Vertex2DPTC*>(mem::tmp_mem().alloc(sizeof(Vertex2DPTC) * MaxSize));
    if (!_vertices) return nullptr;
  }
  Vertex2DPTC* v = _vertices + _pass_count * 3;
  _pass_count += triangles;
  if (_reserved < _pass_count) _reserved = _pass_count;
  return v;
}

LineBatch::LineBatch(Render2D* owner, uint32_t layer, uint32_t param) : Drawable2D(Line, owner), _layer(layer), _param(param)
{
}

Vertex2DPC* LineBatch::reserve(uint32_t vertex_count)
{
  TASSERT_MSG(vertex_count % 2 == 0, "vertex_count % 2 == 0");
  if (vertex_count % 2 != 0 || vertex_count == 0) return nullptr;
  const uint32_t at = _pass_count * 2;
  if (uint64_t(at) + vertex_count > _vertices.count() && !_vertices.resize(at + vertex_count)) return nullptr;
  // Counted only once the room exists. With 3 segments held, 4 more vertices start at index 6 and
  // the count becomes 5.
  _pass_count += vertex_count / 2;
  if (_reserved < _pass_count) _reserved = _pass_count;
  return _vertices.begin() + at;
}
