#pragma once
// Runs shader text through the C preprocessor library, with includes served by an include resolver.
#include "Core/io_Stream.h"
#include "shader-language/sl_CodeWriter.h"
#include "shader-language/sl_IncludeResolver.h"
#include "shader-language/sl_Messages.h"

#include <cstddef>

namespace sl {

// The name under which the main input is known to the preprocessor ("<input>" when null).
void mcpp_set_input_name(const char* name);
const char* mcpp_input_name();

// Where includes come from during runs; null (the default) serves them from the run's include folder.
void mcpp_set_include_resolver(IncludeResolver* resolver);

// Preprocesses the whole input and writes the result to the output; true when the preprocessor succeeded.
// The argument list passed on is "<mcpp>", "-W 2", the arguments in order, then the input name; fewer
// than 126 arguments. Diagnostics become error entries of the collector.
bool mcpp_run(io::InStream& input, const char* include_folder, const char* const* arguments, int argument_count,
              io::OutStream& output, MessageCollector* collector);
// The same over text in memory, appending the result to a text.
bool mcpp_run(const char* input, size_t input_size, const char* include_folder, const char* const* arguments,
              int argument_count, Text* output, MessageCollector* collector);

// Blocks of the library's heap still held between runs: those of the last run it keeps for the next.
size_t mcpp_heap_blocks();

// The argument list of the last run, as the library received it (the texts are the callers'; the last one
// is the input name of that run).
int mcpp_last_argument_count();
const char* mcpp_last_argument(int index);

} // namespace sl
