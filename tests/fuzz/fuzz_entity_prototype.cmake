set(FUZZ_DEPS engine_game)
