// Reading throughput of the text configuration and JSON readers on one generated document of about
// 5 MB, against nlohmann::json and RapidJSON reading the same content as JSON, in the same run.
// Figures are MB/s of input (bytes_per_second); the tree the engine builds is the full DataTree with
// hashed attribute names and pooled texts, the peers build their own DOMs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>

#include "Core/da_DataParser.h"

namespace {

// Holds the same records in two syntaxes. The JSON copy comes out somewhat larger because of its
// quotes, commas and longer booleans, so each benchmark counts the bytes of the copy it reads.
struct Documents {
  std::string text;
  std::string json;
};

// Records of mixed values: numbers, strings with escapes, booleans, colours-as-strings, nested nodes.
const Documents& documents()
{
  // Built once, on the first call, and shared by every benchmark through a const reference. Each
  // benchmark fetches it before its timed loop, so generating the text is not measured.
  static Documents d = [] {
    Documents out;
    out.text.reserve(6 << 20);
    out.json.reserve(6 << 20);
    out.json += "{\n";
    char buf[512];
    // Only the text copy decides when to stop. One JSON record is added for each text record, so
    // both copies end with the same entities.
    for (int i = 0; out.text.size() < (5u << 20); ++i) {
      // For i = 100 this writes speed 3.100, count 700, visible yes and a transform of 100.5,
      // -100.25, 1. The tag keeps its backslashes in the output, so a reader has escapes to
      // decode. A record stays well below the 512 bytes of buf.
      std::snprintf(buf, sizeof buf,
                    "entity%d {\n  name = \"object number %d\"\n  speed = %d.%03d\n  count = %d\n  visible = %s\n"
                    "  tag = \"a \\\"quoted\\\" word\"\n  transform { x = %d.5 ; y = -%d.25 ; z = %d }\n}\n",
                    i, i, i % 97, i % 1000, i * 7, i % 3 ? "yes" : "no", i % 500, i % 300, i % 11);
      out.text += buf;
      // The separator goes in front of every record but the first, because JSON allows no comma
      // after the last member.
      std::snprintf(buf, sizeof buf,
                    "%s\"entity%d\": {\n  \"name\": \"object number %d\",\n  \"speed\": %d.%03d,\n  \"count\": %d,\n"
                    "  \"visible\": %s,\n  \"tag\": \"a \\\"quoted\\\" word\",\n"
                    "  \"transform\": { \"x\": %d.5, \"y\": -%d.25, \"z\": %d }\n}",
                    i ? ",\n" : "", i, i, i % 97, i % 1000, i * 7, i % 3 ? "true" : "false", i % 500, i % 300, i % 11);
      out.json += buf;
    }
    out.json += "\n}\n";
    return out;
  }();
  return d;
}

void BM_Engine_TextConfig(benchmark::State& state)
{
  const std::string& doc = documents().text;
  // One parser and one tree serve all iterations, while the nlohmann and RapidJSON loops build and
  // destroy a document within each iteration.
  DataParser parser;
  DataTree tree;
  for (auto _ : state) {
    bool ok = parser.parse_memory(doc.data(), uint32_t(doc.size()), tree, DataParser::FormatText, "bench");
    if (!ok) state.SkipWithError(parser.last_error());
    benchmark::DoNotOptimize(tree.node_count());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
  // Read after the loop, so it describes the tree left by the last parse.
  state.counters["nodes"] = double(tree.node_count());
}

void BM_Engine_Json(benchmark::State& state)
{
  const std::string& doc = documents().json;
  DataParser parser;
  DataTree tree;
  for (auto _ : state) {
    bool ok = parser.parse_memory(doc.data(), uint32_t(doc.size()), tree, DataParser::FormatJSON, "bench");
    if (!ok) state.SkipWithError(parser.last_error());
    benchmark::DoNotOptimize(tree.node_count());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
  state.counters["nodes"] = double(tree.node_count());
}

void BM_Peer_Nlohmann(benchmark::State& state)
{
  const std::string& doc = documents().json;
  for (auto _ : state) {
    // Parsing throws on malformed input by default, so there is no result to check here.
    nlohmann::json j = nlohmann::json::parse(doc);
    benchmark::DoNotOptimize(j.size());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}

void BM_Peer_RapidJson(benchmark::State& state)
{
  const std::string& doc = documents().json;
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse(doc.data(), doc.size());
    if (d.HasParseError()) state.SkipWithError("rapidjson parse error");
    benchmark::DoNotOptimize(d.MemberCount());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}

void BM_Peer_RapidJsonInSitu(benchmark::State& state)
{
  const std::string& doc = documents().json;
  std::string copy;
  for (auto _ : state) {
    // In-situ parsing decodes strings inside the buffer and so overwrites it. Each iteration needs
    // a fresh copy, made while the clock is stopped.
    state.PauseTiming();
    copy = doc;
    state.ResumeTiming();
    rapidjson::Document d;
    // Needs a terminated buffer, which std::string provides. The document's strings point into
    // copy, which is declared outside the loop and so outlives d.
    d.ParseInsitu(copy.data());
    if (d.HasParseError()) state.SkipWithError("rapidjson parse error");
    benchmark::DoNotOptimize(d.MemberCount());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}

BENCHMARK(BM_Engine_TextConfig)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine_Json)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_RapidJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_RapidJsonInSitu)->Unit(benchmark::kMillisecond);

} // namespace
