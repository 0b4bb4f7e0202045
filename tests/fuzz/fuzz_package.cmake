set(FUZZ_DEPS resources)
