target_link_libraries(${name} PRIVATE render2d tarnis_pack)
