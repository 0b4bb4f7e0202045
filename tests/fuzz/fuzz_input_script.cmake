set(FUZZ_DEPS qw_shell)
