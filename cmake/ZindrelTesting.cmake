# zindrel_add_test(<Name> LIBS <targets...> [SOURCES <files...>] [LABELS <labels...>] [TIMEOUT <s>]
#                  [SESSION_BUS])
# One Qt Test executable per unit under test, registered with CTest. Every test runs on the
# offscreen platform, so local runs match CI. The time-out, 120 s unless given, is stretched by
# ZINDREL_SLOW_BUILD_FACTOR in the sanitizer builds.
# SESSION_BUS: the test runs on a D-Bus session bus of its own, which dbus-run-session starts and
# ends with it, so that a fake service of the test never meets the desktop's. Without
# dbus-run-session it sees no bus at all, and the cases that need one skip.
find_program(ZINDREL_DBUS_RUN_SESSION dbus-run-session)
function(zindrel_add_test name)
    cmake_parse_arguments(ARG "SESSION_BUS" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    if(NOT ARG_SOURCES)
        set(ARG_SOURCES ${name}.cpp)
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} zindrel_test_support Qt6::Test
                          zindrel_warnings)
    set(environment QT_QPA_PLATFORM=offscreen)
    if(ARG_SESSION_BUS AND ZINDREL_DBUS_RUN_SESSION)
        add_test(NAME ${name} COMMAND ${ZINDREL_DBUS_RUN_SESSION} -- $<TARGET_FILE:${name}>)
    else()
        add_test(NAME ${name} COMMAND ${name})
        if(ARG_SESSION_BUS)
            list(APPEND environment DBUS_SESSION_BUS_ADDRESS=)
        endif()
    endif()
    math(EXPR timeout "${ARG_TIMEOUT} * ${ZINDREL_SLOW_BUILD_FACTOR}")
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "${environment}" TIMEOUT ${timeout} LABELS "${ARG_LABELS}")
endfunction()
