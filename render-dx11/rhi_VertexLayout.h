#pragma once
// How the vertices of a draw are laid out: up to 16 elements (semantic, index, component format and
// count) in at most two streams, one fed per vertex and one per instance. A plain 80-byte value; layouts
// that buffers are drawn with are registered once and named by a small id afterwards.
#include <cstdint>

#include "Core/core_CArray.h"

namespace io {
class InStream;
}

namespace rhi {

enum VertexSemantic : uint8_t {
  vsPosition = 1,
  vsNormal = 2,
  vsColor = 3,
  vsTexcoord = 4,
  vsTangent = 5,
  vsBinormal = 6,
  vsBlendWeight = 7,
  vsBlendIndex = 8,
  vsPad = 100, // bytes that count in strides and offsets but reach no shader input
};

enum VertexFormat : uint8_t {
  vfFloat = 1,
  vfUInt8 = 2,
  vfInt16N = 3,
  vfInt8N = 4,
  vfUInt8N = 5,
  vfHalf = 6,
};

enum VertexStreamKind : uint8_t { streamVertex = 1, streamInstance = 2 };

// "position", "normal", ...; "<unknown>" for any other value (vsPad among them).
const char* vertex_semantic_name(uint32_t semantic);
// "float", "uint8", ...; "<unknown>" for any other value.
const char* vertex_format_name(uint32_t format);
// Bytes of one component; 0 for an unknown format.
uint32_t vertex_format_size(uint32_t format);

class VertexLayout {
public:
  static constexpr uint32_t MaxElems = 16;
  static constexpr uint32_t MaxStreams = 2;

  struct Elem {
    uint8_t semantic;
    uint8_t semantic_index;
    uint8_t format;
    uint8_t components;
  };
  struct Stream {
    uint8_t first;
    uint8_t count;
    uint8_t kind;
    uint8_t zero;
  };

  void clear();
  void assign(const VertexLayout& other);
  // Refused (after the assertion) beyond 16 elements or 2 streams.
  void add_stream(uint32_t kind);
  void add_elem(uint32_t semantic, uint32_t semantic_index, uint32_t format, uint32_t components);

  uint32_t elem_count() const { return _elems.count(); }
  uint32_t elem_semantics(uint32_t i) const { return _elems[i].semantic; }
  uint32_t elem_semantic_index(uint32_t i) const { return _elems[i].semantic_index; }
  uint32_t elem_format(uint32_t i) const { return _elems[i].format; }
  uint32_t elem_components(uint32_t i) const { return _elems[i].components; }
  uint32_t elem_size(uint32_t i) const;

  uint32_t stream_count() const { return _streams.count(); }
  uint32_t stream_kind(uint32_t i) const { return _streams[i].kind; }
  uint32_t stream_first(uint32_t i) const { return _streams[i].first; }
  uint32_t stream_elem_count(uint32_t i) const { return _streams[i].count; }
  uint32_t stream_stride(uint32_t i) const;

  // The first stream that holds element i, or the stream count when none does.
  uint32_t elem_stream(uint32_t i) const;
  // Byte offset of element i inside its stream.
  uint32_t elem_offset(uint32_t i) const;

  // The stored form: u32 stream count, stream records, u32 element count, element records. False, with
  // the layout cleared, for a count beyond the arrays or a record cut short.
  bool read(io::InStream& in);
  void dump(uint32_t indent) const;

  // Same counts and the same used records, byte for byte.
  bool equals(const VertexLayout& other) const;

private:
  CArray<Elem, MaxElems> _elems;
  CArray<Stream, MaxStreams> _streams;
};

static_assert(sizeof(VertexLayout) == 80, "a vertex layout is embedded as an 80-byte value");

// The id of an equal registered layout, else of a new entry holding a copy; ids start at 1, 0 is none.
uint32_t register_vertex_layout(const VertexLayout& layout);
const VertexLayout* find_vertex_layout(uint32_t id);

} // namespace rhi
