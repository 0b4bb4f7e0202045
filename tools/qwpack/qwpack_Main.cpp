// qwpack: builds the game's content.
//   qwpack [--force] [--startup <file>] [--define NAME=VALUE]... <content folder> <output folder>
//   qwpack [--force] --package <listing> <content folder> <output folder>   (that one package only)
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/qwpack/qwpack_ContentBuild.h"

// Shader programs go through the preprocessor library, which keeps one normalised path per run.
extern "C" const char* __lsan_default_suppressions() { return "leak:xmalloc\n"; }

namespace {

int usage()
{
  std::fprintf(stderr,
               "usage: qwpack [--force] [--startup <file>] [--define NAME=VALUE]... <content folder> <output folder>\n");
  return 2;
}

} // namespace

int main(int argc, char** argv)
{
  qwpack::BuildOptions o;
  std::string positional[2];
  int npos = 0;
  std::string listing;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!std::strcmp(a, "--force")) o.force = true;
    else if (!std::strcmp(a, "--startup") && i + 1 < argc) o.startup_source = argv[++i];
    else if (!std::strcmp(a, "--package") && i + 1 < argc) listing = argv[++i];
    else if (!std::strcmp(a, "--define") && i + 1 < argc) {
      std::string d = argv[++i];
      size_t eq = d.find('=');
      if (eq == std::string::npos || eq == 0) return usage();
      o.startup_defines.push_back(d.substr(0, eq) + " " + d.substr(eq + 1));
    } else if (a[0] == '-' || npos == 2) return usage();
    else positional[npos++] = a;
  }
  if (npos != 2) return usage();
  o.content_dir = positional[0];
  o.out_dir = positional[1];
  // A new tool may write records differently: everything it built before counts as stale.
  o.extra_inputs.push_back("/proc/self/exe");

  qwpack::BuildReport r;
  bool ok = listing.empty() ? qwpack::build_content(o, &r) : qwpack::build_package(o, listing, &r);
  for (const std::string& e : r.errors) std::fprintf(stderr, "%s\n", e.c_str());
  for (const std::string& b : r.built) std::printf("qwpack: wrote %s/%s\n", o.out_dir.c_str(), b.c_str());
  if (!ok) std::fprintf(stderr, "qwpack: content build failed, previous output kept\n");
  return ok ? 0 : 1;
}
