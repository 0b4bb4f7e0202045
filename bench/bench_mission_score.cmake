# The course kit and the headless frame of play of the game's tests, the mission of the game.
target_link_libraries(${name} PRIVATE tarnis_test_play qw_game)
