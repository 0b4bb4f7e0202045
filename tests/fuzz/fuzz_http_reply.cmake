set(FUZZ_DEPS platform_net)
