/*
 * Checks the syntax tree: the root of an empty source, node allocation, lookups by name and kind,
 * and the evaluation of constant expressions. Apart from the allocation test, which makes nodes
 * directly, sources go through sltest::parse and the finished tree is queried.
 */
#include "shader-language/sl_Tree.h"

#include "sl_TestSupport.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(SlTree, EmptySourceGivesAnEmptyRoot)
{
  for (const char* text : {"", "// only a comment\n/* and another */"}) {
    auto p = sltest::parse(text);
    ASSERT_TRUE(p.ok);
    sl::Root* root = p.root();
    EXPECT_EQ(root->node_type, sl::node_Root);
    EXPECT_EQ(root->line, 1);
    EXPECT_EQ(root->statement, nullptr);
    EXPECT_EQ(root->blending_preset, nullptr);
    for (auto* w : root->write_mask) EXPECT_EQ(w, nullptr);
  }
}

TEST(SlTree, NodesSpillIntoNewBlocksAndNeverMove)
{
  sl::Tree tree("t");
  std::vector<sl::Declaration*> nodes;
  for (int i = 0; i < 500; ++i) {
    // The tree owns the nodes; the loop index is stored as the line, so that a node overwritten by
    // a later one would show.
    auto* d = tree.make<sl::Declaration>(sl::node_Declaration, nullptr, i);
    ASSERT_NE(d, nullptr);
    d->name = "x";
    nodes.push_back(d);
  }
  for (int i = 0; i < 500; ++i) {
    EXPECT_EQ(nodes[i]->line, i);
    EXPECT_EQ(nodes[i]->next_statement, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(nodes[i]) % 8, 0u);
  }
  // Distinct nodes never overlap, also across block edges.
  for (int i = 1; i < 500; ++i)
    EXPECT_TRUE(nodes[i] >= nodes[i - 1] + 1 || nodes[i] + 1 <= nodes[i - 1]);
  // A single request this large is refused with null.
  EXPECT_EQ(tree.alloc(5000), nullptr);
}

TEST(SlTree, Lookups)
{
  auto p = sltest::parse(
    "struct A { float x; };\n"
    "vertex_in { float4 p : POSITION; };\n"
    "void main() { }\n"
    "fragment_out { float4 c : COLOR0; };\n");
  ASSERT_TRUE(p.ok) << p.message();
  EXPECT_NE(p.tree->find_function("main"), nullptr);
  // Functions and structs are looked up separately, so a struct's name finds no function.
  EXPECT_EQ(p.tree->find_function("A"), nullptr);
  EXPECT_EQ(p.tree->find_function(nullptr), nullptr);
  EXPECT_NE(p.tree->find_global_struct("A"), nullptr);
  ASSERT_NE(p.tree->find_struct_by_kind(sl::struct_VertexIn), nullptr);
  // The block has no name of its own in the source; its keyword serves as the name.
  EXPECT_STREQ(p.tree->find_struct_by_kind(sl::struct_VertexIn)->name, "vertex_in");
  EXPECT_EQ(p.tree->find_struct_by_kind(sl::struct_VertexOut), nullptr);
  EXPECT_NE(p.tree->find_struct_by_kind(sl::struct_FragmentOut), nullptr);
}

// The value of the array size of the last global declared in the source.
bool size_value(const std::string& source, int* value)
{
  auto p = sltest::parse(source);
  EXPECT_TRUE(p.ok) << p.message();
  sl::Statement* last = nullptr;
  for (sl::Statement* s = p.root()->statement; s; s = s->next_statement) last = s;
  // The cast is unchecked, so the source must end with a declaration of an array.
  auto* d = static_cast<sl::Declaration*>(last);
  return p.tree->get_expression_value(d->type.array_size, value);
}

TEST(SlTree, ConstantEvaluation)
{
  // Worked values: 7 / 2 - -1 is 3 + 1 = 4, and 6 & 3 | 8 ^ 1 is 2 | 9 = 11, as ^ binds tighter
  // than |. Overflow wraps to INT_MIN, also for INT_MIN / -1, while a division by zero makes the
  // whole expression not constant.
  struct Case {
    const char* source;
    bool constant;
    int value;
  } cases[] = {
    {"const int N = 4; float a[N];", true, 4},
    {"int N = 4; float a[N];", false, 0},
    {"cbuffer B { const int N = 6; }; float a[N];", true, 6},
    {"float a[2 * 3 + 1];", true, 7},
    {"float a[7 / 2 - -1];", true, 4},
    {"float a[~0 + 3];", true, 2},
    {"float a[(1 < 2) + 1];", false, 0}, // comparisons give bool, not int
    {"float a[1 && 0 || 1];", false, 0}, // logical operators give bool, not int
    {"float a[6 & 3 | 8 ^ 1];", true, 11},
    {"float a[1 / 0];", false, 0},
    {"float a[0 / 0 + 1];", false, 0},
    {"float a[2147483647 + 1];", true, INT_MIN},
    {"const int M = -2147483647 - 1; float a[M / -1];", true, INT_MIN},
    {"float a[1.5];", false, 0},
    {"const int A = 1; const int A2 = A + 1; float a[A2 * 2];", true, 4},
  };
  for (auto& c : cases) {
    // A marker value: when the expression is not constant, the output must be left untouched.
    int v = 12345;
    bool got = size_value(c.source, &v);
    EXPECT_EQ(got, c.constant) << c.source;
    EXPECT_EQ(v, c.constant ? c.value : 12345) << c.source;
  }
}

} // namespace
