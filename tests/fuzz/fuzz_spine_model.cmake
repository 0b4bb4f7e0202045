set(FUZZ_DEPS engine_game services_spine)
