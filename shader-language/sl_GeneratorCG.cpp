/*
 * Supplies the Cg spellings for the parts of a shader where Cg differs from HLSL: semantics,
 * structs, buffers, samplers, texture lookups and member access. Types, modifiers, initializers
 * and general expressions come from the helpers shared with GeneratorHLSL, and everything goes to
 * the same writer. A lookup is built by two methods: output_identifier opens the call when it
 * meets a global sampler, and output_texture_lookup adds the other arguments and closes it.
 */
#include "Core/dbg_Assert.h"
#include "shader-language/sl_GeneratorHLSL.h"
#include "shader-language/sl_Messages.h"
#include "shader-language/sl_Strings.h"

#include <cstdio>

namespace sl {

const char* GeneratorCG::rename_semantic(SemanticPlace place, const char* semantic) const
{
  if (!semantic) return nullptr;
  // A null result means no renaming, and the printing code then falls back to the source's own
  // semantic.
  if (_stage == 0) return str_equal_nocase(semantic, "SV_POSITION") ? "POSITION" : nullptr;
  if (_stage == 1) {
    if (place == place_Result || place == place_OutArgument || place == place_OutArgumentField) {
      // The plain and the numbered first target share one output, so "SV_TARGET" and "SV_TARGET0"
      // both give "COLOR0".
      if (str_equal_nocase(semantic, "SV_TARGET") || str_equal_nocase(semantic, "SV_TARGET0")) return "COLOR0";
      if (str_equal_nocase(semantic, "SV_TARGET1")) return "COLOR1";
      if (str_equal_nocase(semantic, "SV_TARGET2")) return "COLOR2";
      if (str_equal_nocase(semantic, "SV_TARGET3")) return "COLOR3";
      return nullptr;
    }
    if (str_equal(semantic, "VPOS")) return "SV_Position";
    if (str_equal(semantic, "VFACE")) return "SV_IsFrontFace";
  }
  return nullptr;
}

bool GeneratorCG::prepare_input_field(StructField* field)
{
  // set_struct_semantics calls this before it overwrites sv_semantic, so the test sees the value
  // the field already carried. False stops the whole generation.
  if (!str_equal_nocase(field->semantic, "POSITION")) return true;
  if (str_equal_nocase(field->sv_semantic, "SV_POSITION")) {
    field->hidden = true;
    return true;
  }
  message("expected \"SV_POSITION\" semantics for field \"%s\", but got \"%s\"\n", field->name, field->semantic);
  return false;
}

void GeneratorCG::output_struct(int indent, Struct* s)
{
  _writer.write_line_at(indent, s->file_name, s->line, "struct");
  _writer.write_line_at(indent, s->file_name, s->line, "%s", s->name);
  _writer.write_line_at(indent, s->file_name, s->line, "{");
  for (StructField* f = s->field; f; f = f->next_field) {
    if (f->hidden) continue;
    _writer.begin_line(indent + 1, f->file_name, f->line);
    output_modifiers(f->type.flags);
    output_type_name(f->type);
    _writer.write(" %s", f->name ? f->name : "");
    output_array_part(f->type);
    if (const char* sem = f->sv_semantic ? f->sv_semantic : f->semantic) _writer.write(" : %s", sem);
    _writer.end_line(";");
  }
  _writer.write_line(indent, "};");
}

void GeneratorCG::output_buffer(int indent, Buffer* b)
{
  // Cg gets a uniform here instead of a cbuffer block: the declaration supplies type and name, the
  // buffer its source position and register.
  Declaration* d = b->field;
  TASSERT_MSG(d, "field");
  // A buffer without members has nothing to declare.
  if (!d) return;
  _writer.begin_line(indent, b->file_name, b->line);
  _writer.write("uniform ");
  output_modifiers(d->type.flags);
  output_type_name(d->type);
  _writer.write(" %s", d->name ? d->name : "");
  output_array_part(d->type);
  if (d->register_name) _writer.write(" : register(%s)", d->register_name);
  output_initializer(d);
  int n = 0;
  // A register name "b3" adds " : BUFFER[3]"; a name of another form adds nothing.
  if (b->register_name && sscanf(b->register_name, "b%i", &n) == 1) _writer.write(" : BUFFER[%d]", n);
  _writer.end_line(";");
}

void GeneratorCG::output_sampler_declaration(Declaration* d)
{
  // Sampler kinds without a case below, a plain sampler among them, keep this type.
  const char* type = "sampler2D";
  switch (d->type.base_type) {
  case base_Sampler3D: type = "sampler3D"; break;
  case base_SamplerCube: type = "samplerCUBE"; break;
  case base_Sampler2DShadow: type = "SamplerComparisonState"; break;
  case base_Sampler2DMS: type = "sampler2DMS"; break; // no Cg type exists; the source's word is kept
  default: break;
  }
  // Register "s2" on a 2-D sampler "a" gives "uniform sampler2D a_texture : TEXUNIT2;", and -1
  // leaves the unit out.
  int n = sampler_register(d->register_name);
  if (n >= 0)
    _writer.write("uniform %s %s_texture : TEXUNIT%d;", type, d->name, n);
  else
    _writer.write("uniform %s %s_texture;", type, d->name);
}

void GeneratorCG::output_identifier(IdentifierExpression* e)
{
  const Type& t = e->expression_type;
  // The parenthesis opened here stays open for output_texture_lookup to close. Sampler parameters
  // and arrays fail the test and print by name.
  if (e->is_global && !t.array && is_sampler_type(t.base_type)) {
    if (t.base_type == base_Sampler2D) _writer.write("tex%s( %s_texture ", "2D", e->name);
    else if (t.base_type == base_SamplerCube) _writer.write("tex%s( %s_texture ", "CUBE", e->name);
    return;
  }
  _writer.write("%s", e->name);
}

void GeneratorCG::output_texture_lookup(FunctionCall* call)
{
  const char* name = call->function->name;
  Expression* first = call->argument;
  if (str_equal(name, "tex2D") || str_equal(name, "texCUBE")) {
    // The first argument prints as the opening of the call, so tex2D(s, uv) becomes "tex2D(
    // s_texture , uv)".
    output_expression_list(first);
    _writer.write(")");
    return;
  }
  // The cast holds because output_expression comes here only after is_global_sampler has found the
  // first argument to be an identifier.
  auto* id = static_cast<IdentifierExpression*>(first);
  if (str_equal(name, "tex2Dfetch")) {
    _writer.write("tex2Dfetch( %s_texture, int4( ", id->name);
    output_expression(first->next_expression);
    // Two zeros fill the int4 behind a two-part coordinate: tex2Dfetch(s, p) becomes "tex2Dfetch(
    // s_texture, int4( p, 0, 0 ) )".
    _writer.write(", 0, 0 ) )");
    return;
  }
  _writer.write("tex2Dlod( %s_texture ", id->name);
  for (Expression* e = first->next_expression; e; e = e->next_expression) {
    _writer.write(", ");
    output_expression(e);
  }
  _writer.write(")");
}

void GeneratorCG::output_member_access(MemberAccess* e)
{
  output_expression(e->object);
  _writer.write(".%s", e->field);
}

} // namespace sl
