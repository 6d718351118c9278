# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) once the files of the package are staged: the libraries
# that the host, the platform library and the plug-in link are read off them by dpkg-shlibdeps,
# with the versions their packages ask for, and become the package's dependencies. CPack can do
# this itself, but then it also writes a postinst and a postrm that run ldconfig for any shared
# object under usr/lib: lib/saverhost too, a folder that ldconfig never reads (and Debian runs
# ldconfig by trigger anyway). Kept here, the package has no maintainer scripts and cpack has
# nothing to warn about.
set(staged "${CPACK_TEMPORARY_DIRECTORY}")
file(GLOB_RECURSE staged_files LIST_DIRECTORIES false "${staged}/*")
set(binaries)
foreach(path IN LISTS staged_files)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C file -b "${path}" OUTPUT_VARIABLE kind RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot tell what ${path} is")
  endif()
  if(kind MATCHES "^ELF .*dynamically linked")
    list(APPEND binaries "${path}")
  endif()
endforeach()
if(NOT binaries)
  message(FATAL_ERROR "the package holds no program or library")
endif()

# dpkg-shlibdeps reads debian/control of a source package: an empty one, outside the staged tree.
set(scratch "${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps")
file(REMOVE_RECURSE "${scratch}")
file(MAKE_DIRECTORY "${scratch}/debian")
file(WRITE "${scratch}/debian/control" "")
execute_process(
  COMMAND dpkg-shlibdeps --ignore-missing-info "-l${staged}/${CPACK_MIRAWALL_PRIVATE_LIBDIR}" -O ${binaries}
  WORKING_DIRECTORY "${scratch}"
  OUTPUT_VARIABLE substvars ERROR_VARIABLE errors RESULT_VARIABLE failed
  OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REMOVE_RECURSE "${scratch}")
if(failed OR NOT substvars MATCHES "shlibs:Depends=([^\n]+)")
  message(FATAL_ERROR "dpkg-shlibdeps failed: ${errors}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}, ${CPACK_MIRAWALL_RUN_TIME_DEPENDS}")
