# Strict warnings for our own targets; Qt's headers are system headers and stay quiet.
add_library(zindrel_warnings INTERFACE)
target_compile_options(zindrel_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    $<$<BOOL:${ZINDREL_WERROR}>:-Werror>)

