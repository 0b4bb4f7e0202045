/*
 * Nodes are plain structs without virtual functions, so code holding a base pointer learns the
 * concrete struct from node_type and casts to it. Tree::make carves each node out of the tree's
 * blocks, and the nodes refer to one another by raw pointers. From Root a walk follows the
 * statement chain through next_statement and descends into bodies and expressions, while fields,
 * arguments, passes and attributes have link members of their own. Because the tree holds the
 * memory, no pointer into it may be used once the tree is gone.
 */
#pragma once
// The syntax tree of one shader source: node kinds, the type record, the base-type table and the tree's node memory.
#include "shader-language/sl_Strings.h"

#include <cstdint>
#include <new>

namespace sl {

enum NodeType : int32_t {
  node_Root = 0,
  node_Declaration = 1,
  node_Struct = 2,
  node_StructField = 3,
  node_Buffer = 4,
  node_Function = 6,
  node_Argument = 7,
  node_ExpressionStatement = 8,
  node_ReturnStatement = 10,
  node_DiscardStatement = 11,
  node_BreakStatement = 12,
  node_ContinueStatement = 13,
  node_IfStatement = 14,
  node_ForStatement = 15,
  node_BlockStatement = 16,
  node_UnaryExpression = 17,
  node_BinaryExpression = 18,
  node_ConditionalExpression = 19,
  node_CastingExpression = 20,
  node_LiteralExpression = 21,
  node_IdentifierExpression = 22,
  node_ConstructorExpression = 23,
  node_MemberAccess = 24,
  node_ArrayAccess = 25,
  node_FunctionCall = 26,
  node_StateAssignment = 27,
  node_SamplerState = 28,
  node_Pass = 29,
  node_Technique = 30,
  node_Attribute = 31,
  node_Pipeline = 32,
  node_Stage = 33,
  node_BlendingPreset = 34,
  node_WriteMask = 35,
};

// Unnumbered entries continue from the one before, so base_Float4 is 5 and base_Float4x4 is 8,
// just below base_Half at 9. Widening a group means renumbering what follows it. base_Count is
// written out too, and has to stay one above the last entry.
enum BaseType : int32_t {
  base_Unknown = 0,
  base_Void = 1,
  base_Float = 2, base_Float2, base_Float3, base_Float4,
  base_Float2x2 = 6, base_Float3x3, base_Float4x4,
  base_Half = 9, base_Half2, base_Half3, base_Half4,
  base_Half2x2 = 13, base_Half3x3, base_Half4x4,
  base_Bool = 16, base_Bool2, base_Bool3, base_Bool4,
  base_Int = 20, base_Int2, base_Int3, base_Int4,
  base_Uint = 24, base_Uint2, base_Uint3, base_Uint4,
  base_Texture = 28,
  base_Sampler = 29,
  base_Sampler2D = 30,
  base_Sampler3D = 31,
  base_SamplerCube = 32,
  base_Sampler2DShadow = 33,
  base_Sampler2DMS = 34,
  base_UserDefined = 35,
  base_Count = 36,
};

enum NumericKind : int32_t {
  numeric_Float = 0,
  numeric_Half = 1,
  numeric_Bool = 2,
  numeric_Int = 3,
  numeric_Uint = 4,
  numeric_None = 6,
};

// Each value is a single bit, so several can be combined in Type::flags: a static const is 1 | 2 =
// 3.
enum TypeFlags : uint32_t {
  flag_Const = 1,
  flag_Static = 2,
  flag_Property = 4,
  flag_Linear = 0x10000,
  flag_Centroid = 0x20000,
  flag_NoInterpolation = 0x40000,
  flag_NoPerspective = 0x80000,
  flag_Sample = 0x100000,
};

enum UnaryOp : int32_t {
  unary_Negative = 0, unary_Positive, unary_Not, unary_PreIncrement, unary_PreDecrement,
  unary_PostIncrement, unary_PostDecrement, unary_BitNot,
};

// Assignments count as binary operators, so a walk looking for writes has to check for
// binary_Assign (15) to binary_DivAssign (19). binary_Count follows as 20 and moves when an entry
// is added before it.
enum BinaryOp : int32_t {
  binary_And = 0, binary_Or, binary_Add, binary_Sub, binary_Mul, binary_Div,
  binary_Less, binary_Greater, binary_LessEqual, binary_GreaterEqual, binary_Equal, binary_NotEqual,
  binary_BitAnd, binary_BitOr, binary_BitXor,
  binary_Assign, binary_AddAssign, binary_SubAssign, binary_MulAssign, binary_DivAssign,
  binary_Count,
};

struct BaseTypeDesc {
  const char* text;
  int32_t numeric_kind;
  int32_t components;
  int32_t dimensions;
  int32_t height;
};
// Sized by base_Count, so a new BaseType needs a row here as well; a row left out of the
// initializer would be zeroed, with a null text.
extern const BaseTypeDesc base_type_desc[base_Count];

struct Expression;

struct Type {
  int32_t base_type;
  const char* type_name;
  bool array;
  // The size is kept as an expression rather than a number, so a constant such as 2 * 4 has to be
  // evaluated before it can be used as a count.
  Expression* array_size;
  uint32_t flags;
};

// The text naming a type in messages: the base type's text, or the struct's name.
const char* type_text(const Type& type);
bool is_sampler_type(int32_t base_type);
bool is_numeric_type(int32_t base_type);

struct Attribute;

struct Node {
  int32_t node_type;
  const char* file_name;
  int32_t line;
};

struct Statement : Node {
  Statement* next_statement;
  Attribute* attributes;
  bool hidden;
};

struct Expression : Node {
  Type expression_type;
  // The link sits inside the node, so an expression can be in one list at a time; putting it into
  // a second would cut or redirect the first.
  Expression* next_expression;
  // Nesting of the node over its operands (0 for a leaf); the parser bounds it, so no walk over the tree
  // runs deep.
  int32_t depth;
};

struct BlendingPreset : Node {
  int32_t preset;
};

struct WriteMask : Node {
  int32_t mask;
};

struct Root : Node {
  Statement* statement;
  BlendingPreset* blending_preset;
  WriteMask* write_mask[4];
};

// Carries two links: next_statement from Statement and its own next_declaration. A walk has to
// follow the one that belongs to the list it is in.
struct Declaration : Statement {
  const char* name;
  Type type;
  const char* register_name;
  const char* semantic;
  const char* annotation;
  Declaration* next_declaration;
  Expression* assignment;
};

enum StructKind : int32_t {
  struct_Plain = 0, struct_VertexIn, struct_VertexOut, struct_FragmentIn, struct_FragmentOut,
};

// Derives from Node, not Statement, and therefore repeats attributes and hidden and is linked by
// next_field.
struct StructField : Node {
  const char* name;
  Type type;
  const char* semantic;
  Attribute* attributes;
  const char* sv_semantic;
  StructField* next_field;
  bool hidden;
};

struct Struct : Statement {
  const char* name;
  int32_t struct_kind;
  StructField* field;
};

struct Buffer : Statement {
  const char* name;
  const char* register_name;
  Declaration* field;
};

enum ArgumentModifier : int32_t {
  modifier_None = 0, modifier_In, modifier_Out, modifier_Inout, modifier_Uniform,
};

struct Argument : Node {
  const char* name;
  int32_t modifier;
  Type type;
  const char* semantic;
  const char* sv_semantic;
  Expression* default_value;
  Argument* next_argument;
};

struct Function : Statement {
  const char* name;
  Type return_type;
  const char* semantic;
  const char* sv_semantic;
  int32_t num_arguments;
  Argument* argument;
  Statement* statement;
};

struct ExpressionStatement : Statement {
  Expression* expression;
};

struct ReturnStatement : Statement {
  Expression* expression;
};

struct DiscardStatement : Statement {};
struct BreakStatement : Statement {};
struct ContinueStatement : Statement {};

struct IfStatement : Statement {
  Expression* condition;
  Statement* statement;
  Statement* else_statement;
};

struct ForStatement : Statement {
  Declaration* initialization;
  Expression* condition;
  Expression* increment;
  Statement* statement;
};

struct BlockStatement : Statement {
  Statement* statement;
};

struct UnaryExpression : Expression {
  int32_t unary_op;
  Expression* expression;
};

struct BinaryExpression : Expression {
  int32_t binary_op;
  Expression* expression1;
  Expression* expression2;
};

struct ConditionalExpression : Expression {
  Expression* condition;
  Expression* true_expression;
  Expression* false_expression;
};

// cast_type is separate from the inherited expression_type, and setting one does not set the
// other.
struct CastingExpression : Expression {
  Type cast_type;
  Expression* expression;
};

struct LiteralExpression : Expression {
  int32_t literal_type;
  // The members share storage, so only the one last written may be read; the bits of 1.0f read as
  // an int would give 1065353216.
  union {
    float f;
    int32_t i;
    bool b;
  };
};

struct IdentifierExpression : Expression {
  const char* name;
  bool is_global;
};

struct ConstructorExpression : Expression {
  Type type;
  Expression* argument;
};

// The member is held as text, not as a pointer to a StructField, so it still has to be resolved
// against the type of object.
struct MemberAccess : Expression {
  Expression* object;
  const char* field;
};

struct ArrayAccess : Expression {
  Expression* array;
  Expression* index;
};

struct FunctionCall : Expression {
  // Points at the function node itself, unlike IdentifierExpression, which holds just a name.
  Function* function;
  int32_t argument_count;
  Expression* argument;
};

struct StateAssignment : Node {
  const char* state_name;
  int32_t state_id;
  // The record has no separate tag for which member was written, so writer and reader must agree
  // on it for each state.
  union {
    int32_t i;
    float f;
  };
  StateAssignment* next_state_assignment;
};

struct SamplerState : Expression {
  int32_t num_state_assignments;
  StateAssignment* state_assignment;
};

struct Pass : Node {
  const char* name;
  // The count is stored beside the list and nothing here ties the two together; code that links or
  // unlinks an assignment must adjust it too.
  int32_t num_state_assignments;
  StateAssignment* state_assignment;
  Pass* next_pass;
};

struct Technique : Statement {
  const char* name;
  int32_t num_passes;
  Pass* pass;
};

enum AttributeKind : int32_t {
  attribute_Unroll = 0, attribute_Branch, attribute_Flatten, attribute_Named,
};

struct Attribute : Node {
  int32_t attribute_type;
  const char* name;
  Attribute* next_attribute;
};

struct Pipeline : Statement {
  const char* name;
  int32_t num_state_assignments;
  StateAssignment* state_assignment;
};

struct Stage : Statement {
  const char* name;
  Statement* statement;
};

// Copying is deleted because the tree holds its blocks by raw pointer, and a memberwise copy would
// leave two trees sharing the same nodes.
class Tree {
public:
  explicit Tree(const char* name);
  ~Tree();
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  const char* add_string(const char* text) { return _strings.add(text); }
  void* alloc(int size);
  Root* get_root() { return _root; }
  // The const reaches only the Root itself: nodes below it are still modifiable through its
  // pointers.
  const Root* get_root() const { return _root; }
  const char* name() const { return _name; }

