/*
 * Renders a parsed tree as plain text, so that a test can check a whole parse with one string
 * comparison. parse_dump fills a local tree, dump starts at its root with an empty path, and
 * dump_node walks depth-first, appending to one shared output string.
 */
#pragma once
// A canonical text of a data tree for comparisons: one line per node (its path) and one per
// attribute ("  name:kind=value"), in tree order.
#include <cstdio>
#include <string>

#include "Core/core_Utf.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"

namespace test {

inline std::string attribute_value(const da::Attribute& a)
{
  char buf[64];
  switch (a.type()) {
  case da::typeNone: return "-";
  case da::typeNumber:
  // Nine significant digits are enough to give two different floats different texts.
  case da::typeBinaryFloat: std::snprintf(buf, sizeof buf, "%.9g", double(a.get_number())); return buf;
  case da::typeBool: return a.get_bool() ? "true" : "false";
  case da::typeString: return std::string("\"") + a.get_string() + "\"";
  case da::typeColor: std::snprintf(buf, sizeof buf, "#%08X", a.get_color()); return buf;
  case da::typeUTF16String: {
    // A UTF-16 unit needs at most three UTF-8 bytes (a surrogate pair takes four for two units);
    // the extra byte keeps the buffer non-empty for an empty string.
    std::string out(utf16_length(a.get_wstring()) * 3 + 1, '\0');
    uint32_t n = 0;
    utf16_to_utf8(a.get_wstring(), uint32_t(out.size()), out.data(), &n);
    out.resize(n);
    return "w\"" + out + "\"";
  }
  case da::typeDate:
  case da::typeTimespan: std::snprintf(buf, sizeof buf, "%lld", (long long)a.get_int64()); return buf;
  }
  return "?";
}

inline void dump_node(const DataNode& n, const std::string& path, std::string& out)
{
  // The root's path stays empty and is merely shown as "/", so its child "a" becomes "/a", not
  // "//a".
  out += path.empty() ? "/" : path;
  out += "\n";
  for (uint32_t i = 0; i < n.attribute_count(); ++i) {
    const da::Attribute& a = *n.attribute(i);
    out += "  ";
    out += a.name();
    // The kind is printed as the enum's number, so renumbering the types changes the expected
    // texts.
    out += ":" + std::to_string(a.type()) + "=" + attribute_value(a) + "\n";
  }
  for (uint32_t i = 0; i < n.child_count(); ++i) dump_node(*n.child(i), path + "/" + n.child(i)->name(), out);
}

inline std::string dump(const DataTree& t)
{
  std::string out;
  if (const DataNode* r = t.root_node()) dump_node(*r, "", out);
  return out;
}

// Parses text with a fresh parser; returns the dump or "FAIL: <last error>".
inline std::string parse_dump(const std::string& text, uint32_t format = DataParser::FormatDetect,
                              da::IncludeSource* source = nullptr)
{
  DataParser p;
  p.set_include_source(source);
  DataTree t;
  if (!p.parse_memory(text.data(), uint32_t(text.size()), t, format, "stream")) return std::string("FAIL: ") + p.last_error();
  return dump(t);
}

} // namespace test
