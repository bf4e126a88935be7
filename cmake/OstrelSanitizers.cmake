# The sanitizer builds (OSTREL_SANITIZE, OSTREL_TSAN): one INTERFACE target carries the flags, and
# ostrel_link_sanitizers() links it into every target the tree builds once all of them exist. A
# plain build's targets get nothing. The fuzz targets keep the flags of their own (fuzz/).
add_library(ostrel_sanitizers INTERFACE)

if(OSTREL_SANITIZE AND OSTREL_TSAN)
    message(FATAL_ERROR "OSTREL_TSAN and OSTREL_SANITIZE cannot be combined")
endif()
if(OSTREL_SANITIZE)
    # float-cast-overflow is not part of "undefined" in GCC; a float conversion of a huge
    # coordinate is exactly the fault to catch in the geometry code.
    target_compile_options(ostrel_sanitizers INTERFACE
        -fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
        -fno-sanitize-recover=undefined,float-cast-overflow)
    target_link_options(ostrel_sanitizers INTERFACE -fsanitize=address,undefined,float-cast-overflow)
elseif(OSTREL_TSAN)
    target_compile_options(ostrel_sanitizers INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(ostrel_sanitizers INTERFACE -fsanitize=thread)
endif()

# Links ostrel_sanitizers into every compiled target defined in DIR and the directories below it,
# but for those under the directories named after SKIP. It goes into the targets' own
# LINK_LIBRARIES only, so no target's link interface (nor the installed library's export) changes.
function(ostrel_link_sanitizers dir)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SKIP")
    if(dir IN_LIST ARG_SKIP)
        return()
    endif()
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
            set_property(TARGET ${target} APPEND PROPERTY LINK_LIBRARIES ostrel_sanitizers)
        endif()
    endforeach()
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        ostrel_link_sanitizers("${subdir}" SKIP ${ARG_SKIP})
    endforeach()
endfunction()
