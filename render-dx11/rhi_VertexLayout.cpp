/*
 * Describes how vertices lie in memory and gives equal descriptions a shared id. A layout is a
 * flat list of elements plus streams that each name a run of it by first index and count; offsets
 * and strides are not stored but summed from element sizes when asked for. Layouts are built by
 * adding streams and elements in order, or read whole from a stream. Registration copies a layout
 * into a process-wide table that has no lock, so registering and finding belong to the render
 * thread.
 */
#include "render-dx11/rhi_VertexLayout.h"

#include <cstring>

#include "Core/core_Array.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/io_Stream.h"
#include "render-dx11/rhi_RenderThread.h"

namespace rhi {

const char* vertex_semantic_name(uint32_t semantic)
{
  switch (semantic) {
  case vsPosition: return "position";
  case vsNormal: return "normal";
  case vsColor: return "color";
  case vsTexcoord: return "texcoord";
  case vsTangent: return "tangent";
  case vsBinormal: return "binormal";
  case vsBlendWeight: return "blend_weight";
  case vsBlendIndex: return "blend_index";
  default: return "<unknown>";
  }
}

const char* vertex_format_name(uint32_t format)
{
  switch (format) {
  case vfFloat: return "float";
  case vfUInt8: return "uint8";
  case vfInt16N: return "int16n";
  case vfInt8N: return "int8n";
  case vfUInt8N: return "uint8n";
  case vfHalf: return "half";
  default: return "<unknown>";
  }
}

uint32_t vertex_format_size(uint32_t format)
{
  switch (format) {
  case vfFloat: return 4;
  case vfUInt8: case vfInt8N: case vfUInt8N: return 1;
  case vfInt16N: case vfHalf: return 2;
  // An unknown format counts as 0 bytes, so it adds nothing to offsets and strides.
  default: return 0;
  }
}

void VertexLayout::clear()
{
  _elems.clear();
  _streams.clear();
}

void VertexLayout::assign(const VertexLayout& other)
{
  _elems.resize(other._elems.count());
  std::memcpy(_elems.data(), other._elems.data(), other._elems.count() * sizeof(Elem));
  _streams.resize(other._streams.count());
  std::memcpy(_streams.data(), other._streams.data(), other._streams.count() * sizeof(Stream));
}

// The new stream starts at the next element to be added and is empty. Elements join the last
// stream only, so add all of one stream's elements before starting the next.
void VertexLayout::add_stream(uint32_t kind)
{
  _streams.push(Stream{uint8_t(_elems.count()), 0, uint8_t(kind), 0});
}

void VertexLayout::add_elem(uint32_t semantic, uint32_t semantic_index, uint32_t format, uint32_t components)
{
  TASSERT_MSG(_elems.count() < MaxElems, "_size < MaxSize");
  if (_elems.count() >= MaxElems) return;
  // A layout built without any add_stream call gets one vertex stream.
  if (_streams.count() == 0) add_stream(streamVertex);
  _elems.push(Elem{uint8_t(semantic), uint8_t(semantic_index), uint8_t(format), uint8_t(components)});
  ++_streams[_streams.count() - 1].count;
}

uint32_t VertexLayout::elem_size(uint32_t i) const
{
  const Elem& e = _elems[i];
  return vertex_format_size(e.format) * e.components;
}

// Elements are packed without padding: float x3, uint8n x4 and half x2 give 12 + 4 + 4 = 20 bytes.
uint32_t VertexLayout::stream_stride(uint32_t i) const
{
  const Stream& s = _streams[i];
  uint32_t stride = 0;
  // Stream records read from data may claim more elements than exist; the second test keeps the
  // sum inside the list.
  for (uint32_t e = s.first; e < uint32_t(s.first) + s.count && e < _elems.count(); ++e) stride += elem_size(e);
  return stride;
}

// Gives the stream count, which is no valid index, when no stream holds the element.
uint32_t VertexLayout::elem_stream(uint32_t i) const
{
  for (uint32_t s = 0; s < _streams.count(); ++s)
    if (i >= _streams[s].first && i < uint32_t(_streams[s].first) + _streams[s].count) return s;
  return _streams.count();
}

uint32_t VertexLayout::elem_offset(uint32_t i) const
{
  const uint32_t s = elem_stream(i);
  const uint32_t first = s < _streams.count() ? _streams[s].first : 0;
  uint32_t offset = 0;
  // Sums only the elements before i in its own stream, so each stream starts again at 0. With
  // float x3, uint8n x4 and half x2, the third element lies at 12 + 4 = 16.
  for (uint32_t e = first; e < i && e < _elems.count(); ++e) offset += elem_size(e);
  return offset;
}

// Expects a stream count, the stream records, an element count, then the element records. The
// records are read as raw bytes, so the layout of Stream and Elem in memory is the data format. On
// failure the layout is left empty.
bool VertexLayout::read(io::InStream& in)
{
  clear();
  const uint32_t streams = io::read_uint32_ordered(in);
  TASSERT_MSG(streams <= MaxStreams, "count <= MaxSize");
  // Checked before the resize, so a bad count can neither size the array nor drive the read.
  if (streams > MaxStreams) return false;
  _streams.resize(streams);
  if (in.read(streams * sizeof(Stream), _streams.data()) != streams * sizeof(Stream)) {
    clear();
    return false;
  }
  const uint32_t elems = io::read_uint32_ordered(in);
  TASSERT_MSG(elems <= MaxElems, "count <= MaxSize");
  if (elems > MaxElems) {
    clear();
    return false;
  }
  _elems.resize(elems);
  if (in.read(elems * sizeof(Elem), _elems.data()) != elems * sizeof(Elem)) {
    clear();
    return false;
  }
  return true;
}

void VertexLayout::dump(uint32_t indent) const
{
  char prefix[256];
  // Leaves room for the closing zero: at most 255 spaces.
  if (indent > sizeof(prefix) - 1) indent = sizeof(prefix) - 1;
  std::memset(prefix, ' ', indent);
  prefix[indent] = 0;
  for (uint32_t s = 0; s < _streams.count(); ++s) {
    const Stream& st = _streams[s];
    Log::printf("%sstream[%u] (%s)  stride= %u\n", prefix, s, st.kind == streamInstance ? "instance" : "vertex",
                stream_stride(s));
    for (uint32_t e = st.first; e < uint32_t(st.first) + st.count && e < _elems.count(); ++e) {
      const Elem& el = _elems[e];
      Log::printf("%s  [%u] +%02u  %s%u  %s x%u\n", prefix, e, elem_offset(e), vertex_semantic_name(el.semantic),
                  uint32_t(el.semantic_index), vertex_format_name(el.format), uint32_t(el.components));
    }
  }
}

bool VertexLayout::equals(const VertexLayout& other) const
{
  // The counts are compared first, so the byte compares stay within both arrays. Order matters:
  // the same elements in another order make a different layout.
  return _elems.count() == other._elems.count() && _streams.count() == other._streams.count() &&
         std::memcmp(_elems.data(), other._elems.data(), _elems.count() * sizeof(Elem)) == 0 &&
         std::memcmp(_streams.data(), other._streams.data(), _streams.count() * sizeof(Stream)) == 0;
}

namespace {

struct RegisteredLayout {
  uint32_t id;
  VertexLayout layout;
};

Array<RegisteredLayout>& layout_table()
{
  static Array<RegisteredLayout> table{&mem::tmp_mem()};
  return table;
}

// The last id given out. Ids start at 1, which leaves 0 free to report failure.
uint32_t g_last_layout_id = 0;

} // namespace

uint32_t register_vertex_layout(const VertexLayout& layout)
{
  RHI_CHECK_RENDER_THREAD();
  Array<RegisteredLayout>& table = layout_table();
  // An equal layout gets its existing id back, so ids can be compared instead of layouts.
  for (const RegisteredLayout& r : table)
    if (r.layout.equals(layout)) return r.id;
  RegisteredLayout entry;
  entry.id = g_last_layout_id + 1;
  entry.layout.clear();
  entry.layout.assign(layout);
  if (table.add(1, &entry) == ArrayFailed) return 0;
  // Advanced only after the entry is stored, so a failed add uses up no id.
  g_last_layout_id = entry.id;
  return entry.id;
}

const VertexLayout* find_vertex_layout(uint32_t id)
{
  RHI_CHECK_RENDER_THREAD();
  // The pointer returned leads into the table's own entry, not to a copy.
  for (const RegisteredLayout& r : layout_table())
    if (r.id == id) return &r.layout;
  return nullptr;
}

} // namespace rhi
