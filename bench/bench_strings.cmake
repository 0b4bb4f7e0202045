pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
target_link_libraries(${name} PRIVATE PkgConfig::XXHASH)
