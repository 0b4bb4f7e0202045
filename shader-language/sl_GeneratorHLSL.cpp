/*
 * Prints a parsed shader tree as HLSL for one entry point. generate first works on the tree
 * itself: it stores renamed semantics in sv_semantic and hides or reorders struct fields, and only
 * then does output_statements walk the root list, with output_expression recursing below it. That
 * order matters because the printing code prefers sv_semantic to the source's semantic. The
 * changes stay in the tree after the run, while _tree is set only during it. A sampler is
 * generally split into a texture and a sampler object, which output_identifier and
 * output_texture_lookup join again in each lookup.
 */
#include "shader-language/sl_GeneratorHLSL.h"

#include "Core/dbg_Assert.h"
#include "shader-language/sl_Messages.h"
#include "shader-language/sl_Strings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sl {

namespace {

// Indexed by binary_op, so the order must follow the operator enumeration; output_expression
// checks the range first. The spaces around each operator are part of the text.
const char* const binary_op_texts[binary_Count] = {
  " && ", " || ", " + ", " - ", " * ", " / ", " < ", " > ", " <= ", " >= ", " == ", " != ",
  " & ", " | ", " ^ ", " = ", " += ", " -= ", " *= ", " /= ",
};

// Indexed by unary_op. "++" and "--" stand twice because the prefix and postfix forms are separate
// operators with one spelling; output_expression picks the side.
const char* const unary_op_texts[8] = {"-", "+", "!", "++", "--", "++", "--", "~"};

// Null when neither is set, and the callers that print a semantic then leave out the colon too.
const char* printed_semantic(const char* sv_semantic, const char* semantic) { return sv_semantic ? sv_semantic : semantic; }

// Decides whether a texture call can be rewritten: the split into "_texture" and "_sampler" names
// is made for global samplers, so a sampler parameter, a sampler array or a computed argument must
// fail here.
bool is_global_sampler(const Expression* e, int base_type)
{
  if (!e || e->node_type != node_IdentifierExpression) return false;
  auto* id = static_cast<const IdentifierExpression*>(e);
  return id->is_global && !id->expression_type.array && id->expression_type.base_type == base_type;
}

} // namespace

// The output is remembered beside the writer because generate resets the writer to it on each run.
GeneratorHLSL::GeneratorHLSL(Text* output) : _writer(output), _output(output) {}

int GeneratorHLSL::sampler_register(const char* register_name)
{
  // "s3" gives 3; a null name or one such as "t3" gives -1, and the callers then print no
  // register.
  int n = -1;
  if (register_name && sscanf(register_name, "s%d", &n) == 1) return n;
  return -1;
}

const char* GeneratorHLSL::rename_semantic(SemanticPlace place, const char* semantic) const
{
  // Null means that nothing is renamed, and the source's semantic is printed as it stands.
  if (!semantic) return nullptr;
  if (_stage == 0) {
    // In stage 0 only an output position becomes a system value; an input "POSITION" keeps its
    // name.
    if (place == place_Result || place == place_OutArgument || place == place_OutArgumentField)
      if (str_equal(semantic, "POSITION")) return "SV_Position";
    return nullptr;
  }
  if (_stage == 1) {
    if (place == place_Result || place == place_OutArgument || place == place_OutArgumentField) {
      // The two tables are paired by index: "COLOR1" at index 3 becomes "SV_Target1".
      static const char* const from[6] = {"DEPTH", "COLOR", "COLOR0", "COLOR1", "COLOR2", "COLOR3"};
      static const char* const to[6] = {"SV_Depth", "SV_Target", "SV_Target0", "SV_Target1", "SV_Target2", "SV_Target3"};
      for (int i = 0; i < 6; ++i)
        if (str_equal(semantic, from[i])) return to[i];
      return nullptr;
    }
    if (str_equal(semantic, "VPOS")) return "SV_Position";
    if (str_equal(semantic, "VFACE")) return "SV_IsFrontFace";
  }
  return nullptr;
}

