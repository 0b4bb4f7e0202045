set(FUZZ_DEPS engine_physics)
