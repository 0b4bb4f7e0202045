#pragma once
// Where the translator's messages go: the caller's collector, or the log when none is set.
#include "Core/dbg_Log.h"

namespace sl {

// The narrow collector interface the translator reports into; the engine's message log adapts to it.
class MessageCollector {
public:
  virtual ~MessageCollector() = default;
  virtual void add_error(const char* text) = 0;
  // Diagnostics that do not fail anything; collectors that do not tell them apart take them as errors.
  virtual void add_warning(const char* text) { add_error(text); }
};

void set_message_buffer(MessageCollector* collector);
MessageCollector* message_buffer();
void message(const char* format, ...) TARNIS_PRINTF(1, 2);

} // namespace sl