bool GeneratorHLSL::prepare_input_field(StructField* field)
{
  // The hidden field is left out of the printed struct; for a struct_FragmentIn struct,
  // output_struct then writes a "float4 position : SV_POSITION" member of its own.
  if (str_equal_nocase(field->semantic, "POSITION")) field->hidden = true;
  return true;
}

// Renames the semantics of one global struct's fields in the tree. With reorder, the fields that
// have a system semantic are also moved behind the others. False comes only from
// prepare_input_field, which runs just for stage 1 inputs.
bool GeneratorHLSL::set_struct_semantics(const char* struct_name, SemanticPlace place, bool reorder)
{
  Struct* s = _tree->find_global_struct(struct_name);
  // A name without a global struct has nothing to rename, which counts as success.
  if (!s) return true;
  StructField* moved = nullptr;
  // link points at the pointer that leads to the current field, so unlinking works the same at the
  // head of the list and in the middle.
  StructField** link = &s->field;
  StructField* last_field = nullptr;
  while (StructField* f = *link) {
    if (f->semantic) {
      // Clears the mark an earlier run over the same tree may have left, before this stage decides
      // for itself.
      f->hidden = false;
      // This must come before the renaming below, since GeneratorCG's version reads the old
      // sv_semantic.
      if (place == place_ArgumentField && _stage == 1 && !prepare_input_field(f)) return false;
      f->sv_semantic = rename_semantic(place, f->semantic);
    }
    if (reorder && f->sv_semantic) {
      *link = f->next_field;
      // Each moved field goes to the front of the moved list, which reverses their order: with a
      // and c carrying system semantics and b none, a, b, c becomes b, c, a.
      f->next_field = moved;
      moved = f;
      // link stays where it is, because it already leads to the field after the one taken out.
      continue;
    }
    last_field = f;
    link = &f->next_field;
  }
  if (moved) {
    if (last_field) {
      // All fields behind the last kept one were unlinked, so it ends the list and the moved ones
      // can be hung on it.
      TASSERT(last_field->next_field == 0);
      last_field->next_field = moved;
    } else {
      // No field was kept, so the moved list becomes the whole struct.
      s->field = moved;
    }
  }
  return true;
}

bool GeneratorHLSL::generate(Tree* tree, int stage, const char* entry_name, int options)
{
  // Starts from an empty text, so nothing of an earlier run stays in the output.
  _writer.reset(_output);
  _tree = tree;
  _entry_name = entry_name;
  _stage = stage;
  _unnamed_buffers = 0;
  _writer.set_write_lines((options & option_WriteLines) != 0);
  _writer.set_write_file_names((options & option_WriteFileNames) != 0);

  // A null tree takes the same failure path as a missing entry point.
  Function* entry = tree ? tree->find_function(entry_name) : nullptr;
  if (!entry) {
    message("can't find entry-point function named \"%s\"\n", entry_name ? entry_name : "");
    _tree = nullptr;
    return false;
  }
  // Only the entry function is renamed; other functions print the semantics they already have.
  if (entry->semantic) entry->sv_semantic = rename_semantic(place_Result, entry->semantic);
  // The result needs no check, because a struct can fail only as place_ArgumentField. This is also
  // the one call that asks for reordering.
  if (entry->return_type.base_type == base_UserDefined) set_struct_semantics(entry->return_type.type_name, place_Result, true);
  for (Argument* a = entry->argument; a; a = a->next_argument) {
    // Only a pure out argument counts as an output; inout is renamed by the input rules.
    bool out = a->modifier == modifier_Out;
    if (a->semantic) a->sv_semantic = rename_semantic(out ? place_OutArgument : place_Argument, a->semantic);
    if (a->type.base_type == base_UserDefined &&
        !set_struct_semantics(a->type.type_name, out ? place_OutArgumentField : place_ArgumentField, false)) {
      // No statement has been printed yet, so the caller is left with an empty text, though the
      // semantics renamed so far stay in the tree.
      _writer.reset(_output);
      _tree = nullptr;
      return false;
    }
  }
  // The whole root list is printed, not just the entry function, so the globals, structs and
  // helpers it uses come along in source order.
  output_statements(0, tree->get_root()->statement);
  _tree = nullptr;
  return true;
}

