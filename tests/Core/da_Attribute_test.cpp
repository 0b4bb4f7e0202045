/*
 * Checks how constraints accept or refuse values, what the attribute setters leave behind, and how
 * Timespan is split into two 32-bit words. The static check_range and check_choice are first
 * called with hand-built constraints and a caller's message buffer. The same kind of constraint is
 * then attached to attributes of a DataTree, so that the setters apply it. A constraint refers to
 * its values by pointer, so a test keeps the value array alive for as long as the constraint is in
 * use.
 */
#include <gtest/gtest.h>

#include <string>

#include "Core/core_Timespan.h"
#include "Core/da_Attribute.h"
#include "Core/da_DataTree.h"

namespace {

// v[0] is the lower bound and v[1] the upper one. The pointer alone is stored, so the array must
// outlive the result.
da::Constraint range(const da::ConstraintValue* v) { return da::Constraint{da::Constraint::Range, 2, v}; }

TEST(AttributeConstraint, RangeAcceptsBoundsAndRefusesOutside)
{
  da::ConstraintValue v[2];
  v[0].number = 0.0f;
  v[1].number = 1.0f;
  da::Constraint c = range(v);
  char msg[256];
  for (float ok : {0.0f, 1.0f, 0.5f}) EXPECT_TRUE(da::Attribute::check_range(&c, ok, sizeof msg, msg)) << ok;
  EXPECT_FALSE(da::Attribute::check_range(&c, 1.0001f, sizeof msg, msg));
  EXPECT_STREQ(msg, "out of range 0.000000 - 1.000000 (1.000100)");
  // The message never exceeds size - 1 characters.
  char tiny[8];
  // Eight bytes hold seven characters and the terminator, which is just where "out of " ends.
  EXPECT_FALSE(da::Attribute::check_range(&c, -1.0f, sizeof tiny, tiny));
  EXPECT_STREQ(tiny, "out of ");
  da::Constraint none{};
  EXPECT_TRUE(da::Attribute::check_range(&none, 5.0f, sizeof msg, msg));
  EXPECT_TRUE(da::Attribute::check_range(nullptr, 5.0f, sizeof msg, msg));
  // An empty constraint and a null pointer both accept 5, but a type that is neither Range nor
  // List, here 7, refuses the value.
  da::Constraint odd{7, 0, nullptr};
  EXPECT_FALSE(da::Attribute::check_range(&odd, 5.0f, sizeof msg, msg));
}

TEST(AttributeConstraint, ListOfNumbers)
{
  da::ConstraintValue v[3];
  v[0].number = 1;
  v[1].number = 2;
  v[2].number = 4;
  da::Constraint c{da::Constraint::List, 3, v};
  char msg[256];
  // 2.0000005f is a different float from 2, two steps above it, so the list match has to allow a
  // small tolerance.
  EXPECT_TRUE(da::Attribute::check_range(&c, 2.0000005f, sizeof msg, msg));
  EXPECT_FALSE(da::Attribute::check_range(&c, 3.0f, sizeof msg, msg));
  EXPECT_STREQ(msg, "out of range, must be one of:\n1.000000\n2.000000\n4.000000\n");
}

TEST(AttributeConstraint, ChoiceComparesBytes)
{
  da::ConstraintValue v[2];
  v[0].text = "low";
  v[1].text = "high";
  da::Constraint c{da::Constraint::List, 2, v};
  char msg[256];
  EXPECT_TRUE(da::Attribute::check_choice(&c, "high", sizeof msg, msg));
  EXPECT_FALSE(da::Attribute::check_choice(&c, "High", sizeof msg, msg));
  EXPECT_STREQ(msg, "out of range, must be one of:\nlow\nhigh\n");
  da::ConstraintValue r[2];
  r[0].number = 0;
  r[1].number = 1;
  da::Constraint rc = range(r);
  // A range has no texts to choose from: the value is refused and the message stops after its
  // heading.
  EXPECT_FALSE(da::Attribute::check_choice(&rc, "low", sizeof msg, msg));
  EXPECT_STREQ(msg, "out of range, must be one of:\n");
}

TEST(AttributeConstraint, RefusedValuesLeaveTheAttributeAlone)
{
  DataTree t;
  t.create_root();
  da::Attribute* a = t.add_attribute(0, "level");
  EXPECT_EQ(a->_constraint, nullptr);
  a->set_number(0.25f);
  da::ConstraintValue v[2];
  v[0].number = 0;
  v[1].number = 1;
  da::Constraint c = range(v);
  a->_constraint = &c;
  EXPECT_FALSE(a->set_number(2.0f));
  EXPECT_FLOAT_EQ(a->get_number(), 0.25f);
  // The argument is the bit pattern of a float. It is decoded before the range check, and a
  // refusal keeps the old type as well as the old number.
  EXPECT_FALSE(a->set_binary_float(0x40000000u)); // 2.0f
  EXPECT_EQ(a->type(), uint32_t(da::typeNumber));
  EXPECT_TRUE(a->set_binary_float(0x3F000000u)); // 0.5f
  EXPECT_EQ(a->type(), uint32_t(da::typeBinaryFloat));
  EXPECT_FLOAT_EQ(a->get_number(), 0.5f);

  da::ConstraintValue s[1];
  s[0].text = "on";
  da::Constraint sc{da::Constraint::List, 1, s};
  da::Attribute* m = t.add_attribute(0, "mode");
  m->_constraint = &sc;
  EXPECT_FALSE(m->set_string(t.alloc_string("off")));
  // The first value was refused, so the attribute still has no type.
  EXPECT_EQ(m->type(), uint32_t(da::typeNone));
  EXPECT_TRUE(m->set_string(t.alloc_string("on")));
}

TEST(Attribute, SettersDropTheSourceTextExceptWideStrings)
{
  DataTree t;
  t.create_root();
  da::Attribute* a = t.add_attribute(0, "v", "$(x)");
  EXPECT_STREQ(a->source_text(), "$(x)");
  // The wide setter leaves "$(x)" in place; the set_bool that follows is what clears it.
  a->set_wstring(t.alloc_wstring_utf8("w"));
  EXPECT_STREQ(a->source_text(), "$(x)");
  a->set_bool(true);
  EXPECT_EQ(a->source_text(), nullptr);
  EXPECT_TRUE(a->get_bool());
  a->set_timespan(-5);
  EXPECT_EQ(a->get_int64(), -5);
  a->set_color(0x80FF4010u);
  EXPECT_EQ(a->get_color(), 0x80FF4010u);
}

TEST(TimeValueWords, SubtractionBorrowsFromTheHighWord)
{
  // The low word comes first, so this is 5 * 2^32. Taking 1 away leaves 4 in the high word and all
  // ones in the low.
  Timespan t(0u, 5u);
  t.sub(Timespan(1u, 0u));
  EXPECT_EQ(t.high(), 4u);
  EXPECT_EQ(t.low(), 0xFFFFFFFFu);
  Timespan c;
  c.copy(t);
  EXPECT_EQ(c, t);
  c.clear();
  EXPECT_EQ(c.value(), 0);
  EXPECT_EQ(Timespan(0x89ABCDEFu, 0x01234567u).value(), 0x0123456789ABCDEFll);
}

} // namespace
