target_link_libraries(${name} PRIVATE driver qw_shell)
