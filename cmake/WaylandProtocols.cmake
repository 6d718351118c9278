# Client code for Wayland protocol extensions, which wayland-scanner makes from each protocol's XML
# file at build time. Every target that speaks a protocol the library does not (the host's modes,
# the idle watcher, the tests' small clients) takes it from here.
pkg_get_variable(WAYLAND_SCANNER wayland-scanner wayland_scanner)
# Debian's wayland-protocols: the stable, staging and unstable extensions.
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)

# mw_wayland_client_protocols(<target> <xml file>...): compiles each protocol's client code into the
# target. The header, "<name>-client-protocol.h" for the file <name>.xml, is generated into the
# protocols/ folder of the target's build folder, which only that target's sources see.
function(mw_wayland_client_protocols target)
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/protocols)
  foreach(xml IN LISTS ARGN)
    get_filename_component(name ${xml} NAME_WLE)
    add_custom_command(
      OUTPUT ${gen}/${name}-client-protocol.h ${gen}/${name}-protocol.c
      COMMAND ${CMAKE_COMMAND} -E make_directory ${gen}
      COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${gen}/${name}-client-protocol.h
      COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${gen}/${name}-protocol.c
      DEPENDS ${xml} VERBATIM)
    target_sources(${target} PRIVATE ${gen}/${name}-client-protocol.h ${gen}/${name}-protocol.c)
  endforeach()
  target_include_directories(${target} PRIVATE ${gen})
endfunction()
