/*
 * Declares a printer that walks a syntax tree and writes shader text through a CodeWriter, and a
 * derived printer for a second dialect. Callers enter through generate, which is not virtual; the
 * dialects differ in the protected virtual hooks, each of which the derived class overrides. The
 * helpers that are not virtual are shared, so a change in one reaches both outputs. The tree,
 * stage and entry name are members, so hooks can read them without extra parameters.
 */
#pragma once
// Prints a syntax tree as shader-model-4 style HLSL; the Cg printer is the same walk with a few forms replaced.
#include "shader-language/sl_CodeWriter.h"
#include "shader-language/sl_Tree.h"

namespace sl {

// Each value is a bit of its own, so both fit in one int: 2 | 4 = 6.
enum GeneratorOptions : int {
  option_WriteLines = 2,
  option_WriteFileNames = 4,
};

class GeneratorHLSL {
public:
  explicit GeneratorHLSL(Text* output);
  virtual ~GeneratorHLSL() = default;
  GeneratorHLSL(const GeneratorHLSL&) = delete;
  GeneratorHLSL& operator=(const GeneratorHLSL&) = delete;

  bool generate(Tree* tree, int stage, const char* entry_name, int options);

protected:
  // Where a semantic sits, which selects its column of the renaming table.
  enum SemanticPlace {
    // The values run from 0 to 4 without gaps because they pick a table column; a new place in the
    // middle would shift those after it.
    place_Result = 0,
    place_OutArgument,
    place_Argument,
    place_OutArgumentField,
    place_ArgumentField,
  };

  virtual const char* rename_semantic(SemanticPlace place, const char* semantic) const;
  // Fields of an input struct of the fragment entry; false stops generation.
  virtual bool prepare_input_field(StructField* field);
  virtual void output_struct(int indent, Struct* s);
  virtual void output_buffer(int indent, Buffer* b);
  virtual void output_sampler_declaration(Declaration* d);
  virtual void output_identifier(IdentifierExpression* e);
  virtual void output_texture_lookup(FunctionCall* call);
  virtual void output_member_access(MemberAccess* e);

  void output_statements(int indent, Statement* statement);
  void output_expression(Expression* expression);
  void output_arguments(Argument* argument);
  void output_declaration(Declaration* declaration);
  void output_declarator(Declaration* declaration);
  void output_modifiers(uint32_t flags);
  void output_type_name(const Type& type);
  void output_array_part(const Type& type);
  void output_initializer(Declaration* declaration);
  void output_expression_list(Expression* first);
  bool set_struct_semantics(const char* struct_name, SemanticPlace place, bool reorder);
  static int sampler_register(const char* register_name);

  CodeWriter _writer;
  // The destructor is defaulted, so the generator does not delete this text.
  Text* _output;
  Tree* _tree = nullptr;
  const char* _entry_name = nullptr;
  int _stage = 0;
  int _unnamed_buffers = 0;
};

class GeneratorCG : public GeneratorHLSL {
public:
  explicit GeneratorCG(Text* output) : GeneratorHLSL(output) {}

protected:
  const char* rename_semantic(SemanticPlace place, const char* semantic) const override;
  bool prepare_input_field(StructField* field) override;
  void output_struct(int indent, Struct* s) override;
  void output_buffer(int indent, Buffer* b) override;
  void output_sampler_declaration(Declaration* d) override;
  void output_identifier(IdentifierExpression* e) override;
  void output_texture_lookup(FunctionCall* call) override;
  void output_member_access(MemberAccess* e) override;
};

} // namespace sl
