// slc: translates one shader source to HLSL or Cg and prints the first error.
//   slc [-cg] [-vs|-fs] [-e entry] [-I folder] [-D name=value]... [-lines] [-nopp] [-o out] source
#include "Core/mem_Allocator.h"
#include "shader-language/sl_GeneratorHLSL.h"
#include "shader-language/sl_Parser.h"
#include "shader-language/sl_Preprocessor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The count lets main tell a parse failure that was already reported from a silent one.
class PrintCollector : public sl::MessageCollector {
public:
  void add_error(const char* text) override
  {
    // fputs adds no newline, so the line ends come from the message text.
    fputs(text, stderr);
    ++count;
  }
  int count = 0;
};

// Returns the exit code 2 so that main can return the call directly: 2 stands for a bad command
// line, 1 for a failure to read, preprocess, parse, generate or write.
int usage()
{
  fprintf(stderr, "usage: slc [-cg] [-vs|-fs] [-e entry] [-I folder] [-D name=value]... [-lines] [-nopp] [-o out] source\n"
                  "  -cg     print Cg instead of HLSL\n"
                  "  -vs     vertex stage; -fs fragment stage (the default)\n"
                  "  -lines  #line directives pointing at the source\n"
                  "  -nopp   no preprocessing\n");
  return 2;
}

// Appends to text in chunks of up to 64 KB, unconverted because of the binary mode. An empty file
// succeeds and adds nothing; false means that the open failed.
bool read_source(const char* path, std::string& text)
{
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) text.append(buffer, n);
  fclose(f);
  return true;
}

} // namespace

int main(int argc, char** argv)
{
  bool cg = false, lines = false, preprocess = true;
  int stage = 1;
  const char* entry = "main";
  const char* include = nullptr;
  const char* out_path = nullptr;
  const char* source = nullptr;
  std::string defines[64];
  int define_count = 0;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // Options with a value match only when another argument follows, so a trailing "-e" drops
    // through to the '-' test and prints the usage. Of several sources the last one wins.
    if (!strcmp(a, "-cg")) cg = true;
    else if (!strcmp(a, "-vs")) stage = 0;
    else if (!strcmp(a, "-fs")) stage = 1;
    else if (!strcmp(a, "-lines")) lines = true;
    else if (!strcmp(a, "-nopp")) preprocess = false;
    else if (!strcmp(a, "-e") && i + 1 < argc) entry = argv[++i];
    else if (!strcmp(a, "-I") && i + 1 < argc) include = argv[++i];
    else if (!strcmp(a, "-o") && i + 1 < argc) out_path = argv[++i];
    else if (!strcmp(a, "-D") && i + 1 < argc) {
      // Tested before the store, because defines and the args array below both hold 64 entries.
      if (define_count == 64) {
        fprintf(stderr, "slc: more than 64 defines\n");
        return 2;
      }
      // Name and value are joined into one argument: "-D FOG=1" is stored as "-DFOG=1".
      defines[define_count++] = std::string("-D") + argv[++i];
    }
    else if (a[0] == '-') return usage();
    else source = a;
  }
  if (!source) return usage();

  std::string text;
  if (!read_source(source, text)) {
    fprintf(stderr, "slc: can't read %s\n", source);
    return 1;
  }
  PrintCollector collector;
  sl::set_message_buffer(&collector);

  std::string folder;
  // Points at the last slash, so "shaders/sky.fx" gives the folder "shaders" and, one past the
  // slash, the input name "sky.fx".
  const char* name = strrchr(source, '/');
  if (include) folder = include;
  else if (name) folder.assign(source, size_t(name - source));
  else folder = ".";

  sl::Text preprocessed;
  if (preprocess) {
    // These pointers refer to the strings in defines, which must stay unchanged until mcpp_run
    // returns.
    const char* args[64];
    for (int i = 0; i < define_count; ++i) args[i] = defines[i].c_str();
    sl::mcpp_set_input_name(name ? name + 1 : source);
    bool ok = sl::mcpp_run(text.data(), text.size(), folder.c_str(), args, define_count, &preprocessed, &collector);
    // Cleared before the result is tested, so the failure path resets the name too.
    sl::mcpp_set_input_name(nullptr);
    if (!ok) {
      fprintf(stderr, "slc: failed to pre-process %s\n", source);
      return 1;
    }
  } else {
    preprocessed.append(text.data(), text.size());
  }

  sl::Tree tree(source);
  sl::Parser parser(source, preprocessed.c_str(), int(preprocessed.length()));
  if (!parser.parse(&tree)) {
    if (collector.count == 0) fprintf(stderr, "slc: failed to parse %s\n", source);
    return 1;
  }
  sl::Text output;
  int options = lines ? (sl::option_WriteLines | sl::option_WriteFileNames) : 0;
  bool ok = cg ? sl::GeneratorCG(&output).generate(&tree, stage, entry, options)
               : sl::GeneratorHLSL(&output).generate(&tree, stage, entry, options);
  if (!ok) return 1;
  // Opened only once generation has succeeded, so a failed translation leaves an existing output
  // file as it was.
  FILE* out = out_path ? fopen(out_path, "wb") : stdout;
  if (!out) {
    fprintf(stderr, "slc: can't write %s\n", out_path);
    return 1;
  }
  fwrite(output.c_str(), 1, output.length(), out);
  if (out != stdout) fclose(out);
  return 0;
}