void GeneratorHLSL::output_modifiers(uint32_t flags)
{
  if (flags & flag_Const) _writer.write("const ");
  if (flags & flag_Static) _writer.write("static ");
  if (flags & flag_Centroid) _writer.write("centroid ");
  if (flags & flag_Linear) _writer.write("linear ");
  if (flags & flag_NoInterpolation) _writer.write("nointerpolation ");
  if (flags & flag_NoPerspective) _writer.write("noperspective ");
  if (flags & flag_Sample) _writer.write("sample ");
}

void GeneratorHLSL::output_type_name(const Type& type)
{
  // The range test keeps base_type a valid index into base_type_desc; a value outside it that is
  // no user type prints "?".
  if (type.base_type >= base_Void && type.base_type <= base_Sampler2DMS)
    _writer.write("%s", base_type_desc[type.base_type].text);
  else if (type.base_type == base_UserDefined)
    _writer.write("%s", type.type_name ? type.type_name : "?");
  else
    _writer.write("?");
}

void GeneratorHLSL::output_array_part(const Type& type)
{
  if (!type.array) return;
  _writer.write("[");
  // An array without a size prints as "[]".
  if (type.array_size) output_expression(type.array_size);
  _writer.write("]");
}

void GeneratorHLSL::output_expression_list(Expression* first)
{
  for (Expression* e = first; e; e = e->next_expression) {
    if (e != first) _writer.write(", ");
    output_expression(e);
  }
}

void GeneratorHLSL::output_initializer(Declaration* d)
{
  // A sampler's initializer is never written.
  if (!d->assignment || is_sampler_type(d->type.base_type)) return;
  _writer.write(" = ");
  // An array's values are chained through next_expression and go inside braces, as in "{ 1, 2 }";
  // otherwise only the one expression is printed.
  if (d->type.array) {
    _writer.write("{ ");
    output_expression_list(d->assignment);
    _writer.write(" }");
  } else {
    output_expression(d->assignment);
  }
}

void GeneratorHLSL::output_declarator(Declaration* d)
{
  _writer.write("%s", d->name ? d->name : "");
  output_array_part(d->type);
  if (d->type.array && d->semantic) TASSERT_MSG(d->semantic == 0, "semantic == 0");
  if (d->semantic) _writer.write(" : %s", d->semantic);
  if (d->register_name) _writer.write(" : register(%s)", d->register_name);
  output_initializer(d);
}

// Declares the objects that stand for one source sampler. No closing semicolon is written, because
// the caller's end_line adds it.
void GeneratorHLSL::output_sampler_declaration(Declaration* d)
{
  const char* texture_type = nullptr;
  const char* sampler_type = "SamplerState";
  switch (d->type.base_type) {
  case base_Sampler2D: texture_type = "Texture2D"; break;
  case base_Sampler3D: texture_type = "Texture3D"; break;
  case base_SamplerCube: texture_type = "TextureCube"; break;
  case base_Sampler2DShadow:
    texture_type = "Texture2D";
    sampler_type = "SamplerComparisonState";
    break;
  case base_Sampler2DMS: sampler_type = nullptr; texture_type = "Texture2DMS<float4>"; break;
  default: texture_type = "Texture2D"; break; // a plain sampler reads as a 2-D texture
  }
  // The one source register serves both objects: a 2-D sampler "a" on "s2" gives "Texture2D
  // a_texture : register(t2); SamplerState a_sampler : register(s2)".
  int n = sampler_register(d->register_name);
  // A multisampled texture has no sampler object and keeps its bare name, without the "_texture"
  // suffix.
  if (!sampler_type) {
    if (n >= 0)
      _writer.write("%s %s : register(t%d)", texture_type, d->name, n);
    else
      _writer.write("%s %s", texture_type, d->name);
    return;
  }
  if (n >= 0)
    _writer.write("%s %s_texture : register(t%d); %s %s_sampler : register(s%d)", texture_type, d->name, n, sampler_type,
                  d->name, n);
  else
    _writer.write("%s %s_texture; %s %s_sampler", texture_type, d->name, sampler_type, d->name);
}

