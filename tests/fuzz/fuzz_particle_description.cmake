set(FUZZ_DEPS effect visual3d)
