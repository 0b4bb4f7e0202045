set(FUZZ_DEPS qw_data)
