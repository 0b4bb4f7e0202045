set(FUZZ_DEPS services_store)
