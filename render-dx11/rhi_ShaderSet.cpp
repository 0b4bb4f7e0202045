/*
 * Reads packaged shader programs from a stream and keeps them as objects owned by their set. A
 * load takes the header, then the name table, then the program records; the records refer to names
 * by index, so the table has to come first. Counts in the records are held against the bytes left
 * before arrays are sized by them, and one damaged record empties the set. Only after all records
 * were accepted are the programs handed to the shader cache, if the package asks for it.
 */
#include "render-dx11/rhi_ShaderSet.h"

#include <cstring>

#include "Core/core_Format.h"
#include "Core/core_HandleTable.h"
#include "Core/dbg_Log.h"
#include "Core/mem_Allocator.h"
#include "Driver/RHI-Common/rhi_ShaderCache.h"
#include "resources/rc_ResourceCache.h"

namespace rhi {

namespace {

constexpr uint32_t ShaderSetHandleType = 1;
constexpr const char* set_channel = "rhi.ShaderSet";

// Reads numbers in the byte order the stream reports, so the record code below is written once for
// both orders. It holds a reference only; the stream must outlive it.
struct SetReader {
  io::InStream& s;
  bool big() const { return s.byte_order() == io::BigEndian; }
  uint32_t u32() { return io::read_uint32_ordered(s); }
  uint16_t u16() { return big() ? s.read_uint16_be() : s.read_uint16(); }
  uint8_t u8() { return s.read_uint8(); }
  float f32() { return big() ? s.read_float_be() : s.read_float(); }
  void skip(uint32_t n) { s.skip(n); }
  // Gives 0 instead of wrapping round when the position is at or past the end, so the size checks
  // in read_program then refuse any count above zero.
  uint64_t left() const { return s.size() > s.tell() ? s.size() - s.tell() : 0; }
};

} // namespace

// Types 0 to 2 ignore count. Three float4 give 16 x 3 = 48 bytes, two float4x4 give 64 x 2 = 128,
// and an unknown type gives 0.
uint32_t ShaderProp::byte_size() const
{
  switch (type) {
  case 0: return 4;
  case 1: return 8;
  case 2: return 12;
  case 3: return 16 * count;
  case 4: return 64 * count;
  default: return 0;
  }
}

// The code block is allocated from std_mem in read_program and must go back to the same allocator.
// The name is not freed, because it belongs to the set's name table.
ShaderProgram::~ShaderProgram()
{
  if (code) mem::std_mem().free(code);
}

ShaderSet::ShaderSet(const char* name) : Resource(name)
{
  _handle = HandleTable::global().add(this, ShaderSetHandleType);
}

ShaderSet::~ShaderSet()
{
  // The array holds plain pointers, so the programs have to be destroyed explicitly.
  resize_programs(0);
  if (_handle) HandleTable::global().remove(_handle);
}

::ResourcePool<ShaderSet>& ShaderSet::pool()
{
  static ::ResourcePool<ShaderSet> p(ClassName, 64);
  return p;
}

void ShaderSet::register_class()
{
  ResourceCache& rc = ResourceCache::instance();
  // Registers only when the cache does not yet return this very pool for the class hash, so a
  // repeated call changes nothing.
  if (rc.class_pool(pool().class_info().hash()) != &pool()) rc.register_class(&pool());
}

// An index past the table, or a null entry, gives the empty name; a bad name index alone does not
// refuse a record.
FixedName ShaderSet::name_at(uint32_t index) const
{
  const char* t = index < _names.count() ? _names.get(index) : nullptr;
  return FixedName(t ? t : "");
}

// Shrinks from the end and grows with default programs. It stops early when memory runs out and
// reports nothing, so the caller has to compare the count afterwards, as load does.
void ShaderSet::resize_programs(uint32_t n)
{
  while (_programs.count() > n) {
    mem::tmp_mem().destroy(*_programs.last());
    _programs.remove(_programs.count() - 1);
  }
  while (_programs.count() < n) {
    ShaderProgram* p = mem::tmp_mem().make<ShaderProgram>();
    if (!p || _programs.add(1, &p) == ArrayFailed) {
      // A program the array did not take has no owner, so it is destroyed here.
      mem::tmp_mem().destroy(p);
      return;
    }
  }
}

// Kind and name must both match, so a vertex and a fragment program may share a name. The result
// stays owned by the set.
const ShaderProgram* ShaderSet::find_program(uint32_t kind, const char* name) const
{
  if (!name) return nullptr;
  for (const ShaderProgram* p : _programs)
    if (p->kind == kind && p->name && std::strcmp(p->name, name) == 0) return p;
  return nullptr;
}

// The reads follow the record byte by byte, and each skip passes over bytes that are not kept;
// changing the order or width of one read shifts everything after it. On false, p is left partly
// filled and load drops it.
bool ShaderSet::read_program(io::InStream& in, ShaderProgram& p)
{
  SetReader r{in};
  p.kind = r.u32();
  const uint32_t name_index = r.u32();
  // Points into the set's name table rather than at a copy, so the program must not outlive the
  // table.
  p.name = name_index < _names.count() ? _names.get(name_index) : nullptr;
  const uint32_t code_size = r.u32();
  if (code_size > r.left()) return false;
  // Loading a set again reuses its program objects, so old code is released before the pointer is
  // overwritten. The size stays 0 until the new bytes are in.
  if (p.code) mem::std_mem().free(p.code);
  p.code = nullptr;
  p.code_size = 0;
  if (code_size) {
    p.code = static_cast<uint8_t*>(mem::std_mem().alloc(code_size));
    if (!p.code || in.read(code_size, p.code) != code_size) return false;
  }
  p.code_size = code_size;

  const uint32_t nbuf = r.u32();
  // A buffer record takes 8 bytes: three 16-bit fields and two skipped. The 64-bit product keeps a
  // huge count from wrapping round and passing the test.
  if (uint64_t(nbuf) * 8 > r.left() || !p.buffers.resize(nbuf)) return false;
  for (ShaderBuffer& b : p.buffers) {
    // The stored number is divided by 16, so 64 gives 4 registers.
    b.reg_count = r.u16() / 16u;
    b.first = r.u16();
    b.scope = r.u16();
    r.skip(2);
  }
  const uint32_t nprop = r.u32();
  // The 124 bytes are what one pass of the loop consumes: 64 for the sixteen default values and 60
  // for the rest. Both must change together.
  if (uint64_t(nprop) * 124 > r.left() || !p.props.resize(nprop)) return false;
  for (ShaderProp& q : p.props) {
    std::memset(static_cast<void*>(&q), 0, sizeof(q));
    r.skip(4);
    q.name = name_at(r.u32());
    q.type = r.u8();
    q.scope = r.u8();
    q.count = r.u16();
    r.skip(4);
    q.buffer_name = name_at(r.u32());
    q.buffer = r.u8();
    q.reg = r.u8();
    q.comp = r.u8();
    q.flags = r.u8() ? 1 : 0;
    for (float& v : q.value) v = r.f32();
    r.skip(4);
    q.script = name_at(r.u32());
    q.ui_flags = uint8_t(r.u32() & 1u);
    r.skip(4);
    q.ui_editor = name_at(r.u32());
    q.ui_slider_min = r.f32();
    q.ui_slider_max = r.f32();
    r.skip(4);
    q.indirection = name_at(r.u32());
    // A property must lie in one of the program's buffers.
    if (q.buffer >= nbuf) {
      Log::error(set_channel, "\"%s\": property \"%s\" names buffer %u of %u\n", _name.c_str(), q.name.c_str(), q.buffer,
                 nbuf);
      return false;
    }
  }
  const uint32_t nsamp = r.u32();
  if (uint64_t(nsamp) * 8 > r.left() || !p.samplers.resize(nsamp)) return false;
  for (ShaderSampler& sm : p.samplers) {
    r.skip(4);
    sm.name = name_at(r.u16());
    sm.reg = r.u16();
  }
  if (!p.layout.read(in)) return false;
  const uint32_t ntarget = r.u32();
  // Bounds the writes into the fixed targets array; the second test covers the 8 bytes each target
  // takes.
  if (ntarget > MaxTargets || uint64_t(ntarget) * 8 > r.left()) {
    Log::error(set_channel, "\"%s\": %u blend targets, at most %u\n", _name.c_str(), ntarget, MaxTargets);
    return false;
  }
  p.target_count = ntarget;
  for (uint32_t t = 0; t < ntarget; ++t) {
    // Declarators are initialised from left to right, so the eight bytes are taken in stream
    // order. As arguments of a single call their order would not be fixed.
    const uint8_t mask = r.u8(), enable = r.u8(), op = r.u8(), src = r.u8(), dst = r.u8(), srca = r.u8(),
                  dsta = r.u8(), flag = r.u8();
    TargetBlendDesc& d = p.targets[t];
    // Packs the operation into the low bits, the source factor into bits 2 to 4 and the target
    // factor into bits 5 to 7. With op 0, src 2 and dst 3 the byte is 0x08 | 0x60 = 0x68. An op
    // whose low two bits are not 1 becomes 0.
    const uint8_t opcode = (op & 3u) == 1 ? 1 : 0;
    d.bytes[0] = uint8_t(opcode | (src & 7u) << 2 | (dst & 7u) << 5);
    d.bytes[1] = uint8_t((srca & 7u) << 2 | (dsta & 7u) << 5);
    // Mask 15 with enable 1 and flag 0 gives 0x0F | 0x20 = 0x2F.
    d.bytes[2] = uint8_t((mask & 0xFu) | (flag & 1u) << 4 | (enable & 1u) << 5);
    d.bytes[3] = 0;
  }
  return true;
}

bool ShaderSet::load(io::InStream& s)
{
  ResourceHeader h;
  if (!read_resource_header(s, *this, set_channel, Version, &h)) return false;
  if (!_names.read(s)) return false;
  SetReader r{s};
  const uint32_t update_cache = r.u32();
  const uint32_t count = r.u32();
  // Every program record takes at least its kind, name, code size and six counts.
  if (uint64_t(count) * 28 > r.left()) {
    Log::error(set_channel, "\"%s\": %u programs do not fit the record\n", _name.c_str(), count);
    return false;
  }
  resize_programs(count);
  // A shortfall in resize_programs shows only here, in the count.
  if (_programs.count() != count) return false;
  for (ShaderProgram* p : _programs) {
    if (!read_program(s, *p)) {
      Log::error(set_channel, "\"%s\": damaged program record, set refused\n", _name.c_str());
      // Drops the programs already read as well, so a refused set does not stay half filled.
      resize_programs(0);
      return false;
    }
  }
  // Publishing waits until every record was read, so a refused set puts nothing into the cache.
  if (update_cache) {
    for (const ShaderProgram* p : _programs) ShaderCache::update(p->kind, p->name, p->code, p->code_size);
    Log::trace("rhi", "updated %u shader-binaries\n", count);
  }
  return true;
}

void ShaderSet::dump(int)
{
  // Eight entries cover the 3-bit factors that read_program packs; the last two have no name to
  // print.
  static const char* const factor_names[8] = {"Zero", "One", "SrcAlpha", "InvSrcAlpha", "SrcColor", "DstColor", "", ""};
  static const char xyzw[] = "xyzw";
  // The mask keeps the index inside the four letters: 5 & 3 = 1 prints y.
  auto comp = [](uint32_t c) { return xyzw[c & 3u]; };
  Log::printf("  %s\n", _name.c_str());
  Log::printf("    shaders (%u) :\n", _programs.count());
  for (uint32_t i = 0; i < _programs.count(); ++i) {
    const ShaderProgram& p = *_programs[i];
    Log::printf("      [%02u] \"%s\"  code-size = %s\n", i, p.name ? p.name : "", format_number(p.code_size, "'").c_str());
    Log::printf("        properties (%u) :\n", p.props.count());
    for (const ShaderProp& q : p.props) {
      const char* scope = q.scope == scopeGlobal ? "global" : q.scope == scopeShared ? "shared" : "unique";
      const char* indirect = q.indirection.c_str()[0] ? "<indirect>" : "";
      switch (q.type) {
      case 0:
        Log::printf("          %-20s    buf#%u  -  %u.%c  (%s, %s) %s\n", q.name.c_str(), q.buffer, q.reg, comp(q.comp),
                    scope, q.buffer_name.c_str(), indirect);
        break;
      case 1:
        Log::printf("          %-20s    buf#%u  -  %u.%c%c  (%s, %s) %s\n", q.name.c_str(), q.buffer, q.reg, comp(q.comp),
                    comp(q.comp + 1), scope, q.buffer_name.c_str(), indirect);
        break;
      case 2:
        Log::printf("          %-20s    buf#%u  -  %u.%c%c%c  (%s, %s) %s\n", q.name.c_str(), q.buffer, q.reg,
                    comp(q.comp), comp(q.comp + 1), comp(q.comp + 2), scope, q.buffer_name.c_str(), indirect);
        break;
      default:
        Log::printf("          %-20s    buf#%u  -  %u, %u x float4  (%s, %s) %s\n", q.name.c_str(), q.buffer, q.reg,
                    q.comp, scope, q.buffer_name.c_str(), indirect);
        break;
      }
    }
    Log::printf("        buffers (%u) :\n", p.buffers.count());
    for (uint32_t b = 0; b < p.buffers.count(); ++b) Log::printf("          buf#%u  reg.count = %u\n", b, p.buffers[b].reg_count);
    if (p.kind == programVertex) {
      Log::printf("        vertex-layout:\n");
      p.layout.dump(10);
    } else if (p.kind == programFragment) {
      Log::printf("        samplers (%u) :\n", p.samplers.count());
      for (uint32_t k = 0; k < p.samplers.count(); ++k) Log::printf("          [%u] \"%s\"\n", k, p.samplers[k].name.c_str());
      Log::printf("        blending :\n");
      for (uint32_t t = 0; t < p.target_count; ++t) {
        const TargetBlendDesc& d = p.targets[t];
        if (d.enabled())
          Log::printf("          [%u] dst x %s  %s  src x %s\n", t, factor_names[d.dst()], d.op() == 1 ? "-" : "+",
                      factor_names[d.src()]);
        else
          Log::printf("          [%u] none (opaque)\n", t);
      }
    }
  }
}

// Compares names only and not kinds, so of two programs with one name the first found is returned.
// The pointer belongs to its set and must not be used after the set is gone.
const ShaderProgram* find_shader(const char* name)
{
  if (!name) return nullptr;
  Array<Resource*> sets(&mem::tmp_mem());
  ResourceCache::instance().enum_class(FixedName(ShaderSet::ClassName), &sets);
  for (Resource* r : sets) {
    const ShaderSet* set = static_cast<const ShaderSet*>(r);
    for (uint32_t i = 0; i < set->program_count(); ++i) {
      const ShaderProgram& p = set->program(i);
      if (p.name && std::strcmp(p.name, name) == 0) return &p;
    }
  }
  return nullptr;
}

} // namespace rhi
