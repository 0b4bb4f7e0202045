#include "Core/da_TypeDesc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "Core/core_CArray.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "tests/support/support_CaptureLog.h"

namespace {

struct Item {
  int32_t a = 0;
  static const da::TypeDesc& da_desc();
};

struct Holder {
  int32_t count = 1;
  float speed = 2.0f;
  uint8_t flag = 0;
  uint32_t tint = 0;
  da::String64 title;
  da::WString256 label;
  int64_t when = 0;
  Item inner;
  CArray<Item, 4> items;
  static const da::TypeDesc& da_desc();
};

const da::TypeDesc& Item::da_desc()
{
  static da::TypeDesc d("Item", "Item");
  static bool built = [] {
    d.add_int("a", offsetof(Item, a), 7);
    d.finalize();
    return true;
  }();
  (void)built;
  return d;
}

const da::TypeDesc& Holder::da_desc()
{
  static da::TypeDesc d("Holder", "Holder");
  static bool built = [] {
    d.add_int("count", offsetof(Holder, count), 1);
    d.add_float("speed", offsetof(Holder, speed), 0);
    d.add_bool("flag", offsetof(Holder, flag), 0);
    d.add_color("tint", offsetof(Holder, tint), 0);
    d.add_string64("title", offsetof(Holder, title), "");
    d.add_wstring256("label", offsetof(Holder, label));
    d.add_date("when", offsetof(Holder, when), 0);
    d.add_struct<Item>("inner", offsetof(Holder, inner));
    d.add_array<Item, 4>(offsetof(Holder, items));
    d.finalize();
    return true;
  }();
  (void)built;
  return d;
}

// Every member gets an attribute of one type; the root node is loaded into a fresh holder.
struct Loaded {
  Holder h;
  size_t warnings = 0;
};

Loaded load_all(void (*give)(DataTree& t, da::Attribute* a))
{
  static const char* const names[] = {"count", "speed", "flag", "tint", "title", "label", "when"};
  DataTree t;
  t.create_root();
  for (const char* name : names) give(t, t.add_attribute(uint32_t(t.root()), name));
  Loaded out;
  out.h.title.set("kept");
  out.h.label.assign(u"kept");
  out.h.when = 5;
  support::CaptureLog log;
  EXPECT_TRUE(Holder::da_desc().load(t.root_node(), &out.h));
  out.warnings = log.count("has the wrong type, kept the value");
  return out;
}

} // namespace

TEST(TypeDesc, LoadTakesOnlyTheTypesAMemberAccepts)
{
  // A colour suits the colour member, and a text member as its "#RRGGBBAA" text (the text reader makes
  // every unquoted "#..." a colour); every other value stays, and each refusal is reported once.
  Loaded wrong = load_all([](DataTree&, da::Attribute* a) { a->set_color(0x12345678u); });
  EXPECT_EQ(wrong.warnings, 5u);
  EXPECT_EQ(wrong.h.count, 1);
  EXPECT_EQ(wrong.h.speed, 2.0f);
  EXPECT_EQ(wrong.h.tint, 0x12345678u);
  EXPECT_STREQ(wrong.h.title.c_str(), "#78563412");
  EXPECT_EQ(std::memcmp(wrong.h.label.c_str(), u"kept", 10), 0);
  EXPECT_EQ(wrong.h.when, 5);

  // A number suits the numeric members only.
  Loaded numbers = load_all([](DataTree&, da::Attribute* a) { a->set_number(3.0f); });
  EXPECT_EQ(numbers.warnings, 5u);
  EXPECT_EQ(numbers.h.count, 3);
  EXPECT_EQ(numbers.h.speed, 3.0f);
  EXPECT_EQ(numbers.h.flag, 0);
  EXPECT_STREQ(numbers.h.title.c_str(), "kept");

  // A timespan loads into a date member too.
  Loaded spans = load_all([](DataTree&, da::Attribute* a) { a->set_timespan(42); });
  EXPECT_EQ(spans.warnings, 6u);
  EXPECT_EQ(spans.h.when, 42);

  Loaded texts = load_all([](DataTree& t, da::Attribute* a) { a->set_string(t.alloc_string("text")); });
  EXPECT_EQ(texts.warnings, 5u); // the colour's refusal is an error (below)
  EXPECT_STREQ(texts.h.title.c_str(), "text");
  EXPECT_EQ(texts.h.count, 1);

  Loaded wide = load_all([](DataTree& t, da::Attribute* a) { a->set_wstring(t.alloc_wstring(u"wide")); });
  EXPECT_EQ(wide.warnings, 6u);
  EXPECT_EQ(std::memcmp(wide.h.label.c_str(), u"wide", 10), 0);
  EXPECT_STREQ(wide.h.title.c_str(), "kept");

  // An attribute that never got a value is passed over without a word.
  Loaded untyped = load_all([](DataTree&, da::Attribute*) {});
  EXPECT_EQ(untyped.warnings, 0u);
  EXPECT_EQ(untyped.h.count, 1);
  EXPECT_STREQ(untyped.h.title.c_str(), "kept");
}

