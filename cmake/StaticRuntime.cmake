# The command-line programs carry their own copy of the C++ run-time library (GCC's
# run-time library exception allows it), so that a start loads the C library alone.
# Not for the Qt window, whose Qt libraries bring the shared one (two copies in one
# process would each have their own exceptions and allocator), nor under the sanitizers,
# which expect the shared one.
function(rbfinder_link_runtime_statically target)
    if(NOT WIN32 AND NOT RBFINDER_SANITIZE AND NOT RBFINDER_SANITIZE_THREAD AND NOT RBFINDER_FUZZ)
        target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
    endif()
endfunction()
