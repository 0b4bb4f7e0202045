set(FUZZ_DEPS driver)
