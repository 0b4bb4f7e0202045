# The headless frame of play of the game's tests and the game's monster and flyer behaviours.
target_link_libraries(${name} PRIVATE tarnis_test_play qw_entities)
