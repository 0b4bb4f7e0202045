set(FUZZ_DEPS engine_game engine_logic3d)
