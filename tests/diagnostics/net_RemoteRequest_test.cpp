/*
 * Checks the two registries that map a request name to a handler function, one for HTTP and one
 * for JSON. Handlers are added by name and looked up through handler_of, which hashes the name
 * with key_of and searches the table it is given. The tables are reached through static functions
 * and no test takes its entries out again, so the tests keep apart by their own name prefixes,
 * from "test-a/" to "test-d/". A CaptureLog opened before the registration collects the notes it
 * writes.
 */
#include <gtest/gtest.h>

#include <string>

#include "Core/core_Hash.h"
#include "Core/core_SimpleConfig.h"
#include "Core/io_MemStream.h"
#include "diagnostics/net_RemoteRequest.h"
#include "tests/support/support_CaptureLog.h"

namespace {

void answer_one(const SimpleConfig&, OutMemStream& out) { out.printf("one"); }
void answer_two(const SimpleConfig& params, OutMemStream& out) { out.printf("two %g", params.get_float("line")); }

// Gives null for a name that has no entry, so run must not be called with an unchecked result.
RemoteRequest::Handler handler_of(const RemoteRequest::Table& t, const char* name)
{
  const RemoteRequest::Table::Entry* e = t.find(RemoteRequest::key_of(name));
  return e ? e->value : nullptr;
}

std::string run(RemoteRequest::Handler h, const char* params)
{
  SimpleConfig c;
  c.parse(params);
  OutMemStream out;
  h(c, out);
  // The length is passed on, so the text does not depend on a zero after the stream's last byte.
  return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

TEST(RemoteRequest, CapitalsNameTheSameEntryAndReplaceIt)
{
  support::CaptureLog log(4);
  RemoteRequest::add_http_handler("test-a/debug-run", answer_one);
  RemoteRequest::add_http_handler("TEST-A/DEBUG-RUN", answer_two);
  EXPECT_TRUE(log.contains(LogLevel::Note, "RemoteRequest", "registered \"test-a/debug-run\" HTTP-handler\n"));
  // The log shows the name as it was given; lower case is used for the key only.
  EXPECT_TRUE(log.contains(LogLevel::Note, "RemoteRequest", "registered \"TEST-A/DEBUG-RUN\" HTTP-handler\n"));
  EXPECT_EQ(handler_of(RemoteRequest::http_handlers(), "Test-A/Debug-Run"), &answer_two);
  // The parameter text is parsed into a config, get_float gives 12 and %g prints it without
  // decimals, hence "two 12".
  EXPECT_EQ(run(handler_of(RemoteRequest::http_handlers(), "test-a/debug-run"), "line = 12"), "two 12");
  // The key is the hash of the lower-cased text, nothing else.
  EXPECT_EQ(RemoteRequest::key_of("TEST-A/DEBUG-RUN"), calc_hash("test-a/debug-run"));
}

TEST(RemoteRequest, HttpAndJsonRegistriesAreApart)
{
  support::CaptureLog log(4);
  RemoteRequest::add_http_handler("test-b/cur-line", answer_one);
  RemoteRequest::add_json_handler("test-b/cur-line", answer_two);
  EXPECT_TRUE(log.contains("registered \"test-b/cur-line\" JSON-handler\n"));
  EXPECT_EQ(handler_of(RemoteRequest::http_handlers(), "test-b/cur-line"), &answer_one);
  EXPECT_EQ(handler_of(RemoteRequest::json_handlers(), "test-b/cur-line"), &answer_two);
  EXPECT_EQ(handler_of(RemoteRequest::json_handlers(), "test-b/never-registered"), nullptr);
}

TEST(RemoteRequest, LongNamesAreKeyedOnTheir507FirstCharacters)
{
  std::string name = "test-c/" + std::string(593, 'X');
  ASSERT_EQ(name.size(), 600u);
  support::CaptureLog log(4);
  RemoteRequest::add_json_handler(name.c_str(), answer_one);
  EXPECT_TRUE(log.contains("registered \"" + name + "\" JSON-handler\n"));

  // 7 characters of prefix and 500 of the rest make the 507 that count, already in lower case as
  // the key has them.
  std::string cut = "test-c/" + std::string(500, 'x');
  EXPECT_EQ(RemoteRequest::key_of(name.c_str()), calc_hash(cut.c_str()));
  // Differences past the cut do not make another entry.
  std::string other = cut + "something else";
  // 507 and 14 characters make 521; the 14 extra ones are dropped before hashing, so the entry of
  // the 600-character name is found.
  EXPECT_EQ(handler_of(RemoteRequest::json_handlers(), other.c_str()), &answer_one);
  // A null name is accepted and gets the key of the empty text.
  EXPECT_EQ(RemoteRequest::key_of(nullptr), calc_hash(""));
}

TEST(RemoteRequest, ManyNamesGrowTheTableAndStayFound)
{
  for (int i = 0; i < 200; ++i) {
    std::string n = "test-d/name-" + std::to_string(i);
    RemoteRequest::add_json_handler(n.c_str(), (i & 1) ? answer_one : answer_two);
  }
  // A lower bound, because entries of other tests in the same process may sit in this table too.
  EXPECT_GE(RemoteRequest::json_handlers().slot_count(), 256u);
  // Looked up only after all 200 are in, so names added before the table grew must have survived
  // the move. Odd numbers have answer_one, even ones answer_two.
  for (int i = 0; i < 200; ++i) {
    std::string n = "TEST-D/NAME-" + std::to_string(i);
    EXPECT_EQ(handler_of(RemoteRequest::json_handlers(), n.c_str()), (i & 1) ? &answer_one : &answer_two) << n;
  }
}

} // namespace
