# The HUD and the game library; the live pair's markers come from the tests' part world.
target_link_libraries(${name} PRIVATE qw_game qw_entities render2d tarnis_test_support)
