/*
 * Feeds short texts to the lexer and checks kinds, names, values, positions and errors. A lexer
 * stands on its first token as soon as it is constructed, so tests read get_token first and call
 * next to move on. For the same reason a Collector must be created before the lexer, or an error
 * in the first token would be missed. The lex helper walks a whole text this way, and kinds keeps
 * just the numbers.
 */
#include "shader-language/sl_Lexer.h"

#include "sl_TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Tok {
  int kind;
  std::string text;
};

// Returns each token up to and including the end-of-stream token, so a text with one word gives
// two entries.
std::vector<Tok> lex(const std::string& text, sltest::Collector* collector = nullptr)
{
  sltest::Collector local;
  sl::Lexer lexer("lex.sl", text.data(), int(text.size()));
  std::vector<Tok> out;
  // The bound keeps a lexer that never reaches the end from hanging the test. Texts passed here
  // must stay under 1000 tokens.
  for (int guard = 0; guard < 1000; ++guard) {
    // Names are cut at 255 characters, which with the terminator just fills this buffer.
    char name[256];
    lexer.get_token_name(name);
    out.push_back({lexer.get_token(), name});
    if (lexer.get_token() == sl::token_EndOfStream) break;
    lexer.next();
  }
  // Assigns rather than appends, so the caller's collector ends up holding what the local one
  // gathered in this run.
  if (collector) collector->messages = local.messages;
  return out;
}

std::vector<int> kinds(const std::string& text)
{
  std::vector<int> k;
  for (auto& t : lex(text)) k.push_back(t.kind);
  return k;
}

TEST(SlLexer, EveryKeywordHasItsKindAndName)
{
  // Pins both ends of the table before the loop relies on its order.
  ASSERT_STREQ(sl::keyword_text[0], "float");
  ASSERT_STREQ(sl::keyword_text[65], "write_mask");
  for (int i = 0; i < sl::kKeywordCount; ++i) {
    auto toks = lex(sl::keyword_text[i]);
    ASSERT_EQ(toks.size(), 2u);
    // A keyword's kind is 256 plus its index, which keeps it clear of single-character tokens.
    // Index 65 gives 321, and the operators continue at 322, so a keyword inserted in the middle
    // would shift every later number.
    EXPECT_EQ(toks[0].kind, 256 + i) << sl::keyword_text[i];
    char name[256];
    sl::Lexer::token_name(256 + i, name);
    EXPECT_STREQ(name, sl::keyword_text[i]);
  }
  // Spot checks against the numbering callers store.
  EXPECT_EQ(kinds("sampler2DMS")[0], 288);
  EXPECT_EQ(kinds("if")[0], 289);
  EXPECT_EQ(kinds("vertex_in")[0], 298);
  EXPECT_EQ(kinds("sampler_state")[0], 316);
  // Words the parser compares as text are plain identifiers; keywords are case-sensitive.
  for (const char* word : {"linear", "pipeline", "stage", "sample", "Float", "WHILE", "ZEnable"})
    EXPECT_EQ(kinds(word)[0], sl::token_Identifier) << word;
}

// Operators of two characters have numbers of their own, while single characters use their
// character code as kind.
TEST(SlLexer, OperatorsAndTheirNames)
{
  struct Case {
    const char* text;
    int kind;
  } cases[] = {
    {"<=", 322}, {">=", 323}, {"==", 324}, {"!=", 325}, {"++", 326}, {"--", 327}, {"+=", 328},
    {"-=", 329}, {"*=", 330}, {"/=", 331}, {"&&", 332}, {"||", 333}, {"!", '!'}, {"&", '&'},
    {"~", '~'},  {"^", '^'},  {"?", '?'},  {"\"", '"'},
  };
  for (auto& c : cases) {
    auto toks = lex(c.text);
    EXPECT_EQ(toks[0].kind, c.kind) << c.text;
    EXPECT_EQ(toks[0].text, c.text);
  }
  char name[256];
  // After the operators come three literal kinds, named by their type, then identifier and end of
  // stream. 339 is the first number past the end, and like a negative one it must yield "unknown".
  const std::pair<int, const char*> names[] = {{334, "float"}, {335, "half"}, {336, "int"}, {337, "identifier"},
                                              {338, "<eof>"},  {339, "unknown"}, {-5, "unknown"}};
  for (auto& n : names) {
    sl::Lexer::token_name(n.first, name);
    EXPECT_STREQ(name, n.second) << n.first;
  }
}

