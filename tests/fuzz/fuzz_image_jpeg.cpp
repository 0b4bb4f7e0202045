/*
 * Runs the fuzzer's bytes through Image32::load_jpeg and the shared row check.
 */
#include "tests/fuzz/fuzz_image_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  return fuzz_image_reader<&Image32::load_jpeg>(data, size);
}