void GeneratorHLSL::output_declaration(Declaration* d)
{
  // A for loop may have no initialization and passes null here.
  if (!d) return;
  if (is_sampler_type(d->type.base_type)) {
    output_sampler_declaration(d);
    return;
  }
  output_modifiers(d->type.flags);
  output_type_name(d->type);
  _writer.write(" ");
  output_declarator(d);
  // Further declarators share the type printed once above, each with its own array part, semantic,
  // register and initializer: "float a, b = c".
  for (Declaration* x = d->next_declaration; x; x = x->next_declaration) {
    _writer.write(", ");
    output_declarator(x);
  }
}

void GeneratorHLSL::output_arguments(Argument* first)
{
  static const char* const modifier_words[5] = {"", "in ", "out ", "inout ", "uniform "};
  for (Argument* a = first; a; a = a->next_argument) {
    if (a != first) _writer.write(", ");
    // Modifier 0 prints nothing, and the bounds keep other values from indexing past the five
    // words.
    if (a->modifier > 0 && a->modifier < 5) _writer.write("%s", modifier_words[a->modifier]);
    output_modifiers(a->type.flags);
    output_type_name(a->type);
    _writer.write(" %s", a->name ? a->name : "");
    output_array_part(a->type);
    if (const char* s = printed_semantic(a->sv_semantic, a->semantic)) _writer.write(" : %s", s);
    if (a->default_value) {
      _writer.write(" = ");
      output_expression(a->default_value);
    }
  }
}

void GeneratorHLSL::output_struct(int indent, Struct* s)
{
  _writer.write_line_at(indent, s->file_name, s->line, "struct");
  _writer.write_line_at(indent, s->file_name, s->line, "%s", s->name);
  _writer.write_line_at(indent, s->file_name, s->line, "{");
  // A struct_FragmentIn struct always prints with a position. A field hidden by
  // prepare_input_field still carries "POSITION" here, which does not match, so the member is
  // added in its place.
  if (s->struct_kind == struct_FragmentIn) {
    bool has_position = false;
    for (StructField* f = s->field; f; f = f->next_field)
      if (str_equal_nocase(printed_semantic(f->sv_semantic, f->semantic), "SV_POSITION")) has_position = true;
    if (!has_position) _writer.write_line(indent + 1, "float4 position : SV_POSITION;");
  }
  for (StructField* f = s->field; f; f = f->next_field) {
    if (f->hidden) continue;
    _writer.begin_line(indent + 1, f->file_name, f->line);
    output_modifiers(f->type.flags);
    output_type_name(f->type);
    _writer.write(" %s", f->name ? f->name : "");
    output_array_part(f->type);
    if (const char* sem = printed_semantic(f->sv_semantic, f->semantic)) _writer.write(" : %s", sem);
    _writer.end_line(";");
  }
  _writer.write_line(indent, "};");
}

void GeneratorHLSL::output_buffer(int indent, Buffer* b)
{
  _writer.begin_line(indent, b->file_name, b->line);
  // The name is optional in the source but not in HLSL; an unnamed buffer gets one of its own.
  if (b->name)
    _writer.write("cbuffer %s", b->name);
  else
    _writer.write("cbuffer _Buffer%d", _unnamed_buffers++);
  if (b->register_name) _writer.write(" : register(%s)", b->register_name);
  _writer.end_line(nullptr);
  _writer.write_line(indent, "{");
  // Hidden members and nodes that are not declarations are skipped.
  for (Statement* m = b->field; m; m = m->next_statement) {
    if (m->hidden || m->node_type != node_Declaration) continue;
    // Every declarator of a member statement is a member of its own; none is dropped.
    for (auto* d = static_cast<Declaration*>(m); d; d = d->next_declaration) {
      _writer.begin_line(indent + 1, d->file_name, d->line);
      output_modifiers(d->type.flags);
      output_type_name(d->type);
      _writer.write(" %s", d->name ? d->name : "");
      output_array_part(d->type);
      if (d->register_name) _writer.write(" : register(%s)", d->register_name);
      output_initializer(d);
      _writer.end_line(";");
    }
  }
  _writer.write_line(indent, "};");
}

