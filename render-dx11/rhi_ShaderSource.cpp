/*
 * Turns HLSL text into an edited syntax tree plus the tables that describe its inputs, and prints
 * that tree as shader text for a platform. The source is preprocessed and parsed, its properties
 * are given registers in constant buffers chosen by scope and name, and samplers, vertex layout
 * and blend state are collected. The tree is then changed so that the properties read from those
 * buffers. A build must succeed before text is generated, since generating only prints the tree.
 * Errors go to one log shared by all sources, which is set beforehand.
 */
#include "render-dx11/rhi_ShaderSource.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Core/core_Path.h"
#include "Core/core_SimpleConfig.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_MessageLog.h"
#include "Core/io_FileSystem.h"
#include "Core/io_MemStream.h"
#include "Driver/RHI-Common/rhi_ShaderCache.h"
#include "shader-language/sl_GeneratorHLSL.h"
#include "shader-language/sl_Messages.h"
#include "shader-language/sl_Parser.h"
#include "shader-language/sl_Preprocessor.h"
#include "shader-language/sl_Strings.h"
#include "shader-language/sl_Tree.h"

namespace rhi {

namespace shader_source_detail {

// Not owned: whoever sets the log must keep it alive until another one, or null, is set.
MessageLog* g_messages = nullptr;

// The translator's collector interface over the engine's message log; with no log the text is dropped.
class LogCollector : public sl::MessageCollector {
public:
  explicit LogCollector(MessageLog* log) : _log(log) {}
  void add_error(const char* text) override
  {
    // Passed through "%s" so that a percent sign in a shader message is not read as a format.
    if (_log) _log->add_error("%s", text);
  }
  void add_warning(const char* text) override
  {
    if (_log) _log->add_kind(MessageLog::Warning, "%s", text);
  }

private:
  MessageLog* _log;
};

// Points the translator's messages at a collector for the lifetime of the guard, then back to none.
struct TranslatorMessages {
  explicit TranslatorMessages(sl::MessageCollector* c) { sl::set_message_buffer(c); }
  ~TranslatorMessages() { sl::set_message_buffer(nullptr); }
};

// Writes at most capacity - 1 characters and a terminator: "abcdef" with capacity 4 becomes "abc".
// Capacity must be at least 1, as 0 would wrap round in the subtraction. A null source gives an
// empty string.
void copy_cut(char* dst, const char* src, size_t capacity)
{
  if (!src) src = "";
  size_t n = strlen(src);
  if (n >= capacity) n = capacity - 1;
  memcpy(dst, src, n);
  dst[n] = 0;
}

// A text shorter than the prefix ends the loop at its own terminator, which differs from the
// prefix character, so nothing is read past it.
bool begins_with(const char* text, const char* prefix)
{
  while (*prefix)
    if (*text++ != *prefix++) return false;
  return true;
}

const char* scope_display_name(uint32_t scope)
{
  switch (scope) {
  case scopeGlobal: return "Global";
  case scopeShared: return "Shared";
  case scopeUnique: return "Unique";
  default: return "<unknown>";
  }
}

// Accepts a bare float, half or int literal. For any other expression it returns false and leaves
// out as it was, which lets the callers keep their defaults.
bool literal_value(const sl::Expression* e, float* out)
{
  if (!e || e->node_type != sl::node_LiteralExpression) return false;
  auto* l = static_cast<const sl::LiteralExpression*>(e);
  if (l->literal_type == sl::base_Float || l->literal_type == sl::base_Half) {
    *out = l->f;
    return true;
  }
  if (l->literal_type == sl::base_Int) {
    *out = float(l->i);
    return true;
  }
  return false;
}

} // namespace shader_source_detail

void ShaderSource::CBuffer::push_usage(uint32_t components)
{
  TASSERT_MSG(usage_count < MaxUsage, "_size < MaxSize");
  // Tested again after the assert, so the write stays inside the array even where the assert does
  // not stop the program.
  if (usage_count < MaxUsage) usage[usage_count++] = components;
}

ShaderSource::ShaderSource(const char* name)
{
  _layout.clear();
  shader_source_detail::copy_cut(_name, name, sizeof(_name));
}

ShaderSource::~ShaderSource()
{
  // The buffers come from find_cbuffer and the tree from build; both are owned by this object.
  for (CBuffer* b : _cbuffers) delete b;
  delete _ast;
}

void ShaderSource::set_message_buffer(MessageLog* log) { shader_source_detail::g_messages = log; }
MessageLog* ShaderSource::message_buffer() { return shader_source_detail::g_messages; }

// An index out of range gives 0, which is also the value of scopeGlobal, so compare the index with
// the buffer count first.
uint32_t ShaderSource::cbuffer_scope(uint32_t i) const
{
  TASSERT_MSG(i < _cbuffers.count(), "i < _used");
  return i < _cbuffers.count() ? _cbuffers[i]->scope : 0;
}

// An index out of range falls back to buffer 0, so there must be at least one buffer.
const ShaderSource::CBuffer& ShaderSource::cbuffer(uint32_t i) const
{
  TASSERT_MSG(i < _cbuffers.count(), "i < _used");
  return *_cbuffers[i < _cbuffers.count() ? i : 0];
}

bool ShaderSource::load(uint32_t kind, const char* const* defines, uint32_t define_count, const char* path)
{
  io::FileSystem* fs = io::get_file_system(io::FileSystem::kSlotDisk);
  io::InStream* in = path ? fs->open_read(path) : nullptr;
  if (!in) return false;
  // The name has to be set before build, which derives the include folder and the name used in
  // messages from it.
  shader_source_detail::copy_cut(_name, path, sizeof(_name));
  const bool ok = build(kind, defines, define_count, *in);
  fs->close(in);
  return ok;
}

// Runs once per object: the steps append to the tables, and a tree left by an earlier parse, even
// a failed one, refuses a second run. The order matters, because the rewrite at the end needs the
// final register of every property.
bool ShaderSource::build(uint32_t kind, const char* const* defines, uint32_t define_count, io::InStream& in)
{
  TASSERT_MSG(!_ast, "!_ast");
  if (_ast) return false;
  MessageLog* log = shader_source_detail::g_messages;
  // Defines come as name and value strings in turn, so four strings are two defines and an odd
  // count leaves a name without a value.
  if (define_count & 1u) {
    if (log) {
      log->add_error("uneven #define count passed to ShaderSource (%u)\n", define_count);
      log->add("defines (%u) :\n", define_count);
      for (uint32_t i = 0; i < define_count; ++i) log->add("  \"%s\"\n", defines[i] ? defines[i] : "");
    }
    return false;
  }

  // Includes are looked up beside the source.
  char include_dir[MaxIncludeDir + 1] = {};
  if (_name[0]) {
    const char* cut = nullptr;
    // Finds the last separator of either style. The copy's capacity counts the terminator, so the
    // separator itself is left out: "a/b/c.hlsl" gives the folder "a/b".
    for (const char* p = _name; *p; ++p)
      if (*p == '/' || *p == '\\') cut = p;
    char folder[MaxName + 1] = {};
    if (cut) shader_source_detail::copy_cut(folder, _name, size_t(cut - _name) + 1);
    if (StringUtil::is_absolute_path(folder)) {
      shader_source_detail::copy_cut(include_dir, folder, sizeof(include_dir));
    } else {
      io::PathString cwd;
      io::get_file_system(io::FileSystem::kSlotDisk)->get_current_dir(&cwd);
      // A relative folder is taken from the current directory. A name without any folder gives
      // that directory with a slash at its end.
      snprintf(include_dir, sizeof(include_dir), "%s/%s", cwd.count() ? cwd.begin() : "", folder);
    }
  }

  const uint32_t pairs = define_count / 2;
  // One table serves every call and is overwritten by the next, so two builds must not overlap.
  // The pointers in argument_list are needed only until the preprocessor returns.
  static char arguments[MaxArguments][MaxArgument + 1];
  const char* argument_list[MaxArguments];
  uint32_t argument_count = 0;
  // Passes on at most MaxArguments pairs. The strings FOO and 1 become "-D FOO=1".
  for (uint32_t i = 0; i < pairs && argument_count < MaxArguments; ++i) {
    char name[MaxDefine + 1], value[MaxDefine + 1];
    shader_source_detail::copy_cut(name, defines[2 * i], sizeof(name));
    shader_source_detail::copy_cut(value, defines[2 * i + 1], sizeof(value));
    snprintf(arguments[argument_count], MaxArgument + 1, "-D %s=%s", name, value);
    argument_list[argument_count] = arguments[argument_count];
    ++argument_count;
  }

  shader_source_detail::LogCollector collector(log);
  OutMemStream text;
  {
    char input_name[MaxName + 1];
    shader_source_detail::copy_cut(input_name, _name, sizeof(input_name));
    // Only this copy gets forward slashes; _name keeps the path as it was given.
    for (char* p = input_name; *p; ++p)
      if (*p == '\\') *p = '/';
    sl::mcpp_set_input_name(input_name);
    const bool ok = sl::mcpp_run(in, include_dir, argument_list, int(argument_count), text, &collector);
    // Cleared before the result is looked at, because input_name is a local buffer that ends with
    // this block.
    sl::mcpp_set_input_name(nullptr);
    if (!ok) {
      if (log) log->add_error("failed to pre-process src-text\n");
      return false;
    }
  }

  // Must be in place before the parser runs. It resets the translator on every return below, so no
  // pointer to the local collector stays behind.
  shader_source_detail::TranslatorMessages translator(&collector);
  // An empty result may have no data pointer, so the parser is given an empty string instead of
  // null.
  sl::Parser parser(_name, reinterpret_cast<const char*>(text.data() ? text.data() : reinterpret_cast<const uint8_t*>("")),
                    int(text.size()));
  _ast = new sl::Tree(_name);
  if (!parser.parse(_ast)) {
    if (log) log->add_error("failed to parse HLSL src-text\n");
    return false;
  }

  sl::Root* root = _ast->get_root();
  // Collects properties in source order. The rewrite later walks the same declarations and pairs
  // them with _props by position, so both loops must pick the same ones.
  for (sl::Statement* s = root->statement; s; s = s->next_statement) {
    if (s->node_type != sl::node_Declaration) continue;
    auto* d = static_cast<sl::Declaration*>(s);
    if ((d->type.flags & sl::flag_Property) && !collect_property(d)) return false;
  }
  for (sl::Statement* s = root->statement; s; s = s->next_statement) {
    if (s->node_type != sl::node_Declaration) continue;
    auto* d = static_cast<sl::Declaration*>(s);
    if (d->type.base_type != sl::base_Sampler2D && d->type.base_type != sl::base_SamplerCube) continue;
    ShaderSampler sampler;
    sampler.name.assign(d->name);
    // Samplers are numbered as they appear, s0 then s1. The number goes both into the table and
    // into the tree, so the generated text and the table agree.
    sampler.reg = _samplers.count();
    char reg[16];
    snprintf(reg, sizeof(reg), "s%u", _samplers.count());
    d->register_name = _ast->add_string(reg);
    _samplers.add(1, &sampler);
  }

  collect_layout();
  // Without an output struct the program counts as having one output; with one, each field counts.
  const sl::Struct* out_block = _ast->find_struct_by_kind(kind == programFragment ? sl::struct_FragmentOut : sl::struct_VertexOut);
  _output_count = 1;
  if (out_block) {
    _output_count = 0;
    for (const sl::StructField* f = out_block->field; f; f = f->next_field) ++_output_count;
  }

  if (root->blending_preset) {
    // The preset changes the first target only. Bit 0x20 of bytes[2] is the enable bit, the same
    // one ShaderSet packs when it reads a program.
    TargetBlendDesc& t = _targets[0];
    switch (root->blending_preset->preset) {
    case 0: t.bytes[2] &= uint8_t(~0x20u); break;
    case 1: t.set_alpha_blend(); break;
    case 2:
      // Sets both factors to 1 and keeps the low two operation bits.
      t.bytes[0] = uint8_t((t.bytes[0] & 3u) | 1u << 2 | 1u << 5);
      t.bytes[2] |= 0x20u;
      break;
    case 3:
      // Operation 1 with both factors 1: 1 | 1 << 2 | 1 << 5 = 0x25.
      t.bytes[0] = 0x25;
      t.bytes[2] |= 0x20u;
      break;
    default: break;
    }
  }
  // Runs after the preset and replaces just the low four bits, so the enable bit survives: 0x2F
  // with a mask of 7 becomes 0x27.
  for (int i = 0; i < 4; ++i)
    if (root->write_mask[i])
      _targets[i].bytes[2] = uint8_t((_targets[i].bytes[2] & ~0xFu) | (uint32_t(root->write_mask[i]->mask) & 0xFu));

  _kind = kind; // the generated names carry the stage letter
  if (_props.count()) rewrite_properties();
  // The check comes last, when the tree is already rewritten. generate does not ask for the
  // outcome, so the caller has to respect a false result.
  return check_buffers();
}

// The argument must be an sl::Declaration marked as a property. The array size and type are
// settled before the register is chosen, because placement depends on both. False refuses the
// whole source.
bool ShaderSource::collect_property(void* declaration)
{
  auto* d = static_cast<sl::Declaration*>(declaration);
  MessageLog* log = shader_source_detail::g_messages;
  // All fields start at zero, so a property without a scope attribute lands in scopeGlobal.
  ShaderProp p{};
  p.name.assign(d->name);
  p.buffer_name.assign("");
  p.script.assign("");
  p.ui_editor.assign("");
  p.indirection.assign("");
  p.count = 1;

  const int32_t bt = d->type.base_type;
  // Only an int literal sets the count. Any other size expression, and a literal of zero or less,
  // leaves it at 1.
  if (d->type.array && d->type.array_size && d->type.array_size->node_type == sl::node_LiteralExpression &&
      static_cast<const sl::LiteralExpression*>(d->type.array_size)->literal_type == sl::base_Int) {
    const int32_t n = static_cast<const sl::LiteralExpression*>(d->type.array_size)->i;
    p.count = n > 0 ? uint32_t(n) : 1u;
    if (p.count > 1) {
      if (bt != sl::base_Float4 && bt != sl::base_Float4x4) {
        if (log) log->add_error("invalid array-property type in \"%s\", can be only float4 or float4x4\n", d->name);
        return false;
      }
      if (bt == sl::base_Float4x4) p.flags |= 1u;
    }
  }

  if (d->annotation) {
    SimpleConfig config;
    config.parse(d->annotation);
    // Each key is tested before it is read, so a missing one keeps the zeroed default.
    if (config.has("ui_hidden") && config.get_bool("ui_hidden")) p.ui_flags |= 1u;
    if (config.has("ui_editor")) p.ui_editor.assign(config.get_string("ui_editor"));
    if (config.has("ui_slider_min")) p.ui_slider_min = config.get_float("ui_slider_min");
    if (config.has("ui_slider_max")) p.ui_slider_max = config.get_float("ui_slider_max");
    if (config.has("indirection")) p.indirection.assign(config.get_string("indirection"));
    if (config.has("script")) {
      p.script.assign(config.get_string("script"));
      p.ui_flags |= 2u;
    }
    if (bt == sl::base_Float4 && p.count > 1 && config.has("big_array") && config.get_bool("big_array")) p.flags |= 1u;
  }

  // These numbers are shared with ShaderProp::byte_size and place_property: types 0 to 2 can share
  // a register, 3 and 4 take whole ones.
  switch (bt) {
  case sl::base_Float: p.type = 0; break;
  case sl::base_Float2: p.type = 1; break;
  case sl::base_Float3: p.type = 2; break;
  case sl::base_Float4: p.type = 3; break;
  case sl::base_Float4x4: p.type = 4; break;
  default:
    // No register form of its own: refused rather than left unplaced and read as garbage by the program.
    if (log)
      log->add_error("property \"%s\" has the type %s, which cannot be placed in a cbuffer\n", d->name,
                     sl::type_text(d->type));
    return false;
  }

  // An attribute that is none of the three scope words names the buffer. When several of one sort
  // are given, the last one wins.
  for (const sl::Attribute* a = d->attributes; a; a = a->next_attribute) {
    if (!a->name) continue;
    if (sl::str_equal_nocase(a->name, "global"))
      p.scope = scopeGlobal;
    else if (sl::str_equal_nocase(a->name, "shared"))
      p.scope = scopeShared;
    else if (sl::str_equal_nocase(a->name, "unique"))
      p.scope = scopeUnique;
    else
      p.buffer_name.assign(a->name);
  }

  if (const sl::Expression* init = d->assignment) {
    float v = 0;
    if (!d->type.array && shader_source_detail::literal_value(init, &v)) {
      p.value[0] = v;
    } else {
      // A braced list, or (for a single value) the constructor's arguments, in position order.
      const sl::Expression* first = init;
      if (!d->type.array && init->node_type == sl::node_ConstructorExpression)
        first = static_cast<const sl::ConstructorExpression*>(init)->argument;
      // The position advances even where an entry is not a literal: float4(1, x, 3, 4) stores 1,
      // 0, 3, 4. The limit of 16 is the size of value.
      int i = 0;
      for (const sl::Expression* e = first; e && i < 16; e = e->next_expression, ++i)
        if (shader_source_detail::literal_value(e, &v)) p.value[i] = v;
    }
  }

  if (p.indirection.c_str()[0]) {
    if (p.type != 0) {
      if (log) log->add_error("indirect property (%s) must have float1 type\n", d->name);
      return false;
    }
    // Replaces whatever default the source gave.
    p.value[0] = -1.0f;
  }

  // Placement reads and changes the buffer's fill state, so the buffer must be found first. The
  // property is stored last, with its final register.
  p.buffer = find_cbuffer(p.scope, p.buffer_name);
  place_property(p);
  _props.add(1, &p);
  return true;
}

// Scope and name hash together identify a buffer, so unnamed properties of one scope share one.
// New buffers go to the end; indices therefore stay valid and later become the register numbers
// b0, b1 and so on.
uint32_t ShaderSource::find_cbuffer(uint32_t scope, const FixedName& name)
{
  for (uint32_t i = 0; i < _cbuffers.count(); ++i)
    if (_cbuffers[i]->scope == scope && _cbuffers[i]->name.hash() == name.hash()) return i;
  auto* b = new CBuffer;
  b->scope = scope;
  b->name = name;
  _cbuffers.add(1, &b);
  return _cbuffers.count() - 1;
}

void ShaderSource::place_property(ShaderProp& p)
{
  CBuffer& b = *_cbuffers[p.buffer];
  // First fit, lowest register first, without splitting a value over two registers. For float3,
  // float2, float: the float3 takes register 0 from x, the float2 does not fit (3 + 2 > 4) and
  // opens register 1, and the float goes back to w of register 0.
  if (p.type <= 2) {
    const uint32_t comps = p.type + 1;
    for (uint32_t r = 0; r < b.usage_count; ++r)
      if (b.usage[r] + comps <= 4) {
        p.reg = r;
        p.comp = b.usage[r];
        b.usage[r] += comps;
        return;
      }
    p.reg = b.reg_count;
    p.comp = 0;
    ++b.reg_count;
    b.push_usage(comps);
    return;
  }
  // Whole registers: three float4 span 3, two float4x4 span 8. For these types comp carries the
  // span.
  const uint32_t span = p.type == 3 ? p.count : 4 * p.count;
  p.reg = b.reg_count;
  p.comp = span;
  b.reg_count += span;
  // An array adds registers without usage entries, so usage indices would no longer match register
  // numbers for a later property. check_buffers accepts an array only when it is alone in its
  // buffer, which keeps that from mattering.
  if (p.count > 1) {
    // Bit 1 marks a buffer that holds an array and bit 0 says its elements are matrices;
    // rewrite_properties picks the member's name and type from them.
    b.flags |= 2u;
    if (p.type == 4)
      b.flags |= 1u;
    else
      b.flags &= uint8_t(~1u);
    p.flags |= 1u;
  } else {
    // Marks the registers as full, so the first-fit search above passes over them.
    for (uint32_t i = 0; i < span; ++i) b.push_usage(4);
  }
}

void ShaderSource::collect_layout()
{
  const sl::Struct* in = _ast->find_struct_by_kind(sl::struct_VertexIn);
  if (!in) return;
  // No prefix here begins another, so the order does not decide a match. An entry that breaks this
  // must stand before the shorter one.
  static const struct {
    const char* prefix;
    uint32_t semantic;
  } prefixes[] = {{"POSITION", vsPosition},     {"NORMAL", vsNormal},           {"COLOR", vsColor},
                  {"TEXCOORD", vsTexcoord},     {"TANGENT", vsTangent},         {"BINORMAL", vsBinormal},
                  {"BLENDWEIGHT", vsBlendWeight}, {"BLENDINDICES", vsBlendIndex}};
  _layout.clear();
  // A stream is added only where the kind changes, so leading vertex fields add none.
  uint32_t previous_kind = streamVertex;
  for (const sl::StructField* f = in->field; f; f = f->next_field) {
    // Compared in upper case, so semantics match in any case. The zeroed buffer and the loop bound
    // keep the copy terminated after at most 63 characters.
    char upper[64] = {};
    const char* sem = f->semantic ? f->semantic : "";
    for (size_t i = 0; i + 1 < sizeof(upper) && sem[i]; ++i)
      upper[i] = (sem[i] >= 'a' && sem[i] <= 'z') ? char(sem[i] - 32) : sem[i];
    uint32_t semantic = 0, index = 0;
    for (const auto& pr : prefixes)
      if (shader_source_detail::begins_with(upper, pr.prefix)) {
        semantic = pr.semantic;
        // TEXCOORD3 gives index 3; a bare POSITION has no digits and gives 0.
        index = uint32_t(strtoul(upper + strlen(pr.prefix), nullptr, 10));
        break;
      }
    uint32_t format = vfFloat, comps = 0;
    switch (f->type.base_type) {
    case sl::base_Float: comps = 1; break;
    case sl::base_Float2: comps = 2; break;
    case sl::base_Float3: comps = 3; break;
    case sl::base_Float4: comps = 4; break;
    case sl::base_Int4:
    case sl::base_Uint4:
      format = vfUInt8;
      comps = 4;
      break;
    default: break;
    }
    // The declared type is overridden here: a float3 field with a COLOR semantic still becomes
    // four vfUInt8N components.
    if (semantic == vsColor) {
      format = vfUInt8N;
      comps = 4;
    }
    uint32_t stream_kind = streamVertex;
    // Looks at the first attribute of the field only.
    if (f->attributes && f->attributes->name && sl::str_equal_nocase(f->attributes->name, "instance"))
      stream_kind = streamInstance;
    // Neighbouring fields of one kind share a stream: vertex, vertex, instance, instance adds one,
    // before the third field.
    if (stream_kind != previous_kind) _layout.add_stream(stream_kind);
    previous_kind = stream_kind;
    _layout.add_elem(semantic, index, format, comps);
  }
}

// Works in two steps: it puts one buffer declaration per CBuffer in front of the first property,
// then gives the property declarations initialisers that read from those buffers. Buffer 0 of a
// vertex program becomes VP_Buffer0_t at register b0, with the member VP_Buffer0.
void ShaderSource::rewrite_properties()
{
  const char prefix = _kind == programVertex ? 'V' : (_kind == programFragment ? 'F' : 'x');
  sl::Root* root = _ast->get_root();
  sl::Declaration* first_prop = nullptr;
  for (sl::Statement* s = root->statement; s && !first_prop; s = s->next_statement)
    if (s->node_type == sl::node_Declaration && (static_cast<sl::Declaration*>(s)->type.flags & sl::flag_Property))
      first_prop = static_cast<sl::Declaration*>(s);
  if (!first_prop) return;
  // The new nodes have no source text of their own, so they borrow the position of the first
  // property.
  const char* file = first_prop->file_name;
  const int32_t line = first_prop->line;
  char text[64];

  auto int_literal = [&](int32_t v) {
    auto* l = _ast->make<sl::LiteralExpression>(sl::node_LiteralExpression, file, line);
    l->literal_type = sl::base_Int;
    l->expression_type.base_type = sl::base_Int;
    l->i = v;
    return l;
  };

  // The buffers are linked into a chain of their own and spliced in afterwards, so the statement
  // list is not changed while it is searched for names.
  sl::Statement* chain = nullptr;
  sl::Statement** tail = &chain;
  for (uint32_t i = 0; i < _cbuffers.count(); ++i) {
    const CBuffer& b = *_cbuffers[i];
    auto* buffer = _ast->make<sl::Buffer>(sl::node_Buffer, file, line);
    snprintf(text, sizeof(text), "%cP_Buffer%u_t", prefix, i);
    buffer->name = _ast->add_string(text);
    snprintf(text, sizeof(text), "b%u", i);
    buffer->register_name = _ast->add_string(text);
    auto* member = _ast->make<sl::Declaration>(sl::node_Declaration, file, line);
    snprintf(text, sizeof(text), "%cP_Buffer%u", prefix, i);
    member->name = _ast->add_string(text);
    member->type.base_type = sl::base_Float4;
    member->type.array = true;
    uint32_t size = b.reg_count;
    // An array's buffer member takes over the property's own name, so the shader code that indexes
    // the array now reaches the buffer. The declaration itself is hidden further down.
    if (b.flags & 2u) {
      for (const ShaderProp& p : _props)
        if (p.buffer == i) {
          // The declaration's own text: the fixed name may have been cut.
          for (sl::Statement* s = root->statement; s; s = s->next_statement)
            if (s->node_type == sl::node_Declaration && (static_cast<sl::Declaration*>(s)->type.flags & sl::flag_Property) &&
                FixedName(static_cast<sl::Declaration*>(s)->name).hash() == p.name.hash()) {
              member->name = static_cast<sl::Declaration*>(s)->name;
              break;
            }
          break;
        }
      if (b.flags & 1u) {
        member->type.base_type = sl::base_Float4x4;
        // A matrix takes four registers, so 8 registers make an array of 2.
        size = b.reg_count / 4;
      }
    }
    member->type.array_size = int_literal(int32_t(size));
    buffer->field = member;
    *tail = buffer;
    tail = &buffer->next_statement;
  }
  // In front of the first property.
  sl::Statement** at = &root->statement;
  while (*at && *at != first_prop) at = &(*at)->next_statement;
  *tail = *at;
  *at = chain;

  // Pairs declarations and _props by position, relying on the order in which build collected them.
  // The inserted buffers are not declarations and are passed over.
  uint32_t pi = 0;
  for (sl::Statement* s = root->statement; s; s = s->next_statement) {
    if (s->node_type != sl::node_Declaration) continue;
    auto* d = static_cast<sl::Declaration*>(s);
    if (!(d->type.flags & sl::flag_Property)) continue;
    if (pi >= _props.count()) break;
    const ShaderProp& p = _props[pi++];
    // This bit is set for every property with a count above 1. The buffer member already carries
    // its name, so a visible declaration would define it twice.
    if (p.flags & 1u) {
      d->hidden = true;
      continue;
    }
    // Builds a new node for each use, because nodes are linked through their own next pointers and
    // cannot stand in two places.
    auto buffer_var = [&]() {
      auto* id = _ast->make<sl::IdentifierExpression>(sl::node_IdentifierExpression, file, line);
      snprintf(text, sizeof(text), "%cP_Buffer%u", prefix, p.buffer);
      id->name = _ast->add_string(text);
      id->is_global = true;
      id->expression_type.base_type = sl::base_Float4;
      id->expression_type.array = true;
      return id;
    };
    auto reg_access = [&](uint32_t reg) {
      auto* a = _ast->make<sl::ArrayAccess>(sl::node_ArrayAccess, file, line);
      a->array = buffer_var();
      a->index = int_literal(int32_t(reg));
      a->expression_type.base_type = sl::base_Float4;
      return a;
    };
    if (p.type <= 2) {
      auto* m = _ast->make<sl::MemberAccess>(sl::node_MemberAccess, file, line);
      m->object = reg_access(p.reg);
      char field[4] = {};
      // A float2 with comp 1 reads "yz". At most three letters are written, which leaves the
      // terminator in place.
      for (uint32_t c = 0; c <= p.type && p.comp + c < 4; ++c) field[c] = "xyzw"[p.comp + c];
      m->field = _ast->add_string(field);
      // Relies on the float, float2 and float3 base types having consecutive values.
      m->expression_type.base_type = sl::base_Float + int32_t(p.type);
      d->assignment = m;
    } else if (p.type == 3) {
      d->assignment = reg_access(p.reg);
    } else {
      auto* c = _ast->make<sl::ConstructorExpression>(sl::node_ConstructorExpression, file, line);
      c->type.base_type = sl::base_Float4x4;
      c->expression_type.base_type = sl::base_Float4x4;
      sl::Expression** arg = &c->argument;
      // A matrix is put together from four neighbouring registers: with reg 4 the arguments read
      // registers 4 to 7.
      for (uint32_t r = 0; r < 4; ++r) {
        sl::Expression* a = reg_access(p.reg + r);
        *arg = a;
        arg = &a->next_expression;
      }
      d->assignment = c;
    }
    // An HLSL global without static is a constant set from outside; static makes it an ordinary
    // variable that takes its value from the new initialiser.
    d->type.flags |= sl::flag_Static;
  }
}

// Enforces that an array is alone in its buffer. It logs at most one error per buffer and then
// goes on, so one run names every buffer that breaks the rule.
bool ShaderSource::check_buffers()
{
  MessageLog* log = shader_source_detail::g_messages;
  bool ok = true;
  for (uint32_t i = 0; i < _cbuffers.count(); ++i) {
    const CBuffer& b = *_cbuffers[i];
    uint32_t in_buffer = 0, big = 0;
    for (const ShaderProp& p : _props)
      if (p.buffer == i) ++in_buffer;
    bool reported = false;
    for (const ShaderProp& p : _props) {
      if (p.buffer != i || !(p.flags & 1u)) continue;
      // Stops at the second array; further ones would only repeat the message.
      if (++big == 2) {
        if (log) log->add_error("cbuffer[%u] has more than one bigarray-property (%s)\n", i, p.name.c_str());
        ok = false;
        reported = true;
        break;
      }
    }
    // The second test would refuse the same buffer again.
    if (reported) continue;
    for (const ShaderProp& p : _props) {
      // Catches an array beside ordinary properties: a float4[8] and a float in one buffer give
      // big = 1, which passes above, but in_buffer = 2.
      if (p.buffer != i || (!(p.flags & 1u) && p.count <= 1) || in_buffer <= 1) continue;
      if (log)
        log->add_error("array-property (%s) must be the only property in cbuffer[%u] (cbuffer %s.%s has %u props)\n",
                       p.name.c_str(), i, shader_source_detail::scope_display_name(b.scope), b.name.c_str(), in_buffer);
      ok = false;
      break;
    }
  }
  return ok;
}

// Needs a tree from a successful build. A platform not handled below returns false and writes
// nothing to out.
bool ShaderSource::generate(uint32_t platform, sl::Text& out)
{
  TASSERT_MSG(_ast, "_ast");
  if (!_ast) return false;
  // Any kind other than programVertex is generated as stage 1.
  const int stage = _kind == programVertex ? 0 : 1;
  const int options = sl::option_WriteLines | sl::option_WriteFileNames;
  if (platform == platformDX11 || platform == platformBuildOff) {
    sl::GeneratorHLSL g(&out);
    return g.generate(_ast, stage, "main", options);
  }
  if (platform == 4 || platform == 5) {
    sl::GeneratorCG g(&out);
    return g.generate(_ast, stage, "main", options);
  }
  return false;
}

} // namespace rhi
