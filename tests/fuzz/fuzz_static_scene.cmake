set(FUZZ_DEPS visual3d)
