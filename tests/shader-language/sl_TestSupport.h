/*
 * Collector gathers messages while it lives, parse() wraps one around a single parser run, and
 * error_of() and nth_statement() pick out what a test wants to compare.
 */
#pragma once
// Shared by the translator tests: a message collector and a one-call parse.
#include "shader-language/sl_Messages.h"
#include "shader-language/sl_Parser.h"

#include <memory>
#include <string>
#include <vector>

namespace sltest {

// The destructor sets the message buffer to null and does not restore an earlier one, so two
// collectors must not overlap.
class Collector : public sl::MessageCollector {
public:
  Collector() { sl::set_message_buffer(this); }
  ~Collector() override { sl::set_message_buffer(nullptr); }
  void add_error(const char* text) override { messages.emplace_back(text); }
  std::string all() const
  {
    std::string s;
    for (auto& m : messages) s += m;
    return s;
  }
  std::vector<std::string> messages;
};

// Owns the tree, so node pointers taken from it are valid only as long as this object lives.
struct Parsed {
  std::unique_ptr<sl::Tree> tree;
  bool ok = false;
  std::vector<std::string> messages;
  sl::Root* root() const { return tree->get_root(); }
  std::string message() const { return messages.empty() ? std::string() : messages[0]; }
};

inline Parsed parse(const std::string& text, const char* file = "test.sl")
{
  Collector collector;
  Parsed p;
  p.tree = std::make_unique<sl::Tree>(file);
  sl::Parser parser(file, text.data(), int(text.size()));
  p.ok = parser.parse(p.tree.get());
  p.messages = collector.messages;
  return p;
}

// The message a failing source gives, without the "file(line) : " head and the line end.
inline std::string error_of(const std::string& text)
{
  Parsed p = parse(text);
  // Placeholders keep a success and a failure without any message apart.
  if (p.ok || p.messages.empty()) return p.ok ? "<parsed>" : "<silent>";
  std::string m = p.messages[0];
  size_t colon = m.find(") : ");
  // Skips the four characters of ") : ", so "test.sl(3) : text" becomes "text".
  if (colon != std::string::npos) m = m.substr(colon + 4);
  while (!m.empty() && m.back() == '\n') m.pop_back();
  return m;
}

// Counts from 0 and gives null past the end. The cast is unchecked, so T must match the node.
template <class T>
T* nth_statement(const Parsed& p, int n)
{
  sl::Statement* s = p.root()->statement;
  for (int i = 0; i < n && s; ++i) s = s->next_statement;
  return static_cast<T*>(s);
}

} // namespace sltest
