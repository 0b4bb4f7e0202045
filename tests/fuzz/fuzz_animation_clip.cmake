set(FUZZ_DEPS animation)
