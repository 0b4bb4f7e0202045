/*
 * Parses the effect blocks of the shader language (techniques, passes, pipelines, sampler states
 * and stages) into linked tree nodes, and reads color write masks. parse_technique calls
 * parse_pass for its passes; passes, pipelines and sampler states hand their entries to
 * parse_state_assignment, whose two flags choose the table of known state names, and
 * parse_state_value then reads the value in the form that table entry asks for. The block parsers
 * store the new node in the caller's pointer before reading the body, so a false return can leave
 * a partly filled node there.
 */
#include "shader-language/sl_Parser.h"

#include "Core/dbg_Assert.h"
#include "shader-language/sl_States.h"

#include <cstring>

namespace sl {

bool Parser::parse_technique(Technique*& technique)
{
  // A different token gives false with nothing consumed, so a caller can still try another rule; a
  // false after this point means the technique itself was malformed.
  if (!accept(token_Technique)) return false;
  const char* name;
  if (!expect_identifier(name) || !expect('{')) return false;
  auto* t = make<Technique>(node_Technique);
  t->name = name;
  technique = t;
  if (accept('}')) return true;
  // tail holds the address of the link to fill next: first t->pass, then next_pass of the newest
  // pass. Appending keeps source order and needs no special case for the first element.
  Pass** tail = &t->pass;
  for (;;) {
    if (check_end_of_file('}')) return false;
    Pass* pass = nullptr;
    if (!parse_pass(pass)) return false;
    TASSERT(pass);
    *tail = pass;
    tail = &pass->next_pass;
    ++t->num_passes;
    if (accept('}')) return true;
  }
}

bool Parser::parse_pass(Pass*& pass)
{
  if (!accept(token_Pass)) return false;
  const char* name = nullptr;
  // The name is optional, and "pass {" leaves it null. It is added to the tree before next() moves
  // on to another token.
  if (_lexer.get_token() == token_Identifier) {
    name = _tree->add_string(_lexer.get_identifier());
    _lexer.next();
  }
  if (!expect('{')) return false;
  auto* p = make<Pass>(node_Pass);
  p->name = name;
  pass = p;
  StateAssignment** tail = &p->state_assignment;
  while (!accept('}')) {
    if (check_end_of_file('}')) return false;
    StateAssignment* state_assignment = nullptr;
    if (!parse_state_assignment(state_assignment, false, false)) return false;
    TASSERT(state_assignment);
    *tail = state_assignment;
    tail = &state_assignment->next_state_assignment;
    ++p->num_state_assignments;
  }
  return true;
}

bool Parser::parse_pipeline(Pipeline*& pipeline)
{
  // pipeline is matched as identifier text, case-sensitively, and not as a token type of its own,
  // so the token type has to be tested before the text.
  if (_lexer.get_token() != token_Identifier || strcmp(_lexer.get_identifier(), "pipeline") != 0) return false;
  _lexer.next();
  const char* name = nullptr;
  if (_lexer.get_token() == token_Identifier) {
    name = _tree->add_string(_lexer.get_identifier());
    _lexer.next();
  }
  if (!expect('{')) return false;
  auto* p = make<Pipeline>(node_Pipeline);
  p->name = name;
  pipeline = p;
  StateAssignment** tail = &p->state_assignment;
  while (!accept('}')) {
    if (check_end_of_file('}')) return false;
    StateAssignment* stateAssignment = nullptr;
    if (!parse_state_assignment(stateAssignment, false, true)) return false;
    TASSERT(stateAssignment);
    *tail = stateAssignment;
    tail = &stateAssignment->next_state_assignment;
    ++p->num_state_assignments;
  }
  return true;
}

bool Parser::parse_sampler_state(SamplerState*& sampler_state)
{
  if (!expect(token_SamplerState) || !expect('{')) return false;
  auto* s = make<SamplerState>(node_SamplerState);
  sampler_state = s;
  if (accept('}')) return true;
  StateAssignment** tail = &s->state_assignment;
  for (;;) {
    if (check_end_of_file('}')) return false;
    StateAssignment* state_assignment = nullptr;
    if (!parse_state_assignment(state_assignment, true, false)) return false;
    TASSERT(state_assignment);
    *tail = state_assignment;
    tail = &state_assignment->next_state_assignment;
    ++s->num_state_assignments;
    if (accept('}')) return true;
  }
}

bool Parser::parse_state_assignment(StateAssignment*& assignment, bool sampler, bool pipeline)
{
  // The block parsers link this node into their list only after a true return, so a node given up
  // on an error does not end up in the block.
  auto* a = make<StateAssignment>(node_StateAssignment);
  assignment = a;
  if (_lexer.get_token() != token_Identifier) {
    char near[256];
    _lexer.get_token_name(near);
    _lexer.error("syntax error: expected identifier near '%s'", near);
    return false;
  }
  // sampler wins over pipeline, and with both false the pass table applies. The table and its
  // count must be picked by the same test, or the search would run past the end of the shorter
  // table.
  const StateDesc* table = sampler ? sampler_states : pipeline ? pipeline_states : pass_states;
  int count = sampler ? sampler_state_count : pipeline ? pipeline_state_count : pass_state_count;
  const StateDesc* state = nullptr;
  for (int i = 0; i < count && !state; ++i)
    if (str_equal_nocase(table[i].name, _lexer.get_identifier())) state = &table[i];
  if (!state) {
    _lexer.error("syntax error: unexpected identifier '%s'", _lexer.get_identifier());
    return false;
  }
  _lexer.next();
  // The name comes from the table, so the node holds the table's spelling whatever letter case the
  // source used.
  a->state_name = state->name;
  a->state_id = state->id;
  if (!expect('=') || !parse_state_value(*state, a)) return false;
  return expect(';');
}

bool Parser::parse_state_value(const StateDesc& state, StateAssignment* a)
{
  char near[256];
  // These four tables are recognized by address and stand for a kind of value. Other tables list
  // the allowed names, and a null table means a compile statement; both of those need an
  // identifier first.
  bool marker = state.values == state_values_integer || state.values == state_values_float ||
                state.values == state_values_bool || state.values == state_values_color_mask;
  if (!marker && _lexer.get_token() != token_Identifier) {
    a->i = 0;
    _lexer.get_token_name(near);
    _lexer.error("syntax error: expected identifier near '%s'", near);
    return false;
  }
  // The tokens of a compile statement are passed over and i is set to 0. The ';' itself is left
  // for the expect in parse_state_assignment, and the end-of-stream test stops an unterminated
  // statement from looping forever.
  if (!state.values) {
    if (strcmp(_lexer.get_identifier(), "compile") != 0) {
      a->i = 0;
      _lexer.error("syntax error: unexpected identifier '%s' expected compile statement", _lexer.get_identifier());
      return false;
    }
    while (_lexer.get_token() != ';' && _lexer.get_token() != token_EndOfStream) _lexer.next();
    a->i = 0;
    return true;
  }
  if (state.values == state_values_integer) {
    if (_lexer.get_token() != token_IntLiteral) {
      a->i = 0;
      _lexer.get_token_name(near);
      _lexer.error("Syntax error: expected integer near '%s'", near);
      return false;
    }
    a->i = _lexer.get_int();
    _lexer.next();
    return true;
  }
  if (state.values == state_values_float) {
    // Integer literals are not converted: 1 is refused where 1.0 is accepted.
    if (_lexer.get_token() != token_FloatLiteral) {
      a->i = 0;
      _lexer.get_token_name(near);
      _lexer.error("Syntax error: expected float near '%s'", near);
      return false;
    }
    a->f = _lexer.get_float();
    _lexer.next();
    return true;
  }
  if (state.values == state_values_bool) {
    // The token's name is looked up instead of get_identifier because true and false have token
    // types of their own. Integers work too, with 5 stored as 1.
    _lexer.get_token_name(near);
    if (const StateValue* v = find_state_value(state_values_bool, near)) {
      a->i = v->value;
    } else if (_lexer.get_token() == token_IntLiteral) {
      a->i = _lexer.get_int() != 0 ? 1 : 0;
    } else {
      a->i = 0;
      _lexer.error("Syntax error: expected bool near '%s'", near);
      return false;
    }
    _lexer.next();
    return true;
  }
  if (state.values == state_values_color_mask) {
    a->i = 0;
    // Terms joined by '|' are OR-ed together, so 1 | 2 | 8 stores 11. A '|' with no valid term
    // after it resets the value to 0 and fails.
    for (;;) {
      if (_lexer.get_token() == token_IntLiteral) {
        a->i |= _lexer.get_int();
      } else if (_lexer.get_token() == token_Identifier) {
        if (const StateValue* v = find_state_value(state_values_color_mask, _lexer.get_identifier())) a->i |= v->value;
      } else {
        a->i = 0;
        _lexer.get_token_name(near);
        _lexer.error("Syntax error: expected color mask near '%s'", near);
        return false;
      }
      _lexer.next();
      if (!accept('|')) return true;
    }
  }
  const StateValue* v = find_state_value(state.values, _lexer.get_identifier());
  if (!v) {
    a->i = 0;
    _lexer.error("Syntax error: unexpected value '%s' for state '%s'", _lexer.get_identifier(), state.name);
    return false;
  }
  a->i = v->value;
  _lexer.next();
  return true;
}

bool Parser::parse_write_mask(int index)
{
  if (!accept('=')) return false;
  if (_lexer.get_token() != token_Identifier) return false;
  auto* w = make<WriteMask>(node_WriteMask);
  // With an index outside 0 to 3 the mask is still parsed and checked, but not recorded in the
  // root node.
  if (index >= 0 && index < 4) _tree->get_root()->write_mask[index] = w;
  const char* id = _lexer.get_identifier();
  // The two words are tested first because the letter loop would take the 'a' of "all" and then
  // reject its 'l'.
  if (str_equal_nocase(id, "none")) {
    w->mask = 0;
  } else if (str_equal_nocase(id, "all")) {
    w->mask = 15;
  } else {
    // Each letter sets one bit, in upper or lower case, so "rga" gives 1 + 2 + 8 = 11; order and
    // repetition make no difference.
    for (const char* p = id; *p; ++p) {
      char c = *p >= 'A' && *p <= 'Z' ? char(*p + 32) : *p;
      if (c == 'r') w->mask |= 1;
      else if (c == 'g') w->mask |= 2;
      else if (c == 'b') w->mask |= 4;
      else if (c == 'a') w->mask |= 8;
      else {
        _lexer.error("syntax error: unsupported color-mask component \"%c\"", *p);
        return false;
      }
    }
  }
  _lexer.next();
  return true;
}

bool Parser::parse_stage(Stage*& stage)
{
  if (_lexer.get_token() != token_Identifier || strcmp(_lexer.get_identifier(), "stage") != 0) return false;
  _lexer.next();
  const char* name;
  if (!expect_identifier(name) || !expect('{')) return false;
  auto* s = make<Stage>(node_Stage);
  s->name = name;
  stage = s;
  begin_scope();
  Type void_type{};
  void_type.base_type = base_Void;
  Statement** tail = &s->statement;
  while (!accept('}')) {
    if (check_end_of_file('}')) return false;
    Statement* statement = nullptr;
    if (!parse_statement(statement, void_type)) return false;
    // parse_statement can succeed without producing a node, or return several already linked
    // together. tail therefore walks to the end of what was added; stopping at the first node's
    // link would lose the rest on the next append.
    if (statement) {
      *tail = statement;
      while (*tail) tail = &(*tail)->next_statement;
    }
  }
  end_scope();
  return true;
}

} // namespace sl
