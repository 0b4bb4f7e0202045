find_package(liblzf CONFIG REQUIRED)
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
target_link_libraries(${name} PRIVATE liblzf::liblzf PkgConfig::LZ4)
