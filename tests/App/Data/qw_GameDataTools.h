#pragma once
// Shared by the game-data tests: text parsed into a tree, a record loaded from it, dumps as text, and
// the checked-in content files.
#include <gtest/gtest.h>

#include <string>

#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/da_TypeDesc.h"
#include "tests/support/support_CaptureLog.h"

namespace qwdata_test {

inline bool parse_text(const std::string& text, DataTree& tree)
{
  DataParser parser;
  bool ok = parser.parse_memory(text.data(), uint32_t(text.size()), tree, DataParser::FormatText, "test.tc");
  EXPECT_TRUE(ok) << parser.last_error();
  return ok;
}

// Loads the root's child of the type's name over the record.
inline bool load_text(const da::TypeDesc& desc, void* obj, const std::string& text)
{
  DataTree tree;
  if (!parse_text(text, tree)) return false;
  DataNode* node = tree.root_node() ? tree.root_node()->find_child(desc.name()) : nullptr;
  EXPECT_NE(node, nullptr) << "no node " << desc.name();
  return node && desc.load(node, obj);
}

// What dump prints, as one text.
inline std::string dump_text(const da::TypeDesc& desc, const void* obj)
{
  support::CaptureLog log;
  desc.dump(obj, 0);
  return log.text();
}

inline std::string content_file(const std::string& rel) { return std::string(QW_CONTENT_DIR) + "/data/" + rel; }

} // namespace qwdata_test
