#pragma once
// What the shell needs of the script environment: running one expression as a named chunk. The script
// environment installs itself here when it starts; until then nothing runs and the caller is told so.
#include <cstdint>

class ScriptHost {
public:
  virtual ~ScriptHost() = default;
  // Compiles the text as a chunk of that name and runs it; errors are the environment's to report.
  virtual void exec_expression(const char* text, const char* chunk_name, uint32_t flags) = 0;
};

// Installs the environment (null removes it); returns the previous one.
ScriptHost* set_script_host(ScriptHost* host);
ScriptHost* script_host();
