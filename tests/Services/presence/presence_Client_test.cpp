/*
 * Checks one presence client that records and one that logs. The recorder keeps the last presence
 * and queues injected events until run_callbacks hands them to plain function handlers. Those take
 * no user pointer, so they append to the shared g_seen, which a test has to clear first.
 */
#include "Services/presence/presence_Client.h"

#include "tests/support/support_CaptureLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace presence;

namespace {
std::vector<std::string> g_seen;
void on_ready(const User* u) { g_seen.push_back(std::string("ready ") + u->name + " " + u->user_id); }
void on_disconnected(int code, const char* m) { g_seen.push_back("disconnected " + std::to_string(code) + " " + m); }
void on_join(const char* secret) { g_seen.push_back(std::string("join ") + secret); }
} // namespace

TEST(PresenceRecording, KeepsTheLastPresenceAndDeliversEventsOnlyWhenPumped)
{
  g_seen.clear();
  RecordingClient c;
  Handlers h;
  h.ready = on_ready;
  h.disconnected = on_disconnected;
  h.join_game = on_join; // spectate left without a handler
  c.initialize("42", h, true, "1000");
  EXPECT_STREQ(c.app_id(), "42");
  EXPECT_STREQ(c.store_app_id(), "1000");
  EXPECT_TRUE(c.auto_register());
  Presence p;
  p.state = "s1";
  p.start_time = 5;
  c.update_presence(p);
  p.state = "s2";
  p.details = "d2";
  p.start_time = 9;
  c.update_presence(p);
  // Both updates are counted, but only the second one's fields are kept.
  EXPECT_EQ(c.update_count(), 2u);
  EXPECT_STREQ(c.state(), "s2");
  EXPECT_STREQ(c.details(), "d2");
  EXPECT_EQ(c.start_time(), 9);

  c.inject(RecordingClient::Event::Ready, 0, "", "77", "ann", "0001");
  // No handler is set for this one: the pump still takes it off the queue, so four events give
  // three lines and none pending.
  c.inject(RecordingClient::Event::SpectateGame, 0, "sec");
  c.inject(RecordingClient::Event::Disconnected, 4, "gone");
  c.inject(RecordingClient::Event::JoinGame, 0, "j");
  EXPECT_TRUE(g_seen.empty());
  c.run_callbacks();
  EXPECT_EQ(g_seen, (std::vector<std::string>{"ready ann 77", "disconnected 4 gone", "join j"}));
  EXPECT_EQ(c.pending_events(), 0u);
  c.shutdown();
  // After shutdown an injected event reaches no handler, so the count stays at 3.
  c.inject(RecordingClient::Event::JoinGame, 0, "late");
  c.run_callbacks();
  EXPECT_EQ(g_seen.size(), 3u);
}

TEST(PresenceLog, LogsUpdatesAtTraceLevel)
{
  support::CaptureLog log(5);
  LogClient c;
  c.initialize("42", Handlers{}, true, "1000");
  Presence p;
  p.state = "flying";
  p.start_time = 123;
  c.update_presence(p);
  c.run_callbacks();
  c.shutdown();
  EXPECT_TRUE(log.contains("presence : state \"flying\", details \"\", start 123"));
  for (const auto& l : log.lines()) EXPECT_EQ(l.channel, "discord");
}