// Prints a statement list at one indent level and calls itself one level deeper for nested bodies.
// The begin_line calls tie the output to source positions, while closing braces go through
// write_line, which just counts on.
void GeneratorHLSL::output_statements(int indent, Statement* statement)
{
  static const char* const attribute_words[3] = {"unroll", "branch", "flatten"};
  for (Statement* s = statement; s; s = s->next_statement) {
    if (s->hidden) continue;
    // Attributes go on lines of their own ahead of the statement they belong to, each with its own
    // source position.
    for (Attribute* a = s->attributes; a; a = a->next_attribute)
      if (a->attribute_type >= 0 && a->attribute_type <= 2)
        _writer.write_line_at(indent, a->file_name, a->line, "[%s]", attribute_words[a->attribute_type]);
    switch (s->node_type) {
    case node_Declaration:
      _writer.begin_line(indent, s->file_name, s->line);
      output_declaration(static_cast<Declaration*>(s));
      _writer.end_line(";");
      break;
    case node_Struct: output_struct(indent, static_cast<Struct*>(s)); break;
    case node_Buffer: output_buffer(indent, static_cast<Buffer*>(s)); break;
    case node_Function: {
      auto* f = static_cast<Function*>(s);
      _writer.begin_line(indent, f->file_name, f->line);
      output_type_name(f->return_type);
      _writer.write(" %s(", f->name);
      output_arguments(f->argument);
      // The result semantic stands between the argument list and the body, so the closing
      // parenthesis is written in both branches.
      if (const char* sem = printed_semantic(f->sv_semantic, f->semantic))
        _writer.write(") : %s {", sem);
      else
        _writer.write(") {");
      _writer.end_line(nullptr);
      output_statements(indent + 1, f->statement);
      _writer.write_line(indent, "};");
      break;
    }
    case node_ExpressionStatement:
      _writer.begin_line(indent, s->file_name, s->line);
      output_expression(static_cast<ExpressionStatement*>(s)->expression);
      _writer.end_line(";");
      break;
    case node_ReturnStatement: {
      auto* r = static_cast<ReturnStatement*>(s);
      if (r->expression) {
        _writer.begin_line(indent, s->file_name, s->line);
        _writer.write("return ");
        output_expression(r->expression);
        _writer.end_line(";");
      } else {
        _writer.write_line_at(indent, s->file_name, s->line, "return;");
      }
      break;
    }
    case node_DiscardStatement: _writer.write_line_at(indent, s->file_name, s->line, "discard;"); break;
    case node_BreakStatement: _writer.write_line_at(indent, s->file_name, s->line, "break;"); break;
    case node_ContinueStatement: _writer.write_line_at(indent, s->file_name, s->line, "continue;"); break;
    case node_IfStatement: {
      auto* i = static_cast<IfStatement*>(s);
      _writer.begin_line(indent, s->file_name, s->line);
      _writer.write("if (");
      output_expression(i->condition);
      _writer.write(") {");
      _writer.end_line(nullptr);
      output_statements(indent + 1, i->statement);
      _writer.write_line(indent, "}");
      // The else part is always put in braces, so an else-if comes out as an if nested inside
      // them.
      if (i->else_statement) {
        _writer.write_line(indent, "else {");
        output_statements(indent + 1, i->else_statement);
        _writer.write_line(indent, "}");
      }
      break;
    }
    case node_ForStatement: {
      auto* f = static_cast<ForStatement*>(s);
      _writer.begin_line(indent, s->file_name, s->line);
      _writer.write("for (");
      // The header's parts are printed without begin_line, which keeps it on one line. Null parts
      // print nothing, so an empty header gives "for (; ; ) {".
      output_declaration(f->initialization);
      _writer.write("; ");
      output_expression(f->condition);
      _writer.write("; ");
      output_expression(f->increment);
      _writer.write(") {");
      _writer.end_line(nullptr);
      output_statements(indent + 1, f->statement);
      _writer.write_line(indent, "}");
      break;
    }
    case node_BlockStatement:
      _writer.write_line_at(indent, s->file_name, s->line, "{");
      // The block keeps its braces, so names declared inside stay in their own scope.
      output_statements(indent + 1, static_cast<BlockStatement*>(s)->statement);
      _writer.write_line(indent, "}");
      break;
    case node_Technique:
    case node_Pipeline:
    case node_Stage: // render-state blocks have no program text
      break;
    default: TASSERT_MSG(false, "kaboom!"); break;
    }
  }
}

