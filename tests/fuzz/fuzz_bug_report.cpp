// Assertion texts and the log reach the report documents unchecked: whatever their bytes, every
// document must be well-formed XML and carry no zero byte inside (a zero byte ends a document).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <expat.h>

#include "Core/io_MemStream.h"
#include "diagnostics/dbg_AutoBugReport.h"

namespace {

void fuzz_report_check(const std::string& doc)
{
  XML_Parser p = XML_ParserCreate(nullptr);
  if (XML_Parse(p, doc.data(), int(doc.size()), 1) != XML_STATUS_OK) std::abort();
  XML_ParserFree(p);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 8192) return 0;
  // Pieces: expression, message, file and repro text, split at the first three 0x01 bytes.
  std::string parts[4];
  int at = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 1 && at < 3) {
      ++at;
      continue;
    }
    parts[at].push_back(char(data[i]));
  }
  uintptr_t addresses[3] = {uintptr_t(size), 0, uintptr_t(data[0 % (size ? size : 1)])};
  OutMemStream out;
  AutoBugReport::write_assert_documents(&out, parts[0].c_str(), parts[1].c_str(), parts[2].c_str(), int(size),
                                        (size & 1) != 0, parts[3].c_str(), addresses, size ? 3 : 0);
  const char* bytes = reinterpret_cast<const char*>(out.data());
  std::string doc;
  size_t zeros = 0;
  for (uint32_t i = 0; i < out.size(); ++i) {
    if (bytes[i] != 0) {
      doc.push_back(bytes[i]);
      continue;
    }
    fuzz_report_check(doc);
    doc.clear();
    ++zeros;
  }
  // Every document is ended by its zero: nothing follows the last one.
  if (zeros < 2 || !doc.empty()) std::abort();
  return 0;
}
