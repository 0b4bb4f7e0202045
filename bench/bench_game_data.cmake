target_link_libraries(${name} PRIVATE qw_data)
target_compile_definitions(${name} PRIVATE QW_CONTENT_DIR="${PROJECT_SOURCE_DIR}/content")