void GeneratorHLSL::output_identifier(IdentifierExpression* e)
{
  const Type& t = e->expression_type;
  // A global sampler is no single object in HLSL, so its name opens a lookup: a 2-D sampler s
  // prints "s_texture.Sample( s_sampler " and leaves the parenthesis for output_texture_lookup to
  // close. Parameters and arrays print by name.
  if (e->is_global && !t.array && is_sampler_type(t.base_type)) {
    if (t.base_type == base_Sampler2D || t.base_type == base_SamplerCube)
      _writer.write("%s_texture.Sample( %s_sampler ", e->name, e->name);
    return;
  }
  _writer.write("%s", e->name);
}

void GeneratorHLSL::output_texture_lookup(FunctionCall* call)
{
  const char* name = call->function->name;
  Expression* first = call->argument;
  if (str_equal(name, "tex2D") || str_equal(name, "texCUBE")) {
    // Printing the sampler argument writes the opening of the call, so tex2D(s, uv) becomes
    // "s_texture.Sample( s_sampler , uv)".
    output_expression_list(first);
    _writer.write(")");
    return;
  }
  // output_expression comes here only when is_global_sampler accepted the first argument, so it
  // exists and is an identifier. The two forms below use its name directly, since
  // output_identifier would open a Sample call.
  auto* id = static_cast<IdentifierExpression*>(first);
  if (str_equal(name, "tex2Dfetch")) {
    _writer.write("%s_texture.Load( int3( ", id->name);
    // Load takes the mip level as the last part of its coordinate, here 0: tex2Dfetch(s, p)
    // becomes "s_texture.Load( int3( p, 0 ) )".
    output_expression(first->next_expression);
    _writer.write(", 0 ) )");
    return;
  }
  // tex2Dlod on a global sampler
  _writer.write("%s_texture.SampleLevel( %s_sampler ", id->name, id->name);
  // The remaining arguments follow unchanged: tex2Dlod(s, uv, 2) becomes "s_texture.SampleLevel(
  // s_sampler , uv, 2)".
  for (Expression* e = first->next_expression; e; e = e->next_expression) {
    _writer.write(", ");
    output_expression(e);
  }
  _writer.write(")");
}

void GeneratorHLSL::output_member_access(MemberAccess* e)
{
  // The parentheses make the field apply to the whole object, which matters for a cast: without
  // them the field would bind to the cast's operand alone.
  _writer.write("(");
  output_expression(e->object);
  _writer.write(").%s", e->field);
}

