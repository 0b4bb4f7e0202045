/*
 * Parses shader expressions by recursive descent, typing nodes as they are built and choosing the
 * overload for function calls. parse_expression gets an operand from parse_terminal_expression,
 * which attaches member, index and call forms through parse_postfix; parse_binary_rest then adds
 * operators by priority and parse_assignment_rest adds assignments. These steps take the
 * expression built so far by reference and replace it with a node that wraps it. Operands must be
 * finished before their parent, since type_binary, get_member_type and match_function_call read
 * the operand types. Errors are reported through the lexer, and a false return travels straight
 * up.
 */
#include "shader-language/sl_Parser.h"

#include "shader-language/sl_Intrinsics.h"

#include <algorithm>
#include <cstring>

namespace sl {

namespace {

// Bounds the parser's own recursion. _depth and _assignment_depth are held to it separately.
constexpr int kMaxNestingDepth = 200;
// Trees nested deeper than this (long operator chains build them without any parenthesis) are refused:
// every printer and evaluator walks them recursively.
constexpr int kMaxExpressionDepth = 1000;

// A missing child counts as 0, which lets nest serve nodes with fewer than three children.
int depth_of(const Expression* e) { return e ? e->depth : 0; }

// Indexed by binary operator; a larger number binds tighter, from 1 for || to 9 for * and /.
// Assignment operators have no entry because parse_assignment_rest handles them. This table and
// the text table must both follow the order of the binary_ values.
const int binary_op_priority[15] = {2, 1, 8, 8, 9, 9, 7, 7, 7, 7, 6, 6, 5, 3, 4};
const char* const binary_op_text[binary_Count] = {
  "&&", "||", "+", "-", "*", "/", "<", ">", "<=", ">=", "==", "!=", "&", "|", "^", "=", "+=", "-=", "*=", "/=",
};

// Cost of converting between numeric kinds, by source and destination (float, half, bool, int, uint).
const int conversion_cost[5][5] = {
  {0, 4, 4, 4, 4},
  {1, 0, 4, 4, 4},
  {5, 5, 0, 5, 5},
  {5, 5, 4, 0, 3},
  {5, 5, 4, 2, 0},
};

// Assignment tokens also give -1, which ends the loop in parse_binary_rest and leaves them for
// parse_assignment_rest.
int binary_op_of_token(int token)
{
  switch (token) {
  case token_AndAnd: return binary_And;
  case token_BarBar: return binary_Or;
  case '+': return binary_Add;
  case '-': return binary_Sub;
  case '*': return binary_Mul;
  case '/': return binary_Div;
  case '<': return binary_Less;
  case '>': return binary_Greater;
  case token_LessEqual: return binary_LessEqual;
  case token_GreaterEqual: return binary_GreaterEqual;
  case token_EqualEqual: return binary_Equal;
  case token_NotEqual: return binary_NotEqual;
  case '&': return binary_BitAnd;
  case '|': return binary_BitOr;
  case '^': return binary_BitXor;
  default: return -1;
  }
}

int assign_op_of_token(int token)
{
  switch (token) {
  case '=': return binary_Assign;
  case token_PlusEqual: return binary_AddAssign;
  case token_MinusEqual: return binary_SubAssign;
  case token_TimesEqual: return binary_MulAssign;
  case token_DivideEqual: return binary_DivAssign;
  default: return -1;
  }
}

// The base type of a numeric kind with a shape; base_Unknown when the language has no such type.
int make_base_type(int kind, int components, int dimensions)
{
  // The order must match the numeric kinds. Vector types directly follow their scalar, so float
  // with 3 components is base_Float + 2.
  static const int scalar_of_kind[5] = {base_Float, base_Half, base_Bool, base_Int, base_Uint};
  if (kind < 0 || kind > 4 || components < 1 || components > 4) return base_Unknown;
  if (dimensions == 2) {
    // Matrix types are counted from the 2x2 one, so 3 components give base_Float2x2 + 1. Only
    // float and half have them.
    if (components < 2) return base_Unknown;
    if (kind == numeric_Float) return base_Float2x2 + components - 2;
    if (kind == numeric_Half) return base_Half2x2 + components - 2;
    return base_Unknown;
  }
  if (dimensions == 0 && components != 1) return base_Unknown;
  return scalar_of_kind[kind] + components - 1;
}

} // namespace

// Ranks an implicit conversion: 0 for the same type, larger for a worse fit, kRankImpossible when
// there is none. The expression parser uses it as a yes-or-no test, while overload matching
// compares the numbers.
int conversion_rank(const Tree* tree, const Type& source, const Type& destination)
{
  if (source.array != destination.array) return kRankImpossible;
  if (source.array) {
    // Array sizes are compared by value. Without a tree both stay -1 and count as equal. The
    // element types are then ranked below as for non-arrays.
    int a = -1, b = -1;
    if (tree) {
      tree->get_expression_value(source.array_size, &a);
      tree->get_expression_value(destination.array_size, &b);
    }
    if (a != b) return kRankImpossible;
  }
  if (source.base_type == base_UserDefined && destination.base_type == base_UserDefined)
    return str_equal(source.type_name, destination.type_name) ? 0 : kRankImpossible;
  if (source.base_type == destination.base_type) return 0;
  // Both values index base_type_desc below, so anything outside the table has to leave here.
  if (source.base_type < 0 || source.base_type >= base_Count || destination.base_type < 0 ||
      destination.base_type >= base_Count)
    return kRankImpossible;
  const BaseTypeDesc& s = base_type_desc[source.base_type];
  const BaseTypeDesc& d = base_type_desc[destination.base_type];
  if (s.numeric_kind == numeric_None || d.numeric_kind == numeric_None) return kRankImpossible;
  // Doubling the cost keeps the lowest bit free for spreading a scalar: half to float is 2, int to
  // float 10, int to float3 11. Losing components sets 16, which is more than that maximum of 11,
  // so a truncation ranks behind every conversion that keeps its components; half4 to float3 is 2
  // | 16 = 18.
  int rank = 2 * conversion_cost[s.numeric_kind][d.numeric_kind];
  if (s.dimensions == 0 && d.dimensions != 0) {
    rank += 1;
  } else if ((s.dimensions == d.dimensions && d.components < s.components) ||
             (s.dimensions != 0 && d.dimensions == 0)) {
    rank |= 16;
  } else if (s.dimensions != d.dimensions || s.components != d.components) {
    // Widening, such as float2 to float3, and mixing vectors with matrices have no implicit
    // conversion.
    return kRankImpossible;
  }
  return rank;
}

// Sets the node's depth to one more than its deepest child, so the children must be completely
// parsed before the call.
bool Parser::nest(Expression* node, const Expression* a, const Expression* b, const Expression* c)
{
  int d = depth_of(a);
  if (depth_of(b) > d) d = depth_of(b);
  if (depth_of(c) > d) d = depth_of(c);
  node->depth = d + 1;
  if (node->depth <= kMaxExpressionDepth) return true;
  _lexer.error("expression nested too deeply");
  return false;
}

// Siblings add nothing to the height: only the deepest argument counts, so a call with many flat
// arguments stays shallow. For a call, other is the expression being called.
bool Parser::nest_list(Expression* node, const Expression* first, const Expression* other)
{
  int d = depth_of(other);
  for (const Expression* e = first; e; e = e->next_expression)
    if (e->depth > d) d = e->depth;
  node->depth = d + 1;
  if (node->depth <= kMaxExpressionDepth) return true;
  _lexer.error("expression nested too deeply");
  return false;
}

// On a mismatch neither the token nor op changes, so a caller can go on to other forms. The same
// ++ or -- token yields a different operator depending on prefix.
bool Parser::accept_unary_operator(bool prefix, int& op)
{
  int t = _lexer.get_token();
  if (prefix) {
    switch (t) {
    case token_PlusPlus: op = unary_PreIncrement; break;
    case token_MinusMinus: op = unary_PreDecrement; break;
    case '-': op = unary_Negative; break;
    case '+': op = unary_Positive; break;
    case '!': op = unary_Not; break;
    case '~': op = unary_BitNot; break;
    default: return false;
    }
  } else {
    if (t == token_PlusPlus) op = unary_PostIncrement;
    else if (t == token_MinusMinus) op = unary_PostDecrement;
    else return false;
  }
  _lexer.next();
  return true;
}

bool Parser::parse_expression(Expression*& expression)
{
  if (!parse_binary_expression(0, expression)) return false;
  return parse_assignment_rest(expression);
}

bool Parser::parse_assignment_rest(Expression*& expression)
{
  int op = assign_op_of_token(_lexer.get_token());
  // Finding no assignment operator is a success, and the expression stays as it was.
  if (op < 0) return true;
  auto* b = make<BinaryExpression>(node_BinaryExpression);
  _lexer.next();
  b->binary_op = op;
  b->expression1 = expression;
  // Assignments group from the right by recursion: a chain of them must not run the parser off its stack.
  if (++_assignment_depth > kMaxNestingDepth) {
    --_assignment_depth;
    _lexer.error("expression nested too deeply");
    return false;
  }
  // The right side is a full expression, so a = b = c becomes a = (b = c). The counter is lowered
  // before the result is looked at, which keeps it balanced on failure too.
  bool parsed = parse_expression(b->expression2);
  --_assignment_depth;
  if (!parsed) return false;
  b->expression_type = expression->expression_type;
  expression = b;
  if (!nest(b, b->expression1, b->expression2)) return false;
  // The right side must convert to the type of the left, which is also the type of the whole
  // assignment. Compound forms such as += get the same check.
  if (conversion_rank(_tree, b->expression2->expression_type, b->expression1->expression_type) == kRankImpossible) {
    _lexer.error("cannot implicitly convert from '%s' to '%s'", type_text(b->expression2->expression_type),
                 type_text(b->expression1->expression_type));
    return false;
  }
  return true;
}

// Reads one operand and then the operators that bind tighter than priority.
bool Parser::parse_binary_expression(int priority, Expression*& expression)
{
  if (!parse_terminal_expression(expression)) return false;
  return parse_binary_rest(priority, expression);
}

// Works out the result type without reporting anything; on false, parse_binary_rest writes the
// message with both operand types.
bool Parser::type_binary(int op, const Type& left, const Type& right, Type& result)
{
  result = Type{};
  if (!is_numeric_type(left.base_type) || !is_numeric_type(right.base_type) || left.array || right.array)
    return false;
  const BaseTypeDesc& l = base_type_desc[left.base_type];
  const BaseTypeDesc& r = base_type_desc[right.base_type];
  if (op >= binary_BitAnd && op <= binary_BitXor && !(left.base_type >= base_Bool && left.base_type <= base_Uint4))
    return false;
  // Logical and comparison operators give bool with the larger component count of the two sides:
  // float3 < float is bool3.
  if ((op >= binary_And && op <= binary_Or) || (op >= binary_Less && op <= binary_NotEqual)) {
    int components = std::max(l.components, r.components);
    result.base_type = base_Bool + components - 1;
  } else {
    int kind;
    auto either = [&](int k) { return l.numeric_kind == k || r.numeric_kind == k; };
    // The kinds are tried in the order float, half, uint, int, so half * int is half, int + uint
    // is uint and bool + bool is int.
    if (either(numeric_Float)) kind = numeric_Float;
    else if (either(numeric_Half)) kind = numeric_Half;
    else if (either(numeric_Uint)) kind = numeric_Uint;
    else kind = numeric_Int;
    int components, dimensions;
    // A scalar takes on the other side's shape. Two vectors, or two matrices, shrink to the
    // smaller one, so float4 * float3 is float3. A vector with a matrix is refused.
    if (l.dimensions == 0) {
      components = r.components;
      dimensions = r.dimensions;
    } else if (r.dimensions == 0) {
      components = l.components;
      dimensions = l.dimensions;
    } else if (l.dimensions == r.dimensions) {
      components = std::min(l.components, r.components);
      dimensions = l.dimensions;
    } else {
      return false;
    }
    result.base_type = make_base_type(kind, components, dimensions);
    if (result.base_type == base_Unknown) return false;
  }
  // The result is constant only if both sides are.
  if ((left.flags & flag_Const) && (right.flags & flag_Const)) result.flags = flag_Const;
  return true;
}

bool Parser::parse_binary_rest(int priority, Expression*& expression)
{
  for (;;) {
    int op = binary_op_of_token(_lexer.get_token());
    // The strict comparison groups equal operators from the left: in a - b - c the right operand
    // is parsed at priority 8, the second '-' is not above 8, and so this loop wraps (a - b). In a
    // + b * c the 9 of '*' is above 8, so the inner call takes it and b * c becomes the right
    // operand.
    if (op >= 0 && binary_op_priority[op] > priority) {
      auto* b = make<BinaryExpression>(node_BinaryExpression);
      _lexer.next();
      b->binary_op = op;
      b->expression1 = expression;
      if (!parse_binary_expression(binary_op_priority[op], b->expression2)) return false;
      if (!nest(b, b->expression1, b->expression2)) return false;
      if (!type_binary(op, b->expression1->expression_type, b->expression2->expression_type, b->expression_type)) {
        _lexer.error("binary '%s' : no global operator found which takes types '%s' and '%s' (or there is no "
                     "acceptable conversion)",
                     binary_op_text[op], type_text(b->expression1->expression_type),
                     type_text(b->expression2->expression_type));
        return false;
      }
      expression = b;
      continue;
    }
    // The conditional is tried only at priority 0, once the operators before it have been
    // absorbed, so a + b ? c : d tests a + b.
    if (priority == 0 && _lexer.get_token() == '?') {
      auto* c = make<ConditionalExpression>(node_ConditionalExpression);
      _lexer.next();
      c->condition = expression;
      if (!parse_binary_expression(1, c->true_expression)) return false;
      if (!expect(':')) return false;
      if (!parse_binary_expression(1, c->false_expression)) return false;
      if (conversion_rank(_tree, c->true_expression->expression_type, c->false_expression->expression_type) ==
          kRankImpossible) {
        _lexer.error("':' no possible conversion from from '%s' to '%s'",
                     type_text(c->false_expression->expression_type), type_text(c->true_expression->expression_type));
        return false;
      }
      c->expression_type = c->true_expression->expression_type;
      if (!nest(c, c->condition, c->true_expression, c->false_expression)) return false;
      expression = c;
      continue;
    }
    return true;
  }
}

bool Parser::parse_terminal_expression(Expression*& expression)
{
  expression = nullptr;
  // Lowers _depth on every way out, error returns included. The increment comes before the limit
  // check, so a refused call is balanced as well.
  struct Guard {
    int& d;
    ~Guard() { --d; }
  } guard{++_depth};
  if (_depth > kMaxNestingDepth) {
    _lexer.error("expression nested too deeply");
    return false;
  }

  int op;
  // Saved before the operator is consumed, so the node keeps the operator's line even when its
  // operand starts on a later one.
  int op_line = _lexer.get_line();
  if (accept_unary_operator(true, op)) {
    auto* u = make<UnaryExpression>(node_UnaryExpression);
    u->line = op_line;
    u->unary_op = op;
    // The operand is a terminal with its postfix forms, so -a.x negates a.x, while -a * b negates
    // only a.
    if (!parse_terminal_expression(u->expression)) return false;
    if (!nest(u, u->expression)) return false;
    const Type& operand = u->expression->expression_type;
    if (op == unary_Not) {
      u->expression_type = Type{};
      u->expression_type.base_type = base_Bool;
    } else if (op == unary_BitNot) {
      // The range test relies on the bool, int and uint types being consecutive in the enum.
      if (!(operand.base_type >= base_Bool && operand.base_type <= base_Uint4)) {
        _lexer.error("unary '~' : no global operator found which takes type '%s' (or there is no acceptable "
                     "conversion)",
                     type_text(operand));
        return false;
      }
      u->expression_type = operand;
    } else {
      u->expression_type = operand;
    }
    expression = u;
    return true;
  }

  int t = _lexer.get_token();
  if (t == token_FloatLiteral || t == token_HalfLiteral || t == token_IntLiteral || t == token_True ||
      t == token_False) {
    auto* l = make<LiteralExpression>(node_LiteralExpression);
    if (t == token_FloatLiteral) {
      l->literal_type = base_Float;
      l->f = _lexer.get_float();
    } else if (t == token_HalfLiteral) {
      l->literal_type = base_Half;
      l->f = _lexer.get_float();
    } else if (t == token_IntLiteral) {
      l->literal_type = base_Int;
      l->i = _lexer.get_int();
    } else {
      l->literal_type = base_Bool;
      l->b = t == token_True;
    }
    l->expression_type.base_type = l->literal_type;
    // Constness starts at literals, and type_binary carries it upwards, so 1 + 2 is constant too.
    l->expression_type.flags = flag_Const;
    _lexer.next();
    expression = l;
    return true;
  }

  if (t == '(') {
    _lexer.next();
    int base_type;
    const char* type_name;
    uint32_t flags = 0;
    // A type after '(' begins either a cast, (float3)v, or a constructor inside parentheses,
    // (float3(1, 2, 3) * s). The type name is already consumed when the next token tells them
    // apart, so the second case cannot go back to parse_expression: it finishes the constructor
    // and then runs the postfix, binary and assignment steps itself.
    if (accept_type(false, base_type, type_name, &flags)) {
      if (accept('(')) {
        ConstructorExpression* c = nullptr;
        if (!parse_constructor_arguments(c, base_type, type_name)) return false;
        expression = c;
        if (!parse_postfix(expression)) return false;
        if (!parse_binary_rest(0, expression) || !parse_assignment_rest(expression)) return false;
        if (!expect(')')) return false;
        return parse_postfix(expression);
      }
      if (!expect(')')) return false;
      auto* c = make<CastingExpression>(node_CastingExpression);
      c->cast_type.base_type = base_type;
      c->cast_type.type_name = type_name;
      c->cast_type.flags = flags;
      c->expression_type = c->cast_type;
      if (!parse_expression(c->expression)) return false;
      if (!nest(c, c->expression)) return false;
      expression = c;
      return true;
    }
    // accept_type can also return false with an error already reported; without this test the rest
    // would be parsed as an ordinary parenthesized expression.
    if (_lexer.has_error()) return false;
    if (!parse_expression(expression) || !expect(')')) return false;
    return parse_postfix(expression);
  }

  {
    int base_type;
    const char* type_name;
    if (accept_type(false, base_type, type_name, nullptr)) {
      ConstructorExpression* c = nullptr;
      if (!expect('(') || !parse_constructor_arguments(c, base_type, type_name)) return false;
      expression = c;
      return parse_postfix(expression);
    }
  }

  auto* id = make<IdentifierExpression>(node_IdentifierExpression);
  if (!expect_identifier(id->name)) return false;
  bool is_global = false;
  // Variables are looked up before functions, so a variable hides a function of the same name. A
  // function name gets no type here; parse_postfix resolves the overload when it meets the '('.
  if (const Type* type = find_variable(id->name, is_global)) {
    id->expression_type = *type;
    id->is_global = is_global;
  } else if (find_function(id->name)) {
    id->is_global = true;
  } else {
    _lexer.error("undeclared identifier '%s'", id->name);
    return false;
  }
  expression = id;
  return parse_postfix(expression);
}

bool Parser::parse_postfix(Expression*& expression)
{
  // Each turn wraps what has been built so far, so a.b[1] becomes an index into a member access.
  // The first token that is no postfix form ends the loop successfully.
  for (;;) {
    int op;
    int t = _lexer.get_token();
    if (t == token_PlusPlus || t == token_MinusMinus) {
      auto* u = make<UnaryExpression>(node_UnaryExpression);
      accept_unary_operator(false, op);
      u->unary_op = op;
      u->expression = expression;
      u->expression_type = expression->expression_type;
      expression = u;
      if (!nest(u, u->expression)) return false;
      continue;
    }
    if (t == '.') {
      auto* m = make<MemberAccess>(node_MemberAccess);
      _lexer.next();
      if (!expect_identifier(m->field)) return false;
      m->object = expression;
      if (!nest(m, m->object)) return false;
      if (!get_member_type(expression->expression_type, m->field, m->expression_type)) {
        _lexer.error("Couldn't access '%s'", m->field);
        return false;
      }
      expression = m;
      continue;
    }
    if (t == '[') {
      auto* a = make<ArrayAccess>(node_ArrayAccess);
      _lexer.next();
      a->array = expression;
      if (!parse_expression(a->index) || !expect(']')) return false;
      if (!nest(a, a->array, a->index)) return false;
      // Indexing strips one level: an array gives its element type with the flags kept, a vector
      // its scalar, a matrix a vector. For float3x3 the offset from base_Float2x2 is 1, and
      // base_Float2 + 1 is float3.
      const Type& at = expression->expression_type;
      if (at.array) {
        a->expression_type = at;
        a->expression_type.array = false;
        a->expression_type.array_size = nullptr;
      } else {
        int element = base_Unknown;
        int b = at.base_type;
        if (b >= base_Float2 && b <= base_Float4) element = base_Float;
        else if (b >= base_Float2x2 && b <= base_Float4x4) element = base_Float2 + (b - base_Float2x2);
        else if (b >= base_Half2 && b <= base_Half4) element = base_Half;
        else if (b >= base_Half2x2 && b <= base_Half4x4) element = base_Half2 + (b - base_Half2x2);
        else if (b >= base_Bool2 && b <= base_Bool4) element = base_Bool;
        else if (b >= base_Int2 && b <= base_Int4) element = base_Int;
        else if (b >= base_Uint2 && b <= base_Uint4) element = base_Uint;
        if (element == base_Unknown) {
          _lexer.error("array, matrix, vector, or indexable object type expected in index expression");
          return false;
        }
        a->expression_type = Type{};
        a->expression_type.base_type = element;
      }
      expression = a;
      continue;
    }
    if (t == '(') {
      auto* call = make<FunctionCall>(node_FunctionCall);
      _lexer.next();
      int count = 0;
      // The arguments are parsed before the function is chosen, because overload matching needs
      // their types.
      if (!parse_expression_list(')', false, call->argument, count)) return false;
      call->argument_count = count;
      if (!nest_list(call, call->argument, expression)) return false;
      // Only a plain name can be called; this test is also what makes the static_cast below valid.
      if (expression->node_type != node_IdentifierExpression) {
        _lexer.error("Expected function identifier");
        return false;
      }
      Function* f = match_function_call(call, static_cast<IdentifierExpression*>(expression)->name);
      if (!f) return false;
      call->function = f;
      call->expression_type = f->return_type;
      expression = call;
      continue;
    }
    return true;
  }
}

// Links the expressions through next_expression and counts them. An empty list succeeds with first
// null and count 0. With allow_trailing_comma a comma may stand directly before the closing token.
bool Parser::parse_expression_list(int closing_token, bool allow_trailing_comma, Expression*& first, int& count)
{
  first = nullptr;
  count = 0;
  if (accept(closing_token)) return true;
  Expression** tail = &first;
  for (;;) {
    if (check_end_of_file(closing_token)) return false;
    if (count > 0) {
      if (!expect(',')) return false;
      if (allow_trailing_comma && accept(closing_token)) return true;
    }
    Expression* e = nullptr;
    if (!parse_expression(e)) return false;
    *tail = e;
    tail = &e->next_expression;
    ++count;
    if (accept(closing_token)) return true;
  }
}

bool Parser::get_member_type(const Type& object_type, const char* name, Type& type)
{
  type = Type{};
  if (object_type.base_type == base_UserDefined) {
    Struct* s = nullptr;
    // Struct and field names are compared by pointer, which works only while equal names share one
    // stored string.
    for (Struct* u : _user_types)
      if (u->name == object_type.type_name) s = u;
    if (!s) return false;
    for (StructField* f = s->field; f; f = f->next_field) {
      if (f->name == name) {
        type = f->type;
        return true;
      }
    }
    return false;
  }
  if (!is_numeric_type(object_type.base_type)) return false;
  const BaseTypeDesc& d = base_type_desc[object_type.base_type];
  int elements = 0;
  if (d.dimensions == 2) {
    const char* p = name;
    while (*p) {
      // Matrix elements have two spellings: _m01 counts from 0 and _12 from 1, and both mean row
      // 0, column 1. They can be chained, so _m00_m11 picks two elements. A 0 in the second
      // spelling becomes -1 and is refused by the range check.
      if (*p != '_') return false;
      ++p;
      int row, column;
      if (*p == 'm') {
        ++p;
        // p[1] is read only once p[0] is known to be a digit, so a name that breaks off early is
        // not read past its terminator.
        if (!(p[0] >= '0' && p[0] <= '9' && p[1] >= '0' && p[1] <= '9')) return false;
        row = p[0] - '0';
        column = p[1] - '0';
      } else {
        if (!(p[0] >= '0' && p[0] <= '9' && p[1] >= '0' && p[1] <= '9')) return false;
        row = p[0] - '1';
        column = p[1] - '1';
      }
      p += 2;
      if (row < 0 || column < 0 || row >= d.height || column >= d.components) return false;
      ++elements;
    }
    if (elements == 0) return false;
  } else {
    // Scalars take this branch too, so .xxx spreads a float into a float3.
    for (const char* p = name; *p; ++p) {
      if (!strchr("xyzwrgba", *p)) {
        _lexer.error("invalid swizzle '%s'", name);
        return false;
      }
      ++elements;
    }
    if (elements == 0) return false;
  }
  if (elements > 4) {
    _lexer.error("invalid swizzle '%s'", name);
    return false;
  }
  // One element gives a scalar and several give a vector of the same kind: .xyz on a half4 is
  // half3.
  type.base_type = make_base_type(d.numeric_kind, elements, elements == 1 ? 0 : 1);
  return type.base_type != base_Unknown;
}

namespace {

// How well one function fits a call. ranks holds count conversion ranks and is meaningful only
// when matches is true.
struct Candidate {
  bool matches = false;
  int count = 0;
  int ranks[32];
};

constexpr int kMaxCallArguments = 31;

void rank_candidate(const Tree* tree, const FunctionCall* call, const Function* f, Candidate& c)
{
  c.matches = false;
  c.count = 0;
  // Keeps the loop below from writing past the end of ranks, and turns away functions with fewer
  // parameters than the call has arguments.
  if (call->argument_count > kMaxCallArguments || f->num_arguments < call->argument_count) return;
  const Argument* a = f->argument;
  for (const Expression* e = call->argument; e; e = e->next_expression, a = a->next_argument) {
    if (!a) return;
    int r = conversion_rank(tree, e->expression_type, a->type);
    if (r == kRankImpossible) return;
    c.ranks[c.count++] = r;
  }
  // a is now the first parameter left without an argument. Only its default is tested, which
  // relies on the parameters after it having defaults too.
  if (a && !a->default_value) return;
  // With the worst conversion first, candidates are judged by their worst argument before anything
  // else, whatever its position: ranks 0 and 18 become {18, 0} and lose to {10, 2}.
  std::sort(c.ranks, c.ranks + c.count, [](int x, int y) { return x > y; });
  c.matches = true;
}

// 0 equal, 1 the candidate is better, 2 the best so far is better.
int compare_ranked(const Candidate& candidate, const Candidate& best)
{
  if (candidate.matches != best.matches) return candidate.matches ? 1 : 2;
  if (!candidate.matches) return 0;
  int n = std::min(candidate.count, best.count);
  for (int i = 0; i < n; ++i) {
    if (candidate.ranks[i] < best.ranks[i]) return 1;
    if (candidate.ranks[i] > best.ranks[i]) return 2;
  }
  return 0;
}

} // namespace

// Ranks both functions afresh and returns the codes of compare_ranked. Without a best, 1 means
// that the candidate matches and 0 that it does not.
int compare_functions(const Tree* tree, const FunctionCall* call, const Function* candidate, const Function* best)
{
  Candidate a, b;
  rank_candidate(tree, call, candidate, a);
  if (!best) return a.matches ? 1 : 0;
  rank_candidate(tree, call, best, b);
  return compare_ranked(a, b);
}

// Chooses the overload for a call whose arguments are already typed. User functions and intrinsics
// compete in one ranking, and null is returned only after an error has been reported.
Function* Parser::match_function_call(FunctionCall* call, const char* name)
{
  Function* best = nullptr;
  Candidate best_rank, rank;
  int equal = 0;
  bool any = false;
  auto consider = [&](Function* f) {
    any = true;
    rank_candidate(_tree, call, f, rank);
    // The first function seen becomes best even if it does not match, which is why
    // best_rank.matches is tested again after the loops.
    if (!best) {
      best = f;
      best_rank = rank;
      equal = 1;
      return;
    }
    int c = compare_ranked(rank, best_rank);
    // equal counts the functions tied with the current best and restarts at 1 when a better one
    // turns up, so ties among beaten candidates do not matter. For an int argument, f(float) and
    // f(half) both rank 10 and leave equal at 2, which is reported as ambiguous.
    if (c == 1) {
      best = f;
      best_rank = rank;
      equal = 1;
    } else if (c == 0) {
      ++equal;
    }
  };
  // User functions are matched by name pointer, intrinsics below by the text of the name.
  for (Function* f : _functions)
    if (f->name == name) consider(f);
  for (int i = 0; i < intrinsic_count(); ++i)
    if (str_equal(intrinsic(i)->name, name)) consider(intrinsic(i));
  if (!best || !best_rank.matches) {
    // any separates a known name whose overloads all failed from a name that no function has.
    if (any)
      _lexer.error("'%s' no overloaded function matched all of the arguments", name);
    else
      _lexer.error("undeclared identifier '%s'", name);
    return nullptr;
  }
  if (equal >= 2) {
    _lexer.error("'%s' %d overloads have similar conversions", name, equal);
    return nullptr;
  }
  return best;
}

} // namespace sl
