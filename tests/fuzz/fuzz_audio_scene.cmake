set(FUZZ_DEPS audio)
