# The test resource class comes from the test support sources (not the library: that one brings a test
# main of its own); the package writer from the content library.
target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/support_PackageWriter.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/support_Files.cpp)
target_link_libraries(${name} PRIVATE resources tarnis_pack)
