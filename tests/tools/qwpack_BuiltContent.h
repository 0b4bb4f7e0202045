#pragma once
// The checkout's content as this tree's build made it. The tests that only read the built game share
// that one build instead of each making its own (a full content build is seconds, more under the
// sanitizers); the tests of the content build itself still build into folders of their own.
#include <gtest/gtest.h>

#include <string>

#include "tools/qwpack/qwpack_ContentBuild.h"

namespace qwpack_test {

// The folder holding the built start-up file, archive and packages. A tree whose content is built for
// the developer variant has another start-up file beside them: there the plain content is built into
// `fallback_dir` once for the caller.
inline std::string built_checkout_content(const std::string& fallback_dir)
{
#ifdef TARNIS_BUILT_CONTENT_DIR
  (void)fallback_dir;
  return TARNIS_BUILT_CONTENT_DIR;
#else
  qwpack::BuildOptions o;
  o.content_dir = TARNIS_CONTENT_DIR;
  o.out_dir = fallback_dir;
  qwpack::BuildReport r;
  if (!qwpack::build_content(o, &r)) ADD_FAILURE() << (r.errors.empty() ? "content build failed" : r.errors[0]);
  return fallback_dir;
#endif
}

} // namespace qwpack_test
