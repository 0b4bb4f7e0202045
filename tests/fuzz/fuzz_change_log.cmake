set(FUZZ_DEPS qw_game)
