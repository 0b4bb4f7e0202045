set(FUZZ_DEPS engine_game platform_spine)
