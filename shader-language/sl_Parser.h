/*
 * Recursive descent over the lexer's current token: the parse methods consume tokens, build nodes
 * in the tree and pass them back through reference parameters. Names are resolved on the way
 * against the structs, variables and functions read so far, so a struct has to be defined before
 * it is used as a type. Types are checked in the same pass, with conversion_rank deciding whether
 * a value fits.
 */
#pragma once
// Reads one shader source into a syntax tree in a single pass with one token of lookahead.
#include "Core/core_Array.h"
#include "shader-language/sl_Lexer.h"
#include "shader-language/sl_Tree.h"

namespace sl {

struct StateDesc;

// Rank of the implicit conversion between two types; smaller is better.
constexpr int kRankImpossible = -1;
// Test for kRankImpossible before comparing ranks, since -1 would otherwise look like the best
// one.
int conversion_rank(const Tree* tree, const Type& source, const Type& destination);

// Overload ranking of two functions for a call: 0 equal, 1 the candidate is better, 2 the best so far is.
int compare_functions(const Tree* tree, const FunctionCall* call, const Function* candidate, const Function* best);

class Parser {
public:
  Parser(const char* file_name, const char* text, int length);
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  bool parse(Tree* tree);

  // Declarations and statements.
  bool parse_top_level(Statement*& statement);
  bool parse_statement(Statement*& statement, const Type& return_type);
  bool parse_declaration(Declaration*& declaration);
  bool accept_type(bool allow_void, int& base_type, const char*& type_name, uint32_t* flags);
  void declare_variable(const char* name, const Type& type);
  void begin_scope();
  void end_scope();
  const Type* find_variable(const char* name, bool& is_global) const;
  bool find_function(const char* name) const;

  // Expressions.
  bool parse_expression(Expression*& expression);
  bool parse_binary_expression(int priority, Expression*& expression);
  bool parse_terminal_expression(Expression*& expression);
  bool accept_unary_operator(bool prefix, int& op);
  bool get_member_type(const Type& object_type, const char* name, Type& type);
  bool parse_expression_list(int closing_token, bool allow_trailing_comma, Expression*& first, int& count);
  Function* match_function_call(FunctionCall* call, const char* name);

  // Effect blocks.
  bool parse_technique(Technique*& technique);
  bool parse_pass(Pass*& pass);
  bool parse_pipeline(Pipeline*& pipeline);
  bool parse_stage(Stage*& stage);
  bool parse_sampler_state(SamplerState*& sampler_state);
  bool parse_state_assignment(StateAssignment*& assignment, bool sampler, bool pipeline);
  bool parse_state_value(const StateDesc& state, StateAssignment* assignment);
  bool parse_write_mask(int index);

  // Smaller pieces of declarations.
  bool parse_field(StructField*& field);
  bool parse_attributes(Attribute*& list);
  bool parse_arguments(Argument*& first, int& count);
  bool parse_initializer(Declaration* declaration);
  bool parse_block(Statement*& first, const Type& return_type);
  bool parse_constructor_arguments(ConstructorExpression*& out, int base_type, const char* type_name);
  bool accept(int token);
  bool expect(int token);
  bool expect_identifier(const char*& name);
  Struct* find_struct(const char* name) const;

private:
  // An entry with a null name is no variable but the mark where a scope begins.
  struct Variable {
    const char* name;
    Type type;
  };

  // Stamps the node with the file and line of the current token, so call it before moving past the
  // token the node should point at. Needs _tree, which parse() sets.
  template <class T> T* make(int32_t node_type) { return _tree->make<T>(node_type, file_name(), _lexer.get_line()); }
  const char* file_name();
  bool check_end_of_file(int closing_token);
  bool parse_binary_rest(int priority, Expression*& expression);
  bool parse_assignment_rest(Expression*& expression);
  bool parse_postfix(Expression*& expression);
  bool parse_branch(Statement*& first, const Type& return_type);
  bool parse_array_part(Type& type);
  bool type_binary(int op, const Type& left, const Type& right, Type& result);
  bool parse_struct_body(const char* name, int kind, Statement*& statement, Attribute* attributes);
  bool parse_buffer(Statement*& statement, Attribute* attributes);
  bool parse_function_rest(const char* name, const Type& return_type, Statement*& statement);
  // Records the node's nesting over its children; false, with a message, when it gets too deep.
  bool nest(Expression* node, const Expression* a, const Expression* b = nullptr, const Expression* c = nullptr);
  bool nest_list(Expression* node, const Expression* first, const Expression* other = nullptr);

  Lexer _lexer;
  // Points at struct nodes that were made in the tree.
  Array<Struct*> _user_types;
  // One stack for the whole parse: the globals, then a mark and the locals of each open scope.
  Array<Variable> _variables;
  Array<Function*> _functions;
  // Entries below this index are globals. It grows only while no scope is open.
  int _num_globals = 0;
  Tree* _tree = nullptr;
  const char* _interned_file_raw = nullptr;
  // The tree's copy of the current file name, shared by nodes until the lexer reports another
  // name.
  const char* _interned_file = nullptr;
  // How many parse_statement calls are active inside one another.
  int _depth = 0;
  int _assignment_depth = 0;
};

} // namespace sl
