target_link_libraries(${name} PRIVATE engine_game animation visual3d resources tarnis_pack)
