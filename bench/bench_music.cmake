target_link_libraries(${name} PRIVATE audio tarnis_pack)
