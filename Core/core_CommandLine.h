#pragma once
// The program's command line: options ("-name", "/name", "-name=value", "-name:value") and plain arguments,
// with response files ("@file") expanded in place. Parsing waits for the first question.
#include <cstddef>
#include <cstdint>

#include "Core/core_Array.h"

class CommandLine {
public:
  static constexpr size_t MaxTextLength = 16383;
  static constexpr size_t MaxWordLength = 1023;

  explicit CommandLine(const char* text = nullptr);
  ~CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  void copy(CommandLine& other);

  bool has_option(const char* name);
  // The value of the first option of that name (case ignored): "" for an empty value, null when absent.
  const char* get_option(const char* name);

  // The text after response files were expanded (the original text before the first question).
  const char* text() const { return _text ? _text : ""; }
  int option_count();
  const char* option_name(int i);
  const char* option_value(int i);
  int argument_count();
  const char* argument(int i);

private:
  // Owned strings in order, on StrMem.
  using Words = Array<char*>;

  void parse();
  int find(const char* name);

  char* _text = nullptr;
  bool _parsed = false;
  Words _option_name{&mem::str_mem()};
  Words _option_value{&mem::str_mem()};
  Words _plain{&mem::str_mem()};
};
