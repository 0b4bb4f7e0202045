set(FUZZ_DEPS platform_store)
