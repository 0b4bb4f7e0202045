#pragma once
// What the preprocessor library produces during a run and the files it has open: the captured text, where
// its messages go, the open-file table and the folder relative includes are resolved against.
#include "Core/core_Array.h"
#include "Core/core_PathName.h"
#include "Core/io_MemStream.h"
#include "shader-language/sl_Messages.h"

#include <cstdint>

namespace sl {

// One file the preprocessor has open; the handle is what the library sees as the file.
struct McppFile {
  PathName path;
  uint32_t handle;
  uint32_t state;
  io::InStream* stream;
};

// The open files in opening order (the run's own input first), the folder relative include names are
// resolved against, the capture stream of the current run's text, and where its messages go (null outside
// a run). They live from before the program's entry point to its exit; one run at a time.
extern Array<McppFile> mcpp_files;
extern PathName mcpp_base_dir;
extern OutMemStream mcpp_output;
extern MessageCollector* mcpp_messages;

// The library's character, text and formatted output functions; destination 0 is the text, 1 the messages,
// anything else is dropped. Each returns 0.
int mcpp_output_char(int character, int destination);
int mcpp_output_text(const char* text, int destination);
int mcpp_output_format(int destination, const char* format, ...) TARNIS_PRINTF(2, 3);

} // namespace sl
