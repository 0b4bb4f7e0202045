/*
 * Owns the memory of the syntax tree, finds global declarations by name or kind, and folds
 * constant integer expressions. Tree::alloc carves records from a chain of fixed-size blocks,
 * which the destructor frees whole without visiting the nodes. The searches and the folding walk
 * the same statement list under _root, in link order, so the first match wins.
 * get_expression_value is the way into evaluate, which calls itself for operands and for the
 * initialisers of named constants.
 */
#include "shader-language/sl_Tree.h"

#include "Core/mem_Allocator.h"

#include <climits>
#include <cstring>

namespace sl {

// Indexed by base type, so the rows must follow the order of the enum. A missing row would still
// compile and leave a zeroed entry at the end.
const BaseTypeDesc base_type_desc[base_Count] = {
  {"unknown type", 6, 0, 0, 0},
  {"void", 6, 0, 0, 0},
  {"float", 0, 1, 0, 1}, {"float2", 0, 2, 1, 1}, {"float3", 0, 3, 1, 1}, {"float4", 0, 4, 1, 1},
  {"float2x2", 0, 2, 2, 2}, {"float3x3", 0, 3, 2, 3}, {"float4x4", 0, 4, 2, 4},
  {"half", 1, 1, 0, 1}, {"half2", 1, 2, 1, 1}, {"half3", 1, 3, 1, 1}, {"half4", 1, 4, 1, 1},
  {"half2x2", 1, 2, 2, 2}, {"half3x3", 1, 3, 2, 3}, {"half4x4", 1, 4, 2, 4},
  {"bool", 2, 1, 0, 1}, {"bool2", 2, 2, 1, 1}, {"bool3", 2, 3, 1, 1}, {"bool4", 2, 4, 1, 1},
  {"int", 3, 1, 0, 1}, {"int2", 3, 2, 1, 1}, {"int3", 3, 3, 1, 1}, {"int4", 3, 4, 1, 1},
  {"uint", 4, 1, 0, 1}, {"uint2", 4, 2, 1, 1}, {"uint3", 4, 3, 1, 1}, {"uint4", 4, 4, 1, 1},
  {"texture", 6, 1, 0, 0},
  {"sampler", 6, 1, 0, 0},
  {"sampler2D", 6, 1, 0, 0},
  {"sampler3D", 6, 1, 0, 0},
  {"samplerCUBE", 6, 1, 0, 0},
  {"sampler2DShadow", 6, 1, 0, 0},
  {"sampler2DMS", 6, 1, 0, 0},
  {"user defined", 6, 1, 0, 0},
};

const char* type_text(const Type& type)
{
  // Tested before the table is read, because the table's row has only the general words "user
  // defined" and not the type's own name.
  if (type.base_type == base_UserDefined) return type.type_name ? type.type_name : "";
  if (type.base_type < 0 || type.base_type >= base_Count) return "unknown type";
  return base_type_desc[type.base_type].text;
}

// This test and the next rely on the enum keeping each group contiguous; a base type inserted
// inside a range joins it with no change here.
bool is_sampler_type(int32_t base_type) { return base_type >= base_Sampler && base_type <= base_Sampler2DMS; }
bool is_numeric_type(int32_t base_type) { return base_type >= base_Float && base_type <= base_Uint4; }

Tree::Tree(const char* name) : _name(name)
{
  _first_block = static_cast<Block*>(mem::tmp_mem().alloc(sizeof(Block)));
  _first_block->next = nullptr;
  // alloc works from the current block and its used count, so both are set before the root is
  // made.
  _current_block = _first_block;
  _current_used = 0;
  _root = make<Root>(node_Root, nullptr, 1);
}

Tree::~Tree()
{
  Block* b = _first_block;
  while (b) {
    Block* next = b->next;
    mem::tmp_mem().free(b);
    b = next;
  }
}

void* Tree::alloc(int size)
{
  // Node records hold pointers; keep every node on an 8-byte boundary.
  size = (size + 7) & ~7;
  // A request larger than one block can't be met, since blocks have a fixed size. Sizes are
  // already rounded here: 20 has become 24.
  if (size <= 0 || size > int(sizeof(Block::storage)) || !_current_block) return nullptr;
  // The rest of the full block is given up. The new one is linked at the tail, so _first_block
  // still heads the whole chain for the destructor.
  if (_current_used + size > int(sizeof(Block::storage))) {
    auto* b = static_cast<Block*>(mem::tmp_mem().alloc(sizeof(Block)));
    if (!b) return nullptr;
    b->next = nullptr;
    _current_block->next = b;
    _current_block = b;
    _current_used = size;
    return b->storage;
  }
  void* p = _current_block->storage + _current_used;
  _current_used += size;
  return p;
}

Function* Tree::find_function(const char* name) const
{
  for (Statement* s = _root->statement; s; s = s->next_statement)
    if (s->node_type == node_Function && str_equal(static_cast<Function*>(s)->name, name)) return static_cast<Function*>(s);
  return nullptr;
}

// Compares by text, so the name need not be interned. A null name matches a struct whose name is
// null, because str_equal takes two nulls as equal.
Struct* Tree::find_global_struct(const char* name) const
{
  for (Statement* s = _root->statement; s; s = s->next_statement)
    if (s->node_type == node_Struct && str_equal(static_cast<Struct*>(s)->name, name)) return static_cast<Struct*>(s);
  return nullptr;
}

Struct* Tree::find_struct_by_kind(int32_t kind) const
{
  for (Statement* s = _root->statement; s; s = s->next_statement)
    if (s->node_type == node_Struct && static_cast<Struct*>(s)->struct_kind == kind) return static_cast<Struct*>(s);
  return nullptr;
}

bool Tree::get_expression_value(const Expression* expression, int* value) const
{
  int v = 0;
  // Evaluated into a local, so the caller's value is untouched on failure.
  if (!evaluate(expression, &v, 0)) return false;
  *value = v;
  return true;
}

namespace {
// Wrapping 32-bit arithmetic: overflow in a source constant must not be undefined behaviour here.
int wrap(int64_t v) { return int(uint32_t(uint64_t(v))); }
} // namespace

bool Tree::evaluate(const Expression* e, int* value, int depth) const
{
  // Constants naming constants could chain without end; a bounded depth keeps the walk finite.
  if (!e || depth > 64) return false;
  const Type& t = e->expression_type;
  // Checked again at each level: one operand that is not a constant, non-array int makes the whole
  // expression fail.
  if (!(t.flags & flag_Const) || t.base_type != base_Int || t.array) return false;
  switch (e->node_type) {
  case node_UnaryExpression: {
    auto* u = static_cast<const UnaryExpression*>(e);
    int a;
    if (!evaluate(u->expression, &a, depth + 1)) return false;
    switch (u->unary_op) {
    // Negated in 64 bits: -2147483648 becomes 2147483648, which wraps back to -2147483648.
    case unary_Negative: *value = wrap(-int64_t(a)); return true;
    case unary_Positive: *value = a; return true;
    case unary_Not: *value = a == 0 ? 1 : 0; return true;
    case unary_BitNot: *value = ~a; return true;
    default: return false;
    }
  }
  case node_BinaryExpression: {
    auto* b = static_cast<const BinaryExpression*>(e);
    int x, y;
    // Relies on the enum order: operators after binary_BitXor are refused before their operands
    // are evaluated.
    if (b->binary_op > binary_BitXor) return false;
    // Both operands must fold, even for And and Or: 0 && (1 / 0) fails instead of giving 0.
    if (!evaluate(b->expression1, &x, depth + 1) || !evaluate(b->expression2, &y, depth + 1)) return false;
    switch (b->binary_op) {
    case binary_And: *value = (x && y) ? 1 : 0; return true;
    case binary_Or: *value = (x || y) ? 1 : 0; return true;
    case binary_Add: *value = wrap(int64_t(x) + y); return true;
    case binary_Sub: *value = wrap(int64_t(x) - y); return true;
    // 65536 * 65536 is 4294967296 in 64 bits and wraps to 0.
    case binary_Mul: *value = wrap(int64_t(x) * y); return true;
    case binary_Div:
      // Division by zero makes the folding fail. The 64-bit division also covers -2147483648 / -1,
      // which wraps to -2147483648.
      if (y == 0) return false;
      *value = wrap(int64_t(x) / y);
      return true;
    case binary_Less: *value = x < y; return true;
    case binary_Greater: *value = x > y; return true;
    case binary_LessEqual: *value = x <= y; return true;
    case binary_GreaterEqual: *value = x >= y; return true;
    case binary_Equal: *value = x == y; return true;
    case binary_NotEqual: *value = x != y; return true;
    case binary_BitAnd: *value = x & y; return true;
    case binary_BitOr: *value = x | y; return true;
    case binary_BitXor: *value = x ^ y; return true;
    default: return false;
    }
  }
  case node_LiteralExpression: *value = static_cast<const LiteralExpression*>(e)->i; return true;
  case node_IdentifierExpression: {
    // A constant is worth its initialiser: with A = 2 and B = A * 3, B folds to 6. The first
    // global or buffer field of that name decides, and the search fails there if it is not const
    // or has no initialiser.
    const char* name = static_cast<const IdentifierExpression*>(e)->name;
    for (Statement* s = _root->statement; s; s = s->next_statement) {
      if (s->node_type == node_Declaration) {
        // One statement can declare several names, chained through next_declaration.
        for (auto* d = static_cast<Declaration*>(s); d; d = d->next_declaration)
          if (str_equal(d->name, name)) return (d->type.flags & flag_Const) && evaluate(d->assignment, value, depth + 1);
      } else if (s->node_type == node_Buffer) {
        // Buffer fields are cast without a look at node_type, so the field list must hold
        // declarations.
        for (Statement* f = static_cast<Buffer*>(s)->field; f; f = f->next_statement)
          for (auto* d = static_cast<Declaration*>(f); d; d = d->next_declaration)
            if (str_equal(d->name, name)) return (d->type.flags & flag_Const) && evaluate(d->assignment, value, depth + 1);
      }
    }
    return false;
  }
  default: return false;
  }
}

} // namespace sl
