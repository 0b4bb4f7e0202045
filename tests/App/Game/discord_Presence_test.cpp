/*
 * Checks that the state, details and start time of the player's presence reach the chat client,
 * and that the client's events come out as log lines. Two tests install a recording client through
 * a rig, call the discord functions and read back what the client was given; the last one sets no
 * client and reads the log instead. The installed client is shared by all callers of these
 * functions, so the rig takes it out again at its end. Injected events wait until run_callbacks()
 * handles them.
 */
#include "App/Game/discord_Presence.h"

#include "Services/presence/presence_Client.h"
#include "Services/store/store_Client.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_FakeClock.h"

#include <gtest/gtest.h>

#include <string>

using support::CaptureLog;

namespace {

// The client is installed by address, so the destructor removes it while the member still exists.
struct PresenceRig {
  support::FakeClock clock;
  presence::RecordingClient client;
  PresenceRig()
  {
    // The fake clock's ticks count on top of the wall time, so they are taken off here and the
    // present reads exactly 1700000000 s.
    clock.set_wall_time_us(1700000000ll * 1000000ll - int64_t(clock.ticks()));
    discord::set_client(&client);
  }
  ~PresenceRig() { discord::set_client(nullptr); }
};

} // namespace

TEST(DiscordPresence, StartsFlyingAndEachLevelStartRenewsTheTime)
{
  PresenceRig rig;
  discord::start();
  EXPECT_TRUE(rig.client.running());
  EXPECT_STREQ(rig.client.app_id(), discord::chat_app_id());
  EXPECT_TRUE(rig.client.auto_register());
  EXPECT_EQ(std::to_string(store::build_app_id()), rig.client.store_app_id());
  EXPECT_EQ(rig.client.update_count(), 1u);
  EXPECT_STREQ(rig.client.state(), "flying tolloway");
  EXPECT_STREQ(rig.client.details(), "");
  EXPECT_EQ(rig.client.start_time(), 1700000000);

  struct Case {
    const char* mode;
    const char* world;
    int32_t zone;
    const char* state;
    // A zone of -1 shows the world's name as the details, which may be empty. With a zone number
    // the name is ignored and the number is written with two digits, so 3 gives "Segment 03".
    const char* details;
  } cases[] = {
      {"Arcade", "Red Canyon", -1, "playing Arcade mode", "Red Canyon"},
      {"Zone", "ignored", 3, "playing Zone mode", "Segment 03"},
      {"Dark Flight", "", -1, "playing Dark Flight mode", ""},
  };
  int64_t seconds = 1700000000;
  for (const Case& c : cases) {
    // The clock moves 61 s before each level start, so a start time kept from the level before
    // would fail the check.
    rig.clock.advance_s(61.0);
    seconds += 61;
    discord::show_level_start(c.mode, c.world, c.zone);
    EXPECT_STREQ(rig.client.state(), c.state);
    EXPECT_STREQ(rig.client.details(), c.details);
    EXPECT_EQ(rig.client.start_time(), seconds) << c.state;
    EXPECT_EQ(rig.client.end_time(), 0);
  }
  // One update from start() and one from each of the three level starts.
  EXPECT_EQ(rig.client.update_count(), 4u);
  discord::stop();
  EXPECT_FALSE(rig.client.running());
}

TEST(DiscordPresence, EventsAreLoggedOnlyInsideRunCallbacks)
{
  PresenceRig rig;
  discord::start();
  using E = presence::RecordingClient::Event;
  rig.client.inject(E::Ready, 0, "", "1234", "ann", "0007");
  rig.client.inject(E::Disconnected, 3, "pipe closed");
  rig.client.inject(E::Errored, 5, "bad handshake");
  rig.client.inject(E::JoinGame, 0, "secret-j");
  rig.client.inject(E::SpectateGame, 0, "secret-s");
  rig.client.inject(E::JoinRequest, 0, "", "99", "bob", "0001");
  // Capturing begins after the events are injected, so the lines it holds come from
  // run_callbacks(). Each event gives one line, in the order of injection, which the indices below
  // rely on.
  CaptureLog log(5);
  EXPECT_TRUE(log.lines().empty());
  discord::run_callbacks();
  ASSERT_EQ(log.lines().size(), 6u) << log.text();
  for (const auto& l : log.lines()) EXPECT_EQ(l.channel, "discord");
  EXPECT_EQ(log.lines()[0].text, "READY\n  user          : \"ann\"  (1234)\n  discriminator : \"0007\"\n");
  EXPECT_TRUE(log.contains(LogLevel::Note, "discord", "disconnected : \"pipe closed\" err-code 3\n"));
  EXPECT_TRUE(log.contains(LogLevel::Error, "discord", "bad handshake (err-code 5)\n"));
  EXPECT_EQ(log.lines()[3].text, "'join' requested\n");
  EXPECT_EQ(log.lines()[4].text, "'spectate' requested\n");
  EXPECT_EQ(log.lines()[5].text, "join request:\n  user          : \"bob\"  (99)\n  discriminator : \"0001\"\n");
  // The join and spectate events carry a secret; the log names the request but must not contain
  // the secret.
  EXPECT_EQ(log.count("secret"), 0u);
  log.clear();
  // The first call used up the events, so a second one has nothing to log.
  discord::run_callbacks();
  EXPECT_TRUE(log.lines().empty());
}

TEST(DiscordPresence, TheLoggingClientLogsUpdatesAndNoEvent)
{
  // A null client selects the one that writes each presence update to the log.
  discord::set_client(nullptr);
  CaptureLog log(5);
  discord::start();
  discord::show_level_start("Zen", "Blue Lake", -1);
  discord::run_callbacks();
  discord::stop();
  EXPECT_TRUE(log.contains(LogLevel::Note, "discord", "presence : state \"flying tolloway\", details \"\""));
  EXPECT_TRUE(log.contains("presence : state \"playing Zen mode\", details \"Blue Lake\""));
  for (const auto& l : log.lines()) EXPECT_EQ(l.channel, "discord");
}
