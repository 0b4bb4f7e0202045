# The game's theme and the tests' plain theme, without the tests' main.
target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/support_GameUITheme.cpp)
target_link_libraries(${name} PRIVATE qw_game render2d)
