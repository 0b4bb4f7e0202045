// Uses no symbol of rc_Resource's unit: the type is reached only through the factory table, as a tool
// that reads source listings reaches it. Fails when the registering unit is dropped from the link.
#include <gtest/gtest.h>

#include "Core/da_Serializable.h"
#include "resources/rc_ResourceDesc.h"

TEST(rc_ResourceRegistry, RegisteredAtStaticInitializationWithoutBeingNamed)
{
  da::Factory make = da::find_factory("rc_Resource");
  ASSERT_NE(make, nullptr);
  da::Serializable* s = make();
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->desc()->name(), "rc_Resource");
  EXPECT_STREQ(s->desc()->class_name(), "rc_Resource");
  EXPECT_TRUE(s->is_string32("class_id"));

  // Only the type is named here, for the delete; its implicit destructor lives in this unit.
  auto* obj = static_cast<rc_Resource*>(s->instance());
  da::Serializable::forget(obj);
  delete obj;
}
