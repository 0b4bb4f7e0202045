set(FUZZ_DEPS engine_game tarnis_pack)
