# The version is written once, in project(); this header carries it into the code.
configure_file(${CMAKE_CURRENT_LIST_DIR}/ZindrelVersion.h.in
               ${CMAKE_BINARY_DIR}/generated/ZindrelVersion.h @ONLY)
add_library(zindrel_version INTERFACE)
target_include_directories(zindrel_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
