#include "Core/core_ListenerList.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Core/core_InputListeners.h"

namespace {

using Seen = std::vector<std::string>;

// A keyboard listener that records its name and runs an action from inside its handler.
struct Named : KeyboardListener {
  Named(Seen& s, const char* n) : seen(s), name(n) {}
  void on_key_down(uint32_t vk) override
  {
    seen.push_back(name + std::to_string(vk));
    if (action) action();
  }
  void on_char(uint32_t ch) override { seen.push_back(name + "c" + std::to_string(ch)); }
  Seen& seen;
  std::string name;
  std::function<void()> action;
};

std::vector<std::pair<const KeyboardListener*, int32_t>> entries(const ListenerList<KeyboardListener>& list)
{
  std::vector<std::pair<const KeyboardListener*, int32_t>> out;
  for (uint32_t i = 0; i < list.count(); ++i) out.emplace_back(list.at(i).listener, list.at(i).priority);
  return out;
}

struct ListenerListTest : ::testing::Test {
  Seen seen;
  Named a{seen, "a"}, b{seen, "b"}, c{seen, "c"};
  ListenerList<KeyboardListener> list;
  void key(uint32_t vk) { list.dispatch(&KeyboardListener::on_key_down, vk); }
};

TEST_F(ListenerListTest, PriorityOrderIsStableAndSignedWithOneEntryPerListener)
{
  list.add_listener(&a);
  list.add_listener(&b);
  list.add_listener(&a);  // twice: one entry
  list.add_listener(&c);
  list.set_priority(&c, 100000);
  list.set_priority(&a, -5);
  list.remove_listener(nullptr);  // a null or absent listener changes nothing
  Named absent(seen, "x");
  list.remove_listener(&absent);
  EXPECT_EQ(entries(list), (std::vector<std::pair<const KeyboardListener*, int32_t>>{{&c, 100000}, {&b, 1000}, {&a, -5}}));
  key(1);
  EXPECT_EQ(seen, (Seen{"c1", "b1", "a1"}));
  list.set_priority(&a, 1000);  // equal to b: joined after it, stays after it
  EXPECT_EQ(list.at(1).listener, &b);
  EXPECT_EQ(list.at(2).listener, &a);
}

TEST_F(ListenerListTest, ChangesMadeDuringADispatchWaitForItsEnd)
{
  struct Case {
    const char* name;
    std::function<void(ListenerListTest&)> in_b;  // what b does while it handles the event
    Seen first, second;                            // what the listeners see of two events
    std::vector<const char*> order;                // the list afterwards
  };
  Named d(seen, "d");
  const Case cases[] = {
      {"b removes itself: c still gets the event", [](ListenerListTest& t) { t.list.remove_listener(&t.b); },
       {"a1", "b1", "c1"}, {"a2", "c2"}, {"a", "c"}},
      {"b removes c: c does not get it", [](ListenerListTest& t) { t.list.remove_listener(&t.c); }, {"a1", "b1"},
       {"a2", "b2"}, {"a", "b"}},
      {"an addition joins afterwards, behind those of equal priority",
       [&d](ListenerListTest& t) { t.list.add_listener(&d); t.list.add_listener(&d); t.list.set_priority(&d, 9); },
       {"a1", "b1", "c1"}, {"a2", "b2", "c2", "d2"}, {"a", "b", "c", "d"}},
      {"adding one already in makes no second entry", [](ListenerListTest& t) { t.list.add_listener(&t.a); },
       {"a1", "b1", "c1"}, {"a2", "b2", "c2"}, {"a", "b", "c"}},
      // A re-sort under the running walk would call c twice and a never, or skip c.
      {"a priority change waits for the end", [](ListenerListTest& t) { t.list.set_priority(&t.c, 5000); },
       {"a1", "b1", "c1"}, {"c2", "a2", "b2"}, {"c", "a", "b"}},
      {"stop keeps the event from the rest, once", [](ListenerListTest& t) {
         if (t.seen.size() == 2) t.list.stop_dispatch();
       },
       {"a1", "b1"}, {"a2", "b2", "c2"}, {"a", "b", "c"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    for (Named* n : {&a, &b, &c, &d}) list.remove_listener(n);
    list.add_listener(&a);
    list.add_listener(&b);
    list.add_listener(&c);
    seen.clear();
    b.action = [&] { k.in_b(*this); };
    key(1);
    EXPECT_EQ(seen, k.first);
    EXPECT_FALSE(list.dispatching());
    b.action = nullptr;
    seen.clear();
    key(2);
    EXPECT_EQ(seen, k.second);
    std::vector<const char*> order;
    for (uint32_t i = 0; i < list.count(); ++i)
      order.push_back(static_cast<const Named*>(list.at(i).listener)->name.c_str());
    ASSERT_EQ(order.size(), k.order.size());
    for (size_t i = 0; i < order.size(); ++i) EXPECT_STREQ(order[i], k.order[i]);
  }
}

TEST_F(ListenerListTest, NestedDispatchLeavesTheOuterWalkRunning)
{
  Named d(seen, "d");
  list.add_listener(&a);
  list.add_listener(&b);
  list.add_listener(&c);
  b.action = [&] {
    b.action = nullptr;
    list.remove_listener(&c);  // cleared, not erased, while the outer walk still runs
    list.add_listener(&d);
    key(7);                    // the device dispatches again from inside a handler
    EXPECT_TRUE(list.dispatching());
    EXPECT_EQ(list.count(), 3u);
  };
  key(1);
  EXPECT_EQ(seen, (Seen{"a1", "b1", "a7", "b7"}));
  EXPECT_FALSE(list.dispatching());
  ASSERT_EQ(list.count(), 3u);
  EXPECT_EQ(list.at(2).listener, &d);
}

TEST_F(ListenerListTest, StopOutsideADispatchAndAnEmptyList)
{
  list.stop_dispatch();
  key(1);  // nobody listens: nothing happens, and the dispatch ends
  EXPECT_FALSE(list.dispatching());
  list.add_listener(&a);
  list.add_listener(&b);
  list.stop_dispatch();  // no dispatch runs: nothing carries over
  key(2);
  EXPECT_EQ(seen, (Seen{"a2", "b2"}));
}

// A console-like listener above the rest swallows key downs; characters still reach everyone.
TEST_F(ListenerListTest, HighPriorityStopTakesKeyDownsButNotCharacters)
{
  list.add_listener(&a);
  list.add_listener(&b);
  list.add_listener(&c);
  list.set_priority(&c, 100000);
  c.action = [&] { list.stop_dispatch(); };
  key(65);
  list.dispatch(&KeyboardListener::on_char, 97u);
  EXPECT_EQ(seen, (Seen{"c65", "cc97", "ac97", "bc97"}));
}

} // namespace
