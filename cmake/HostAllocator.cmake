# The host process allocates with jemalloc: every rebuild of playback frees one decoder's frame
# pools and allocates the next one's, and glibc's allocator keeps what the old one freed (its
# thresholds grow with the largest blocks), 11 MB more after a few rebuilds at 320x180, and then
# a little more each thousand. jemalloc reuses the freed blocks and returns the rest to the system
# within seconds. Sanitizers bring allocators of their own, so their builds keep the default, and
# jemalloc is looked for only where a program (the host, or a benchmark that stands in for it)
# asks for it.
function(mirawall_use_host_allocator target)
  if(MIRAWALL_SANITIZE)
    return()
  endif()
  if(NOT TARGET PkgConfig::JEMALLOC)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(JEMALLOC REQUIRED IMPORTED_TARGET GLOBAL jemalloc)
  endif()
  # Linked whether or not the program names one of its symbols: it replaces malloc by being there.
  target_link_libraries(${target} PRIVATE -Wl,--push-state,--no-as-needed PkgConfig::JEMALLOC -Wl,--pop-state)
endfunction()
