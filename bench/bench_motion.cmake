target_link_libraries(${name} PRIVATE animation tarnis_pack)
