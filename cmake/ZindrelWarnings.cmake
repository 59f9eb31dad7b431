# Strict warnings for our own targets; Qt's headers are system headers and stay quiet.
add_library(zindrel_warnings INTERFACE)
target_compile_options(zindrel_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    $<$<BOOL:${ZINDREL_WERROR}>:-Werror>)

# While the tree is being filled in, a target whose sources are not all there yet is skipped.
function(zindrel_sources_present out)
    foreach(src IN LISTS ARGN)
        if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${src})
            message(STATUS "skipping target: ${CMAKE_CURRENT_SOURCE_DIR}/${src} missing")
            set(${out} FALSE PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${out} TRUE PARENT_SCOPE)
endfunction()
