#pragma once
// The developer console's commands: a typed line runs as a script chunk, or its first word names an
// alias of a script function and the other words become the call's arguments.
#include "Core/core_Array.h"
#include "Core/core_Module.h"

class Console : public Module {
public:
  static constexpr const char* ChunkName = "console";

  Console();
  ~Console() override;

  const char* name() const override { return "Console"; }
  bool on_uninitialize() override;

  // Hands the text to the script environment; true once handed over.
  bool exec(const char* text);
  // Runs the line through the alias its first word names; false for an empty line or an unknown word.
  bool run_alias(const char* line);

  // An alias typed as "name", or "group.name" when a group is given, that calls the script function.
  void add_alias(const char* function, const char* name, const char* group = nullptr);
  void clear_aliases();
  uint32_t alias_count() const { return _aliases.count(); }

private:
  struct Alias {
    char* function;
    char* name;
    char* group;
  };

  Array<Alias> _aliases{&mem::tmp_mem()};
};
