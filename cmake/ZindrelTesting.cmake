# zindrel_add_test(<Name> LIBS <targets...> [SOURCES <files...>] [LABELS <labels...>] [TIMEOUT <s>])
# One Qt Test executable per unit under test, registered with CTest. Every test runs on the
# offscreen platform, so local runs match CI. The time-out, 120 s unless given, is stretched by
# ZINDREL_SLOW_BUILD_FACTOR in the sanitizer builds.
function(zindrel_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    if(NOT ARG_SOURCES)
        set(ARG_SOURCES ${name}.cpp)
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} zindrel_test_support Qt6::Test
                          zindrel_warnings)
    add_test(NAME ${name} COMMAND ${name})
    math(EXPR timeout "${ARG_TIMEOUT} * ${ZINDREL_SLOW_BUILD_FACTOR}")
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${timeout} LABELS "${ARG_LABELS}")
endfunction()