TEST(SlLexer, TokenSequences)
{
  using V = std::vector<int>;
  const int I = sl::token_Identifier, N = sl::token_IntLiteral, F = sl::token_FloatLiteral, H = sl::token_HalfLiteral,
            E = sl::token_EndOfStream;
  struct Case {
    const char* text;
    V expected;
  } cases[] = {
    {"x+=1", {I, 328, N, E}},
    {"x+ =1", {I, '+', '=', N, E}},
    {"a%b", {I, E}},
    {"1.x", {N, '.', I, E}},
    {"0x1F;", {N, ';', E}},
    {"1 12", {N, N, E}},
    {"1.5 1e3 1. 2f .5", {F, F, F, F, F, E}},
    {"0.5h", {H, E}},
    {"2D", {I, E}},
    {"%", {I, E}},
    {"-1", {'-', N, E}},
    {"a\"b c\"", {I, I, E}}, // a double quote does not end an identifier
    {"inf nan 0x1p3", {I, I, I, E}},
    {"foo /* never closed", {I, E}},
    {"a // comment\nb", {I, I, E}},
    {"# pragma once\nx", {I, E}},
    {"#  pragma pack\nx", {I, E}},
    {"#pragmaonce x", {I, I, E}},
    {"#define X", {I, I, E}},
  };
  for (auto& c : cases) EXPECT_EQ(kinds(c.text), c.expected) << c.text;
}

TEST(SlLexer, LiteralValues)
{
  sl::Lexer a("v", "0x1F", 4);
  // Hexadecimal digits are read by value: 1 * 16 + 15 = 31.
  EXPECT_EQ(a.get_int(), 31);
  sl::Lexer b("v", ".5", 2);
  EXPECT_FLOAT_EQ(b.get_float(), 0.5f);
  sl::Lexer c("v", "1e3f", 4);
  EXPECT_EQ(c.get_token(), sl::token_FloatLiteral);
  EXPECT_FLOAT_EQ(c.get_float(), 1000.f);
  auto toks = lex("1.5 42");
  // A literal's name is its value printed again, not the source spelling, so 1.5 gains decimals.
  EXPECT_EQ(toks[0].text, "1.500000");
  EXPECT_EQ(toks[1].text, "42");
}

TEST(SlLexer, TextNeedNotBeTerminated)
{
  // The number ends where the given length ends, even though more digits follow in memory.
  const char text[] = "12345";
  sl::Lexer lexer("v", text, 2);
  EXPECT_EQ(lexer.get_token(), sl::token_IntLiteral);
  EXPECT_EQ(lexer.get_int(), 12);
  lexer.next();
  EXPECT_EQ(lexer.get_token(), sl::token_EndOfStream);
}

TEST(SlLexer, LinesAndLineDirectives)
{
  // The directive sets the number of the line after it, so b is on 10 and c on 20. The comment
  // starts on 21 and contains one line end, which puts d on 22.
  std::string text = "a\n#line 10\nb\n#line 20 \"other.sl\"\nc\n/* x\ny */ d";
  sltest::Collector collector;
  sl::Lexer lexer("main.sl", text.data(), int(text.size()));
  EXPECT_EQ(lexer.get_line(), 1);
  EXPECT_STREQ(lexer.get_file_name(), "main.sl");
  lexer.next();
  EXPECT_EQ(lexer.get_line(), 10);
  // A directive without a file name changes only the line number.
  EXPECT_STREQ(lexer.get_file_name(), "main.sl");
  lexer.next();
  EXPECT_EQ(lexer.get_line(), 20);
  EXPECT_STREQ(lexer.get_file_name(), "other.sl");
  lexer.next();
  EXPECT_EQ(lexer.get_line(), 22);
  // error takes printf-style arguments and puts the current file and line in front.
  lexer.error("boom %d", 1);
  ASSERT_EQ(collector.messages.size(), 1u);
  EXPECT_EQ(collector.messages[0], "other.sl(22) : boom 1\n");
}

