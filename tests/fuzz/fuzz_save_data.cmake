set(FUZZ_DEPS qw_common)