void GeneratorHLSL::output_expression(Expression* e)
{
  // Null prints nothing, which lets callers pass optional parts such as a for loop's condition
  // unchecked.
  if (!e) return;
  switch (e->node_type) {
  case node_UnaryExpression: {
    auto* u = static_cast<UnaryExpression*>(e);
    const char* op = u->unary_op >= 0 && u->unary_op < 8 ? unary_op_texts[u->unary_op] : "?";
    // Unary, binary and conditional expressions bring their own parentheses, so the tree's
    // grouping survives without any precedence rules: a + b * c prints as "(a + (b * c))".
    _writer.write("(");
    if (u->unary_op == unary_PostIncrement || u->unary_op == unary_PostDecrement) {
      output_expression(u->expression);
      _writer.write("%s", op);
    } else {
      _writer.write("%s", op);
      output_expression(u->expression);
    }
    _writer.write(")");
    break;
  }
  case node_BinaryExpression: {
    auto* b = static_cast<BinaryExpression*>(e);
    _writer.write("(");
    output_expression(b->expression1);
    if (b->binary_op >= 0 && b->binary_op < binary_Count) {
      _writer.write("%s", binary_op_texts[b->binary_op]);
    } else {
      TASSERT_MSG(false, "bla!");
      _writer.write("?");
    }
    output_expression(b->expression2);
    _writer.write(")");
    break;
  }
  case node_ConditionalExpression: {
    auto* c = static_cast<ConditionalExpression*>(e);
    // Each part gets its own parentheses and the whole another pair, giving "((c)?(a):(b))".
    _writer.write("((");
    output_expression(c->condition);
    _writer.write(")?(");
    output_expression(c->true_expression);
    _writer.write("):(");
    output_expression(c->false_expression);
    _writer.write("))");
    break;
  }
  case node_CastingExpression: {
    auto* c = static_cast<CastingExpression*>(e);
    _writer.write("(");
    output_modifiers(c->cast_type.flags);
    output_type_name(c->cast_type);
    // An array size in the cast follows the type name, as in "(float [2])(x)".
    _writer.write(" ");
    output_array_part(c->cast_type);
    _writer.write(")(");
    output_expression(c->expression);
    _writer.write(")");
    break;
  }
  case node_LiteralExpression: {
    auto* l = static_cast<LiteralExpression*>(e);
    if (l->literal_type == base_Float || l->literal_type == base_Half) {
      char buffer[64];
      format_float(buffer, sizeof(buffer), l->f);
      // "%f" keeps six decimals; a constant it cannot carry exactly is written in full instead.
      if (std::isfinite(l->f) && float(strtod(buffer, nullptr)) != l->f) {
        // Nine significant digits are enough to restore any float. 1e-7 shows the need: six
        // decimals give "0.000000", which reads back as 0, so "1.00000001e-07" is written.
        snprintf(buffer, sizeof(buffer), "%.9g", double(l->f));
        // Without a point or an exponent the text would read as an integer literal.
        if (!strpbrk(buffer, ".e")) strcat(buffer, ".0");
      }
      _writer.write("%s", buffer);
    } else if (l->literal_type == base_Int) {
      _writer.write("%d", l->i);
    } else if (l->literal_type == base_Bool) {
      _writer.write("%s", l->b ? "true" : "false");
    } else {
      TASSERT_MSG(false, "bla!");
    }
    break;
  }
  case node_IdentifierExpression: output_identifier(static_cast<IdentifierExpression*>(e)); break;
  case node_ConstructorExpression: {
    auto* c = static_cast<ConstructorExpression*>(e);
    // A constructor prints like a call whose name is the type, such as "float4(a, b)".
    output_type_name(c->type);
    _writer.write("(");
    output_expression_list(c->argument);
    _writer.write(")");
    break;
  }
  case node_MemberAccess: output_member_access(static_cast<MemberAccess*>(e)); break;
  case node_ArrayAccess: {
    auto* a = static_cast<ArrayAccess*>(e);
    output_expression(a->array);
    _writer.write("[");
    output_expression(a->index);
    _writer.write("]");
    break;
  }
  case node_FunctionCall: {
    auto* call = static_cast<FunctionCall*>(e);
    // A call without a resolved function gets an empty name, which matches no texture function, so
    // the lookup path never reads a null function.
    const char* name = call->function ? call->function->name : "";
    bool lookup = false;
    // The name alone is not enough: the first argument must also be a global sampler of the
    // matching kind. Otherwise, as with a sampler parameter, the call is printed under its source
    // name.
    if (str_equal(name, "tex2D") || str_equal(name, "tex2Dlod") || str_equal(name, "tex2Dfetch"))
      lookup = is_global_sampler(call->argument, base_Sampler2D);
    else if (str_equal(name, "texCUBE"))
      lookup = is_global_sampler(call->argument, base_SamplerCube);
    if (lookup) {
      output_texture_lookup(call);
      break;
    }
    _writer.write("%s(", name);
    output_expression_list(call->argument);
    _writer.write(")");
    break;
  }
  default: _writer.write("<unknown expression>"); break;
  }
}

} // namespace sl
