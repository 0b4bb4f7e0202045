target_link_libraries(${name} PRIVATE qw_common services_store)
