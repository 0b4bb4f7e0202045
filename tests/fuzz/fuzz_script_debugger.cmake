set(FUZZ_DEPS scripting)
