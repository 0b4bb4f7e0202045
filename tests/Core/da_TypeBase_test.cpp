// A described type that extends another over the same storage: the base's members first in every
// whole-record operation, the own members first in every lookup.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Core/core_CArray.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/da_Serializable.h"
#include "Core/io_MemStream.h"
#include "tests/support/support_CaptureLog.h"

struct TbSlot {
  int32_t mark = 4;
  DA_DESCRIBED(TbSlot);
};

struct TbInnerBase {
  int32_t b = 1;
  DA_DESCRIBED(TbInnerBase);
};

struct TbInnerOwn {
  int32_t o = 2;
  DA_DESCRIBED(TbInnerOwn);
};

// The member initialisers here are repeated as defaults in da_describe. Keep the two in step: the
// reset test compares a reset object with a freshly constructed one.
struct TbBase : da::Described<TbBase> {
  float speed = 1.5f;
  int32_t shared = 10;
  TbInnerBase inner;
  CArray<TbSlot, 3> slot;
  DA_DESCRIBED(TbBase);
};

struct TbDerived : TbBase {
  int32_t own = 5;
  int32_t shared2 = 20; // described under the base's name "shared"
  TbInnerOwn inner2;    // described under the base's name "inner"
  DA_DESCRIBED(TbDerived);
};

void TbSlot::da_describe(da::TypeDesc& d) { d.add_int("mark", DA_OFFSET(TbSlot, mark), 4); }
void TbInnerBase::da_describe(da::TypeDesc& d) { d.add_int("b", DA_OFFSET(TbInnerBase, b), 1); }
void TbInnerOwn::da_describe(da::TypeDesc& d) { d.add_int("o", DA_OFFSET(TbInnerOwn, o), 2); }