TEST(SlLexer, BadLineDirectives)
{
  // One character more than the longest accepted name.
  std::string long_name(255, 'n');
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
    {"#line x\n", "syntax error: expected line number after #line"},
    {"#line \n5\n", "syntax error: expected line number after #line"},
    {"#line 5x\n", "syntax error: expected line number after #line"},
    {"#line 5 name\n", "syntax error: expected '\"' after line number near #line"},
    {"#line 5 \"a\nb\"\n", "syntax error: expected '\"' before end of line near #line"},
    {"#line 5 \"abc", "syntax error: expected '\"' before end of file near #line"},
    {"#line 5 \"" + long_name + "\"\n", "syntax error: file name too long near #line"},
    {"#line 5 \"a\" x\n", "syntax error: unexpected input after file name near #line"},
  };
  for (auto& c : cases) {
    sltest::Collector collector;
    // The word appended here would show up as a token if reading went on after the bad directive.
    auto toks = lex(c.text + "after", &collector);
    ASSERT_EQ(collector.messages.size(), 1u) << c.text;
    EXPECT_NE(collector.messages[0].find(c.message), std::string::npos) << collector.messages[0];
    EXPECT_EQ(toks.back().kind, sl::token_EndOfStream);
    // Just the end-of-stream token is left, since an error ends the stream.
    EXPECT_EQ(toks.size(), 1u) << c.text;
  }
  // A name of 254 characters is still accepted.
  std::string ok = "#line 3 \"" + std::string(254, 'n') + "\"\nx";
  sltest::Collector collector;
  sl::Lexer lexer("f", ok.data(), int(ok.size()));
  EXPECT_EQ(lexer.get_token(), sl::token_Identifier);
  EXPECT_EQ(strlen(lexer.get_file_name()), 254u);
  EXPECT_TRUE(collector.messages.empty());
}

// After an error the lexer reports end of stream for good: next does not revive it, and a second
// error is dropped.
TEST(SlLexer, OnlyTheFirstErrorIsReported)
{
  sltest::Collector collector;
  sl::Lexer lexer("f.sl", "a b c", 5);
  lexer.error("first");
  EXPECT_EQ(lexer.get_token(), sl::token_EndOfStream);
  lexer.next();
  EXPECT_EQ(lexer.get_token(), sl::token_EndOfStream);
  lexer.error("second");
  ASSERT_EQ(collector.messages.size(), 1u);
  EXPECT_EQ(collector.messages[0], "f.sl(1) : first\n");
}

TEST(SlLexer, LongIdentifiersAndStringsAreCut)
{
  std::string id(400, 'q');
  auto toks = lex(id + " z");
  ASSERT_EQ(toks.size(), 3u);
  // The surplus characters are discarded rather than turned into another token, which is why z
  // comes next.
  EXPECT_EQ(toks[0].text.size(), 255u);
  EXPECT_EQ(toks[1].text, "z");

  std::string text = "\"" + std::string(300, 's') + "\" next";
  sl::Lexer lexer("f", text.data(), int(text.size()));
  // The lexer delivers only the opening quote. The text is read on request by scan_string, which
  // then presents it as an identifier token.
  ASSERT_EQ(lexer.get_token(), '"');
  lexer.scan_string();
  EXPECT_EQ(lexer.get_token(), sl::token_Identifier);
  EXPECT_EQ(strlen(lexer.get_identifier()), 255u);
  lexer.next();
  // The closing quote is consumed along with the string, even when the text was cut.
  EXPECT_STREQ(lexer.get_identifier(), "next");
}

} // namespace
