set(FUZZ_DEPS render2d)
