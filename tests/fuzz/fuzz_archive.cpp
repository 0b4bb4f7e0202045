// Archive files come from disk: any bytes must be refused or mounted so that every entry opens inside
// the data it was read with.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Core/dbg_Log.h"
#include "Core/io_ArchiveFS.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > (1u << 20)) return 0;
  static const std::string path = "/tmp/tarnis_fuzz_archive_" + std::to_string(getpid()) + ".tarc";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  ArchiveFS fs;
  fs.bind(path.c_str(), nullptr, 4096);
  if (fs.bound()) {
    io::PathList names(&mem::tmp_mem());
    fs.list_files("*", &names);
    for (const io::PathString& n : names) {
      io::InStream* s = fs.open_read(n.begin());
      if (!s) continue;
      uint8_t sink[256];
      while (s->read(sizeof sink, sink) == sizeof sink) {
      }
      fs.close(s);
    }
    fs.shutdown();
  }
  return 0;
}