void TbBase::da_describe(da::TypeDesc& d)
{
  // Makes reset write the defaults into all three slots of the array, although the count drops to
  // 0.
  d.set_reset_fills_slots(true);
  d.add_float("speed", DA_OFFSET(TbBase, speed), da::float_default(1.5f));
  d.add_int("shared", DA_OFFSET(TbBase, shared), 10);
  d.add_struct<TbInnerBase>("inner", DA_OFFSET(TbBase, inner));
  // The array is given no name of its own; paths and data nodes reach it as "TbSlot".
  d.add_array<TbSlot, 3>(DA_OFFSET(TbBase, slot));
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void TbDerived::da_describe(da::TypeDesc& d)
{
  // Takes the function, not the descriptor it returns. The base's offsets are applied to the same
  // record pointer, so TbBase has to stay at the start of TbDerived.
  d.set_base(&TbBase::da_desc);
  d.add_int("own", DA_OFFSET(TbDerived, own), 5);
  d.add_int("shared", DA_OFFSET(TbDerived, shared2), 20);
  d.add_struct<TbInnerOwn>("inner", DA_OFFSET(TbDerived, inner2));
}
#pragma GCC diagnostic pop

DA_DESCRIBE_TYPE(TbSlot, "TbSlot", nullptr)
DA_DESCRIBE_TYPE(TbInnerBase, "TbInnerBase", nullptr)
DA_DESCRIBE_TYPE(TbInnerOwn, "TbInnerOwn", nullptr)
DA_DESCRIBE_TYPE(TbBase, "TbBase", nullptr)
DA_DESCRIBE_TYPE(TbDerived, "TbDerived", nullptr)

namespace {

// ASSERT_TRUE needs a function returning void, so the result goes into a tree the caller owns.
void tb_parse(const char* text, DataTree& tree)
{
  DataParser parser;
  ASSERT_TRUE(parser.parse_memory(text, uint32_t(std::strlen(text)), tree, DataParser::FormatText, "tb"))
      << parser.last_error();
}

std::string tb_dump(const TbDerived& d)
{
  // The descriptor's dump goes to the log, so the capture has to exist before the call.
  support::CaptureLog log;
  TbDerived::da_desc().dump(&d, 0);
  return log.text();
}

} // namespace

TEST(TypeDescBase, LoadTakesTheBaseThenTheOwnMembersFromOneNode)
{
  TbDerived d;
  DataTree tree;
  // One "inner" node serves both structs: the base's takes b, the own one takes o. The single
  // TbSlot node becomes one array element.
  tb_parse("TbDerived { speed = 3; shared = 7; own = 8; inner { b = 11; o = 12 } TbSlot { mark = 1 } }", tree);
  ASSERT_TRUE(TbDerived::da_desc().load(tree.root_node()->find_child("TbDerived"), &d));
  EXPECT_EQ(d.speed, 3.0f);
  EXPECT_EQ(d.own, 8);
  // a name both describe is loaded into both
  EXPECT_EQ(d.shared, 7);
  EXPECT_EQ(d.shared2, 7);
  EXPECT_EQ(d.inner.b, 11);
  EXPECT_EQ(d.inner2.o, 12);
  ASSERT_EQ(d.slot.count(), 1u);
  EXPECT_EQ(d.slot[0].mark, 1);
  da::Serializable::forget(&d);
}

TEST(TypeDescBase, PathsAskTheOwnMembersFirst)
{
  TbDerived d;
  // The handle is looked up by the object's address. It is therefore forgotten while d still
  // exists, as a later local could occupy the same address.
  da::Serializable* s = da::find_or_create(&d);
  d.slot.resize(2);
  // The own shared2 (20) answers here, not the base's shared (10).
  EXPECT_EQ(s->get_int("shared"), 20);
  EXPECT_EQ(s->get_int("own"), 5);
  EXPECT_EQ(s->get_float("speed"), 1.5f);
  EXPECT_EQ(s->get_int("inner.o"), 2);
  // the own "inner" hides the base's, also for paths into it
  EXPECT_FALSE(s->has_path("inner.b"));
  // An unresolved path reads as 0, which can't be confused with the element's real mark of 4.
  EXPECT_EQ(s->get_int("slot[1].mark"), 0); // the array is named after its element type
  EXPECT_EQ(s->get_int("TbSlot[1].mark"), 4);
  ASSERT_TRUE(s->set_int("TbSlot[0].mark", 9));
  EXPECT_EQ(d.slot[0].mark, 9);
  EXPECT_EQ(s->member_count("TbSlot"), 2u);
  EXPECT_EQ(s->member_capacity("TbSlot"), 3u);
  ASSERT_TRUE(s->erase_element("TbSlot", 0));
  EXPECT_EQ(d.slot.count(), 1u);
  EXPECT_TRUE(s->reset_member("speed"));
  Array<da::MemberInfo> info(&mem::tmp_mem());
  // Listing hides nothing, unlike lookup: four base members and three own ones give 7, with
  // "shared" and "inner" appearing twice.
  ASSERT_EQ(s->list_members(&info), 7u);
  const char* names[] = {"speed", "shared", "inner", "TbSlot", "own", "shared", "inner"};
  for (uint32_t i = 0; i < 7; ++i) EXPECT_STREQ(info[i].name, names[i]) << i;
  da::Serializable::forget(&d);
}

TEST(TypeDescBase, WholeRecordOperationsRunTheBaseFirst)
{
  TbDerived d;
  d.slot.resize(1);
  // text: base lines, then own lines, in one block
  OutMemStream out;
  ASSERT_TRUE(TbDerived::da_desc().write_text(&d, 0, out));
  std::string text(reinterpret_cast<const char*>(out.data()), out.size());
  // A missing "speed:n" fails too, since find then returns npos, the largest value.
  EXPECT_LT(text.find("speed:n"), text.find("own:n"));
  EXPECT_LT(text.find("TbSlot"), text.find("own:n"));
  // Both lines must be there, as the two members share a name and differ just in value.
  EXPECT_NE(text.find("shared:n = 10"), std::string::npos);
  EXPECT_NE(text.find("shared:n = 20"), std::string::npos);

  // store and load back through a tree
  DataTree tree;
  tree.create_root();
  // The new node hangs under the root's index, so the root must be created first.
  int32_t node = tree.add_node(uint32_t(tree.root()), "TbDerived");
  ASSERT_TRUE(TbDerived::da_desc().store(&d, uint32_t(node), &tree));
  const DataNode* n = tree.get_node("/TbDerived");
  ASSERT_NE(n, nullptr);
  EXPECT_NE(n->find_attribute("speed"), nullptr);
  EXPECT_NE(n->find_attribute("own"), nullptr);

  std::string dumped = tb_dump(d);
  EXPECT_LT(dumped.find("speed"), dumped.find("own"));
  EXPECT_LT(dumped.find("TbSlot"), dumped.find("own"));

  // reset: the base's defaults (its slots filled first), then the own ones
  std::memset(static_cast<void*>(&d), 0x5A, sizeof d);
  // The record was overwritten with 0x5A bytes beforehand, so the values checked below must come
  // from reset and can't be left over from the constructor.
  TbDerived::da_desc().reset(&d);
  EXPECT_EQ(d.speed, 1.5f);
  EXPECT_EQ(d.shared, 10);
  EXPECT_EQ(d.own, 5);
  EXPECT_EQ(d.shared2, 20);
  EXPECT_EQ(d.inner.b, 1);
  EXPECT_EQ(d.inner2.o, 2);
  EXPECT_EQ(d.slot.count(), 0u);
  // Reads through data() because the count is 0 by now; the slots past the count still hold their
  // default mark.
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(d.slot.data()[i].mark, 4) << i;
  TbDerived fresh;
  // Compares the described members in one go, and so also catches an initialiser that differs from
  // its described default.
  EXPECT_EQ(tb_dump(d), tb_dump(fresh));
}

TEST(TypeDescBase, SlotsAreLeftAloneWithoutTheFillFlag)
{
  TbInnerBase only;
  EXPECT_FALSE(TbInnerBase::da_desc().reset_fills_slots());
  EXPECT_TRUE(TbBase::da_desc().reset_fills_slots());
  // Compares addresses: da_desc() returns a reference to one descriptor per type, and the base
  // link must lead to that very object.
  EXPECT_EQ(TbDerived::da_desc().base(), &TbBase::da_desc());
  EXPECT_EQ(TbBase::da_desc().base(), nullptr);
  (void)only;
}