  // A cleared node of the given kind at a source position; never moves, freed with the tree.
  template <class T>
  T* make(int32_t node_type, const char* file_name, int32_t line)
  {
    void* p = alloc(int(sizeof(T)));
    // Callers must be ready for a null node when alloc yields no memory.
    if (!p) return nullptr;
    // The parentheses matter: T() zeroes these plain structs, so links start null and counts at 0,
    // whereas new (p) T would leave them indeterminate. The tree records no node types and so
    // cannot run their destructors; nodes should not own anything that needs one.
    T* n = new (p) T();
    // The compiler does not check that the tag matches T; make<Struct> with node_Buffer would
    // later be cast to the wrong struct.
    n->node_type = node_type;
    // Only the pointer is stored, so the text must live as long as the node.
    n->file_name = file_name;
    n->line = line;
    return n;
  }

  Function* find_function(const char* name) const;
  Struct* find_global_struct(const char* name) const;
  Struct* find_struct_by_kind(int32_t kind) const;
  bool get_expression_value(const Expression* expression, int* value) const;

private:
  struct Block {
    Block* next;
    // With 8-byte pointers the alignment places storage at offset 16, making a Block 4112 bytes.
    alignas(16) unsigned char storage[4096];
  };
  bool evaluate(const Expression* expression, int* value, int depth) const;

  const char* _name;
  // Members are initialized in declaration order, so an initializer for _name cannot use _strings,
  // which does not exist yet at that point.
  StringTable _strings;
  Root* _root = nullptr;
  Block* _first_block = nullptr;
  Block* _current_block = nullptr;
  int _current_used = 0;
};

} // namespace sl