// A colour written in another notation than '#' reads as text, which a colour member refuses with an
// error naming the member and the text; the member keeps its value.
TEST(TypeDesc, AColourWrittenInHexadecimalIsRefusedWithAnError)
{
  for (const char* text : {"tint = 0x80FFFFFF;", "tint = 0xff00ff;", "tint = \"#FF00FF\";", "tint = red;"}) {
    DataTree t;
    DataParser parser;
    ASSERT_TRUE(parser.parse_memory(text, uint32_t(std::strlen(text)), t, DataParser::FormatText, "colour.tc"));
    Holder h;
    h.tint = 0x11223344u;
    support::CaptureLog log;
    EXPECT_TRUE(Holder::da_desc().load(t.root_node(), &h));
    EXPECT_EQ(h.tint, 0x11223344u) << text;
    std::string value = std::string(std::strchr(text, '=') + 2);
    value.pop_back();
    const std::string bare = value[0] == '"' ? value.substr(1, value.size() - 2) : value;
    EXPECT_TRUE(log.contains(LogLevel::Error, "Holder", "attribute \"tint\" = \"" + bare + "\" is not a colour"))
        << text << "\n" << log.text();
    EXPECT_EQ(log.count("has the wrong type"), 0u) << text;
  }
}

// An int member takes a number cut towards zero; one beyond its range stops at the range's end and NaN
// gives 0 (the plain conversion is undefined there, which the sanitizers report).
TEST(TypeDesc, AnIntMemberTakesAnyNumberWithinItsRange)
{
  const float nan = std::nanf("");
  const std::pair<float, int32_t> cases[] = {
      {-2.9f, -2}, {6.66667e14f, INT32_MAX}, {-6.66667e14f, INT32_MIN}, {2147483648.0f, INT32_MAX},
      {-2147483648.0f, INT32_MIN}, {INFINITY, INT32_MAX}, {-INFINITY, INT32_MIN}, {nan, 0}};
  for (const auto& [number, want] : cases) {
    DataTree t;
    t.create_root();
    t.add_attribute(uint32_t(t.root()), "count")->set_number(number);
    Holder h;
    EXPECT_TRUE(Holder::da_desc().load(t.root_node(), &h));
    EXPECT_EQ(h.count, want) << number;
  }
}

TEST(TypeDesc, PathsStepIntoStructsAndArrayElements)
{
  const da::TypeDesc& d = Holder::da_desc();
  Holder h;
  h.inner.a = 1;
  h.items.resize(2);
  h.items[0].a = 10;
  h.items[1].a = 11;
  auto path = [](const char* text) {
    da::PathParts p;
    da::split_path(text, &p);
    return p;
  };

  EXPECT_TRUE(d.has_path(&h, path("inner.a")));
  EXPECT_TRUE(d.has_path(&h, path("Item[1].a")));
  EXPECT_TRUE(d.has_path(&h, path("Item.a")));
  EXPECT_FALSE(d.has_path(&h, path("Item[2].a"))); // past the count, though within the capacity
  EXPECT_FALSE(d.has_path(&h, path("inner.b")));
  EXPECT_FALSE(d.has_path(&h, path("count.a")));

  EXPECT_TRUE(d.reset_member(&h, path("Item[1].a")));
  EXPECT_EQ(h.items[1].a, 7);
  EXPECT_EQ(h.items[0].a, 10);
  EXPECT_TRUE(d.reset_member(&h, path("inner.a")));
  EXPECT_EQ(h.inner.a, 7);
  EXPECT_FALSE(d.reset_member(&h, path("Item[2].a")));
  EXPECT_FALSE(d.reset_member(&h, path("nothing.a")));
}
