# Strict warnings for our own targets; Qt's headers are system headers and stay quiet.
add_library(zindrel_warnings INTERFACE)
target_compile_options(zindrel_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast
    -Wnon-virtual-dtor -Woverloaded-virtual
    $<$<BOOL:${ZINDREL_WERROR}>:-Werror>)
