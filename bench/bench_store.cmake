target_link_libraries(${name} PRIVATE qw_common platform_store)
