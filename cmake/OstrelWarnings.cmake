# One INTERFACE target carries the project's warning flags; every target links it privately.
add_library(ostrel_warnings INTERFACE)
target_compile_options(ostrel_warnings INTERFACE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic>)
