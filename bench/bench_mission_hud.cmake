# The HUD and the game library.
target_link_libraries(${name} PRIVATE qw_game render2d)
