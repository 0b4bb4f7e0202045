/*
 * Builds the declaration and statement part of the syntax tree. parse() asks parse_top_level for
 * one construct at a time and links the results under the root; a function body goes on through
 * parse_block and parse_statement, which call each other for nested code. Names are entered in the
 * struct, variable and function lists as they are read, and later code is checked against those
 * lists. A failing method returns at once without closing the scopes it opened, so the variable
 * stack is only balanced while parsing succeeds.
 */
#include "shader-language/sl_Parser.h"

#include "Core/dbg_Assert.h"
#include "shader-language/sl_Intrinsics.h"

#include <cstring>

namespace sl {

namespace {
// Deeper nesting than this is refused instead of running the parser (and the printers) off the stack.
constexpr int kMaxStatementDepth = 200;

// Lowers the count on whichever return leaves the statement, so the many early exits need no code
// of their own.
struct DepthGuard {
  int& depth;
  explicit DepthGuard(int& d) : depth(d) { ++depth; }
  ~DepthGuard() { --depth; }
};
} // namespace

// There is no tree yet; parse() supplies it, and making nodes or storing names before that would
// go through a null pointer.
Parser::Parser(const char* file_name, const char* text, int length) : _lexer(file_name, text, length) {}

const char* Parser::file_name()
{
  const char* raw = _lexer.get_file_name();
  // Nodes keep this pointer, so it must be the tree's copy and not the lexer's. A new copy is
  // taken only when the text differs from the last one, as after a "#line" that names another
  // file.
  if (!_interned_file || !str_equal(_interned_file, raw)) _interned_file = _tree->add_string(raw ? raw : "");
  return _interned_file;
}

// Returns false at the first construct that fails; the statements linked before it stay in the
// tree.
bool Parser::parse(Tree* tree)
{
  _tree = tree;
  Root* root = tree->get_root();
  // The tree may already hold statements, so new ones go after the last of them.
  Statement** tail = &root->statement;
  while (*tail) tail = &(*tail)->next_statement;
  // A null statement is not a failure: a write mask, a blending preset or a stray ';' succeeds
  // without giving a node to link.
  while (_lexer.get_token() != token_EndOfStream) {
    Statement* statement = nullptr;
    if (!parse_top_level(statement)) return false;
    if (statement) {
      *tail = statement;
      while (*tail) tail = &(*tail)->next_statement;
    }
  }
  // An error recorded by the lexer fails the parse even if the loop got to the end of the stream.
  return !_lexer.has_error();
}

bool Parser::accept(int token)
{
  if (_lexer.get_token() != token) return false;
  _lexer.next();
  return true;
}

// Consumes the token like accept, but a mismatch is reported with both the wanted and the found
// token, and the found one stays current.
bool Parser::expect(int token)
{
  if (accept(token)) return true;
  char want[256], near[256];
  Lexer::token_name(token, want);
  _lexer.get_token_name(near);
  _lexer.error("syntax error: expected '%s' near '%s'", want, near);
  return false;
}

bool Parser::expect_identifier(const char*& name)
{
  if (_lexer.get_token() == token_Identifier) {
    // The text has to be stored before next(), which moves the lexer off this identifier.
    name = _tree->add_string(_lexer.get_identifier());
    _lexer.next();
    return true;
  }
  char near[256];
  _lexer.get_token_name(near);
  _lexer.error("syntax error: expected identifier near '%s'", near);
  // The caller gets an empty string on failure, not an unset pointer.
  name = _tree->add_string("");
  return false;
}

// True means the file has ended and the error is already reported. The loops that wait for a
// closing token call this in each round, so a missing '}' or ')' is named as such.
bool Parser::check_end_of_file(int closing_token)
{
  if (_lexer.get_token() != token_EndOfStream) return false;
  char want[256];
  Lexer::token_name(closing_token, want);
  _lexer.error("unexpected end of file while looking for '%s'", want);
  return true;
}

// Compares addresses, not text, so the name must come from the tree's add_string, which has to
// return the same pointer for equal strings.
Struct* Parser::find_struct(const char* name) const
{
  for (Struct* s : _user_types)
    if (s->name == name) return s;
  return nullptr;
}

void Parser::declare_variable(const char* name, const Type& type)
{
  // The two counts are equal only while no scope is open, because begin_scope adds a mark without
  // raising _num_globals. With 3 globals and one mark the stack holds 4 entries, 4 differs from 3,
  // and the next name is a local.
  if (int(_variables.count()) == _num_globals) ++_num_globals;
  Variable v{name, type};
  _variables.add(1, &v);
}

void Parser::begin_scope()
{
  // The null name sets the mark apart from variables, and no lookup of a real name can match it.
  Variable mark{nullptr, Type{}};
  _variables.add(1, &mark);
}

void Parser::end_scope()
{
  // Walks down to the nearest mark and cuts the stack there, mark included. With g0, g1, mark, a,
  // b the index goes 4, 3, 2 and stops, and resizing to 2 leaves g0 and g1.
  int var_count = int(_variables.count()) - 1;
  while (var_count >= 0 && _variables[var_count].name) --var_count;
  TASSERT(var_count >= 0);
  if (var_count < 0) return;
  _variables.resize(uint32_t(var_count));
  // Keeps the global count from exceeding the entries that remain.
  if (_num_globals > var_count) _num_globals = var_count;
}

const Type* Parser::find_variable(const char* name, bool& is_global) const
{
  // Searching from the newest entry down makes an inner declaration hide an outer one of the same
  // name. The result points into _variables, so don't hold it across a declaration or the end of a
  // scope. When nothing is found, is_global is left as it was.
  for (int i = int(_variables.count()) - 1; i >= 0; --i) {
    if (_variables[i].name == name) {
      is_global = i < _num_globals;
      return &_variables[i].type;
    }
  }
  return nullptr;
}

bool Parser::find_function(const char* name) const
{
  for (const Function* f : _functions)
    if (f->name == name) return true;
  // Intrinsic names come from a table outside the tree, so they are compared by text where the
  // parser's own functions are compared by address.
  for (int i = 0; i < intrinsic_count(); ++i)
    if (str_equal(intrinsic(i)->name, name)) return true;
  return false;
}

// Returns false without reporting an error when the current token starts no known type. That token
// is then still current, which lets the caller try another construct.
bool Parser::accept_type(bool allow_void, int& base_type, const char*& type_name, uint32_t* flags)
{
  base_type = base_Unknown;
  type_name = nullptr;
  // Qualifiers may come in any order and may repeat. They are added to what flags already holds,
  // so callers pass in zero; with a null pointer no qualifier is accepted. uniform and inline are
  // read but set no flag.
  if (flags) {
    for (;;) {
      int t = _lexer.get_token();
      if (t == token_Const) *flags |= flag_Const;
      else if (t == token_Static) *flags |= flag_Static;
      else if (t == token_Property) *flags |= flag_Property;
      else if (t == token_Uniform || t == token_Inline) {
      } else if (t == token_Identifier) {
        // The interpolation words are not keywords and arrive as identifiers. The first identifier
        // that is none of them ends the loop and is tried as a type name below.
        const char* id = _lexer.get_identifier();
        if (strcmp(id, "linear") == 0) *flags |= flag_Linear;
        else if (strcmp(id, "centroid") == 0) *flags |= flag_Centroid;
        else if (strcmp(id, "nointerpolation") == 0) *flags |= flag_NoInterpolation;
        else if (strcmp(id, "noperspective") == 0) *flags |= flag_NoPerspective;
        else if (strcmp(id, "sample") == 0) *flags |= flag_Sample;
        else break;
      } else break;
      _lexer.next();
    }
  }
  int t = _lexer.get_token();
  if (t >= token_Float && t <= token_Uint4) {
    // Needs the base_ values to follow the token order from Float to Uint4. token_Float3 is 258,
    // so it becomes base_Float + 2.
    base_type = base_Float + (t - token_Float);
  } else if (t == token_Texture) {
    base_type = base_Texture;
  } else if (t == token_Sampler || t == token_Sampler2D) {
    // A plain sampler means the same as sampler2D.
    base_type = base_Sampler2D;
  } else if (t == token_Sampler3D) {
    base_type = base_Sampler3D;
  } else if (t == token_SamplerCube) {
    base_type = base_SamplerCube;
  } else if (t == token_Sampler2DShadow) {
    base_type = base_Sampler2DShadow;
  } else if (t == token_Sampler2DMS) {
    base_type = base_Sampler2DMS;
  } else if (allow_void && t == token_Void) {
    base_type = base_Void;
  } else if ((t >= token_VertexIn && t <= token_FragmentOut) || t == token_Identifier) {
    // The four stage structs are keywords, so their name comes from the keyword table:
    // token_VertexIn is 298 and reads entry 42. They are valid as types only once their struct has
    // been defined.
    const char* name = _tree->add_string(t == token_Identifier ? _lexer.get_identifier() : keyword_text[t - 256]);
    if (!find_struct(name)) return false;
    base_type = base_UserDefined;
    type_name = name;
  } else {
    return false;
  }
  _lexer.next();
  return true;
}

bool Parser::parse_array_part(Type& type)
{
  // After "[": either "]" at once (no size) or a size expression and "]".
  type.array = true;
  // An array with a null size stands for empty brackets.
  type.array_size = nullptr;
  if (accept(']')) return true;
  if (!parse_expression(type.array_size)) return false;
  return expect(']');
}

bool Parser::parse_top_level(Statement*& statement)
{
  statement = nullptr;
  Attribute* attributes = nullptr;
  parse_attributes(attributes);
  // parse_attributes also returns false when there are simply no attributes, so only the lexer's
  // error flag tells a failure apart.
  if (_lexer.has_error()) return false;

  int t = _lexer.get_token();
  if (t == token_Struct) {
    _lexer.next();
    const char* name;
    if (!expect_identifier(name)) return false;
    if (find_struct(name)) {
      _lexer.error("struct %s already defined", name);
      return false;
    }
    return parse_struct_body(name, struct_Plain, statement, attributes);
  }
  // The first appearance of such a keyword defines the struct. Once it exists, the same keyword at
  // this level is the return type of a function.
  if (t >= token_VertexIn && t <= token_FragmentOut) {
    const char* name = _tree->add_string(keyword_text[t - 256]);
    if (!find_struct(name)) {
      _lexer.next();
      // The struct kinds follow the token order: token_FragmentIn is two after token_VertexIn,
      // giving struct_VertexIn + 2.
      return parse_struct_body(name, struct_VertexIn + (t - token_VertexIn), statement, attributes);
    }
    _lexer.next();
    const char* function_name;
    if (!expect_identifier(function_name)) return false;
    Type return_type{};
    return_type.base_type = base_UserDefined;
    return_type.type_name = name;
    // parse_function_rest skips its first token unchecked, so the '(' is verified here; expect is
    // called for its error message.
    if (_lexer.get_token() != '(') return expect('(');
    return parse_function_rest(function_name, return_type, statement);
  }
  if (t == token_CBuffer || t == token_TBuffer) return parse_buffer(statement, attributes);

  Type type{};
  int base_type;
  const char* type_name;
  uint32_t flags = 0;
  // void is allowed here because the type may turn out to be a function's return type.
  if (accept_type(true, base_type, type_name, &flags)) {
    type.base_type = base_type;
    type.type_name = type_name;
    type.flags = flags;
    const char* name;
    if (!expect_identifier(name)) return false;
    // Only the token after the name separates a function from a variable, so type and name are
    // read before either node is made.
    if (_lexer.get_token() == '(') return parse_function_rest(name, type, statement);

    auto* d = make<Declaration>(node_Declaration);
    d->attributes = attributes;
    d->name = name;
    d->type = type;
    if (accept('[') && !parse_array_part(d->type)) return false;
    if (accept(':')) {
      if (_lexer.get_token() == '"') {
        // With the opening quote as the current token, the lexer is told to read a string; its
        // text comes back through get_identifier.
        _lexer.scan_string();
        d->annotation = _tree->add_string(_lexer.get_identifier());
        _lexer.next();
      }
    }
    // Declared before the initializer is read, so the name is already known inside it.
    declare_variable(d->name, d->type);
    if (!parse_initializer(d)) return false;
    statement = d;
    // Takes one name per declaration, unlike parse_declaration, which also reads comma lists.
    return expect(';');
  }
  if (_lexer.has_error()) return false;

  // Once the opening word is taken, the block's own result is final: no other construct is tried.
  if (_lexer.get_token() == token_Technique) {
    Technique* technique = nullptr;
    if (!parse_technique(technique)) return false;
    technique->attributes = attributes;
    statement = technique;
    return true;
  }
  // pipeline and stage are ordinary identifiers, recognized by their text only at this spot. A
  // struct with such a name would already have been taken as a type above.
  if (_lexer.get_token() == token_Identifier && strcmp(_lexer.get_identifier(), "pipeline") == 0) {
    Pipeline* pipeline = nullptr;
    if (!parse_pipeline(pipeline)) return false;
    pipeline->attributes = attributes;
    statement = pipeline;
    return true;
  }
  if (_lexer.get_token() == token_Identifier && strcmp(_lexer.get_identifier(), "stage") == 0) {
    Stage* stage = nullptr;
    if (!parse_stage(stage)) return false;
    stage->attributes = attributes;
    statement = stage;
    return true;
  }

  // A blending statement is consumed and leaves nothing in the tree.
  if (accept(token_Blending)) return expect(';');
  if (accept(token_BlendingPreset)) {
    if (!accept('=')) {
      _lexer.error("expected '=' after blending_preset\n");
      return false;
    }
    if (_lexer.get_token() != token_Identifier) {
      _lexer.error("expected identifier after blending_preset = \n");
      return false;
    }
    auto* preset = make<BlendingPreset>(node_BlendingPreset);
    const char* id = _lexer.get_identifier();
    static const char* const names[4] = {"opaque", "alpha", "additive", "subtractive"};
    // The position in the table is the stored number, so "Additive" in any case gives 2.
    for (int i = 0; i < 4; ++i)
      if (str_equal_nocase(id, names[i])) preset->preset = i;
    // The preset belongs to the root and not to the statement list, so a later one replaces an
    // earlier one.
    _tree->get_root()->blending_preset = preset;
    _lexer.next();
    return expect(';');
  }
  if (accept(token_WriteMask)) {
    if (!parse_write_mask(0)) return false;
    return expect(';');
  }
  // Accepts a stray ';' and turns anything else into a syntax error.
  return expect(';');
}

bool Parser::parse_struct_body(const char* name, int kind, Statement*& statement, Attribute* attributes)
{
  if (!expect('{')) return false;
  auto* s = make<Struct>(node_Struct);
  s->name = name;
  s->struct_kind = kind;
  s->attributes = attributes;
  // Registered before the fields are read, so the name counts as a type from here on.
  _user_types.add(1, &s);
  StructField** tail = &s->field;
  while (!accept('}')) {
    if (check_end_of_file('}')) return false;
    StructField* field = nullptr;
    if (!parse_field(field)) return false;
    *tail = field;
    // Fields are linked at the tail to keep source order.
    tail = &field->next_field;
  }
  statement = s;
  return expect(';');
}

bool Parser::parse_buffer(Statement*& statement, Attribute* attributes)
{
  // The caller has only looked at the cbuffer or tbuffer keyword; it is consumed here.
  _lexer.next();
  auto* b = make<Buffer>(node_Buffer);
  b->attributes = attributes;
  if (_lexer.get_token() == token_Identifier) {
    b->name = _tree->add_string(_lexer.get_identifier());
    _lexer.next();
  }
  if (accept(':')) {
    if (!expect(token_Register) || !expect('(') || !expect_identifier(b->register_name) || !expect(')')) return false;
  }
  if (!expect('{')) return false;
  // The first field hangs on b->field and later ones on next_statement; the cast lets one tail
  // pointer serve both. Names after a comma stay on their declaration's next_declaration chain. No
  // scope is opened, so the fields are declared as globals.
  Statement** tail = reinterpret_cast<Statement**>(&b->field);
  while (!accept('}')) {
    if (check_end_of_file('}')) return false;
    Declaration* d = nullptr;
    // A field written with empty brackets yields no declaration; a buffer needs one for every field.
    if (!parse_declaration(d) || !d) {
      _lexer.error("Expected variable declaration");
      return false;
    }
    *tail = d;
    tail = &d->next_statement;
    if (!expect(';')) return false;
  }
  statement = b;
  return expect(';');
}

bool Parser::parse_function_rest(const char* name, const Type& return_type, Statement*& statement)
{
  auto* f = make<Function>(node_Function);
  f->name = name;
  // Only the type itself is taken over; the qualifier flags read before it are not.
  f->return_type.base_type = return_type.base_type;
  f->return_type.type_name = return_type.type_name;
  _lexer.next(); // "("
  // Opened before the arguments so that they are locals. The body shares this scope, since
  // parse_block opens none.
  begin_scope();
  int count = 0;
  if (!parse_arguments(f->argument, count)) return false;
  f->num_arguments = count;
  if (accept(':') && !expect_identifier(f->semantic)) return false;
  // Added once the arguments are known but before the body, so a call inside the body can already
  // find the function.
  _functions.add(1, &f);
  if (!expect('{')) return false;
  if (!parse_block(f->statement, f->return_type)) return false;
  end_scope();
  statement = f;
  return true;
}

bool Parser::parse_declaration(Declaration*& declaration)
{
  declaration = nullptr;
  int base_type;
  const char* type_name;
  uint32_t flags = 0;
  if (!accept_type(false, base_type, type_name, &flags)) return false;
  // One type serves a whole comma list, while brackets belong to a single name: "float a[2], b"
  // makes a an array and b a plain float.
  Declaration* previous = nullptr;
  for (;;) {
    Type type{};
    type.base_type = base_type;
    type.type_name = type_name;
    type.flags = flags;
    const char* name;
    if (!expect_identifier(name)) return false;
    if (accept('[')) {
      type.array = true;
      // An empty pair of brackets ends the whole declaration without a node.
      if (accept(']')) return true;
      if (!parse_expression(type.array_size) || !expect(']')) return false;
    }
    auto* d = make<Declaration>(node_Declaration);
    d->name = name;
    d->type = type;
    declare_variable(name, type);
    if (!parse_initializer(d)) return false;
    // The caller gets the first declaration, and the others follow through next_declaration.
    if (previous)
      previous->next_declaration = d;
    else
      declaration = d;
    previous = d;
    if (!accept(',')) return true;
  }
}

// A braced body gets its own scope and becomes a bare statement list, with no BlockStatement node
// around it.
bool Parser::parse_branch(Statement*& first, const Type& return_type)
{
  first = nullptr;
  if (accept('{')) {
    begin_scope();
    if (!parse_block(first, return_type)) return false;
    end_scope();
    return true;
  }
  return parse_statement(first, return_type);
}

bool Parser::parse_statement(Statement*& statement, const Type& return_type)
{
  statement = nullptr;
  DepthGuard guard(_depth);
  // 200 nested statements pass and the next level is refused. Each "else if" counts as a level
  // too, because the inner if is parsed while the outer one is still open.
  if (_depth > kMaxStatementDepth) {
    _lexer.error("statement nested too deeply");
    return false;
  }
  // An empty statement succeeds with a null result, which callers must expect.
  if (accept(';')) return true;
  Attribute* attributes = nullptr;
  parse_attributes(attributes);
  if (_lexer.has_error()) return false;

  int t = _lexer.get_token();
  if (t == token_If) {
    // Made before the keyword is consumed, so that the node carries the line of the "if".
    auto* s = make<IfStatement>(node_IfStatement);
    s->attributes = attributes;
    _lexer.next();
    if (!expect('(') || !parse_expression(s->condition) || !expect(')')) return false;
    if (!parse_branch(s->statement, return_type)) return false;
    if (accept(token_Else) && !parse_branch(s->else_statement, return_type)) return false;
    statement = s;
    return true;
  }
  if (t == token_For) {
    auto* s = make<ForStatement>(node_ForStatement);
    s->attributes = attributes;
    _lexer.next();
    if (!expect('(')) return false;
    // Opened before the initialization so that the loop variable is visible in the condition,
    // increment and body and is gone after the loop.
    begin_scope();
    if (!parse_declaration(s->initialization)) return false;
    if (!expect(';') || !parse_expression(s->condition) || !expect(';') || !parse_expression(s->increment) ||
        !expect(')'))
      return false;
    if (!parse_branch(s->statement, return_type)) return false;
    end_scope();
    statement = s;
    return true;
  }
  if (t == '{') {
    _lexer.next();
    auto* s = make<BlockStatement>(node_BlockStatement);
    begin_scope();
    if (!parse_block(s->statement, return_type)) return false;
    end_scope();
    statement = s;
    return true;
  }
  if (t == token_Discard || t == token_Break || t == token_Continue) {
    Statement* s = t == token_Discard ? static_cast<Statement*>(make<DiscardStatement>(node_DiscardStatement))
                   : t == token_Break ? static_cast<Statement*>(make<BreakStatement>(node_BreakStatement))
                                      : static_cast<Statement*>(make<ContinueStatement>(node_ContinueStatement));
    _lexer.next();
    statement = s;
    return expect(';');
  }
  if (t == token_Return) {
    auto* s = make<ReturnStatement>(node_ReturnStatement);
    _lexer.next();
    statement = s;
    if (accept(';')) return true;
    if (!parse_expression(s->expression)) return false;
    // Checked while parsing, so the function's return type is passed down through every nested
    // statement and branch.
    if (conversion_rank(_tree, s->expression->expression_type, return_type) == kRankImpossible) {
      _lexer.error("cannot implicitly convert from '%s' to '%s'", type_text(s->expression->expression_type),
                   type_text(return_type));
      return false;
    }
    return expect(';');
  }
  // A declaration is tried first. An unknown type name fails it without an error and without being
  // consumed, so "x = 1;" reaches the expression case below with x still current.
  Declaration* d = nullptr;
  if (parse_declaration(d)) {
    statement = d;
    return expect(';');
  }
  // An error inside a real declaration must end here; parsing the rest as an expression would make
  // no sense.
  if (_lexer.has_error()) return false;
  auto* s = make<ExpressionStatement>(node_ExpressionStatement);
  if (!parse_expression(s->expression)) return false;
  statement = s;
  return expect(';');
}

bool Parser::parse_attributes(Attribute*& list)
{
  // Appends to whatever the list already holds, so the caller must start it at null.
  Attribute** tail = &list;
  while (*tail) tail = &(*tail)->next_attribute;
  bool any = false;
  while (accept('[')) {
    any = true;
    // "[a, b]" and "[a][b]" produce the same list of two attributes.
    do {
      auto* a = make<Attribute>(node_Attribute);
      a->attribute_type = attribute_Named;
      if (!expect_identifier(a->name)) return false;
      *tail = a;
      tail = &a->next_attribute;
    } while (accept(','));
    if (!expect(']')) return false;
  }
  return any;
}

bool Parser::parse_field(StructField*& field)
{
  Attribute* attributes = nullptr;
  parse_attributes(attributes);
  if (_lexer.has_error()) return false;
  auto* f = make<StructField>(node_StructField);
  f->attributes = attributes;
  // Handed out before the field is complete, so the caller must not link it when the result is
  // false.
  field = f;
  int base_type;
  const char* type_name;
  uint32_t flags = 0;
  bool ok = accept_type(false, base_type, type_name, &flags);
  if (ok) {
    f->type.base_type = base_type;
    f->type.type_name = type_name;
    f->type.flags = flags;
    ok = expect_identifier(f->name);
  }
  if (ok && accept('[')) ok = parse_array_part(f->type);
  if (!ok) {
    _lexer.error("expected declaration");
    return false;
  }
  if (accept(':') && !expect_identifier(f->semantic)) return false;
  return expect(';');
}

bool Parser::parse_arguments(Argument*& first, int& count)
{
  count = 0;
  first = nullptr;
  // An empty list is caught here, so the loop can insist on an argument after each comma: "(float
  // a,)" is an error.
  if (accept(')')) return true;
  Argument** tail = &first;
  for (;;) {
    if (check_end_of_file(')')) return false;
    if (count > 0 && !expect(',')) return false;
    auto* a = make<Argument>(node_Argument);
    int t = _lexer.get_token();
    if (t == token_Uniform) a->modifier = modifier_Uniform;
    else if (t == token_In) a->modifier = modifier_In;
    else if (t == token_Out) a->modifier = modifier_Out;
    else if (t == token_InOut) a->modifier = modifier_Inout;
    // Relies on a new Argument starting out with modifier_None; without a modifier the token
    // belongs to the type and must stay.
    if (a->modifier != modifier_None) _lexer.next();
    int base_type;
    const char* type_name;
    uint32_t flags = 0;
    // void is refused, so a function without arguments is written with empty parentheses.
    bool ok = accept_type(false, base_type, type_name, &flags);
    if (ok) {
      a->type.base_type = base_type;
      a->type.type_name = type_name;
      a->type.flags = flags;
      ok = expect_identifier(a->name);
    }
    if (ok && accept('[')) ok = parse_array_part(a->type);
    if (!ok) {
      _lexer.error("expected declaration");
      return false;
    }
    // Adds the argument to the scope opened by parse_function_rest, before its own default value
    // is read.
    declare_variable(a->name, a->type);
    if (accept(':') && !expect_identifier(a->semantic)) return false;
    if (accept('=') && !parse_expression(a->default_value)) return false;
    *tail = a;
    tail = &a->next_argument;
    ++count;
    if (accept(')')) return true;
  }
}

bool Parser::parse_initializer(Declaration* declaration)
{
  if (!accept('=')) return true;
  if (!declaration->type.array) {
    // After '=' a sampler takes a sampler state block instead of an expression.
    if (is_sampler_type(declaration->type.base_type)) {
      SamplerState* state = nullptr;
      if (!parse_sampler_state(state)) return false;
      declaration->assignment = state;
      return true;
    }
    return parse_expression(declaration->assignment);
  }
  if (!expect('{')) return false;
  // Empty braces are valid and give the array no values.
  if (accept('}')) return true;
  Expression** tail = &declaration->assignment;
  bool first = true;
  for (;;) {
    if (check_end_of_file('}')) return false;
    if (!first) {
      if (!expect(',')) return false;
      // Allows one trailing comma: in "{1, 2,}" the comma after 2 is taken and the '}' ends the
      // list. The number of values is not compared with the array size here.
      if (accept('}')) return true;
    }
    first = false;
    Expression* e = nullptr;
    if (!parse_expression(e)) return false;
    *tail = e;
    tail = &e->next_expression;
    if (accept('}')) return true;
  }
}

// Expects the '{' to be consumed already and takes the '}' itself. It opens no scope; that is left
// to the caller.
bool Parser::parse_block(Statement*& first, const Type& return_type)
{
  first = nullptr;
  if (accept('}')) return true;
  Statement** tail = &first;
  for (;;) {
    if (check_end_of_file('}')) return false;
    Statement* s = nullptr;
    if (!parse_statement(s, return_type)) return false;
    // Empty statements come back null and are not linked.
    if (s) {
      *tail = s;
      while (*tail) tail = &(*tail)->next_statement;
    }
    if (accept('}')) return true;
  }
}

// Expects the '(' to be consumed already. The arguments are parsed and linked, but their number is
// not checked against the type here.
bool Parser::parse_constructor_arguments(ConstructorExpression*& out, int base_type, const char* type_name)
{
  auto* c = make<ConstructorExpression>(node_ConstructorExpression);
  out = c;
  c->type.base_type = base_type;
  c->type.type_name = type_name;
  if (!accept(')')) {
    Expression** tail = &c->argument;
    bool first = true;
    for (;;) {
      if (check_end_of_file(')')) return false;
      if (!first && !expect(',')) return false;
      first = false;
      Expression* e = nullptr;
      if (!parse_expression(e)) return false;
      *tail = e;
      tail = &e->next_expression;
      if (accept(')')) break;
    }
  }
  // The result has the constructed type, with const as its only flag.
  c->expression_type = c->type;
  c->expression_type.flags = flag_Const;
  // Has to come last, because the nesting is worked out from the finished argument list.
  return nest_list(c, c->argument);
}

} // namespace sl
