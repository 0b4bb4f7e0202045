# The course kit and the headless frame of play (render device, physics, entities) of the game's tests,
# built where the tests are.
set(FUZZ_DEPS tarnis_test_play)
if(NOT TARGET tarnis_test_play)
  set(FUZZ_SKIP ON)
endif()
