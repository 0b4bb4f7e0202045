set(FUZZ_DEPS diagnostics expat)
