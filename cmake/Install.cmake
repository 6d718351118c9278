# Installation: the host in bin/, the Platform library and the saver bundle in lib/saverhost/,
# the desktop entry, the XScreenSaver hack description and the man page. The installed host finds
# the bundle at ../lib/saverhost/MirawallSaver.saver from its own folder.
include(GNUInstallDirs)
# lib/saverhost and not ${CMAKE_INSTALL_LIBDIR}: the host looks for its bundle at ../lib/saverhost, and a
# multiarch library folder (a build configured for /usr) would put it out of reach.
set(MW_PRIVATE_LIBDIR lib/saverhost)
set(MW_BUNDLE_INSTALL_DIR ${MW_PRIVATE_LIBDIR}/MirawallSaver.saver)

set_target_properties(saverhost PROPERTIES INSTALL_RPATH "$ORIGIN/../${MW_PRIVATE_LIBDIR}")
set_target_properties(MirawallSaver PROPERTIES INSTALL_RPATH "$ORIGIN/../../..")

install(TARGETS saverhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS Platform LIBRARY DESTINATION ${MW_PRIVATE_LIBDIR})
install(TARGETS MirawallSaver LIBRARY DESTINATION ${MW_BUNDLE_INSTALL_DIR}/Contents/Linux)
install(FILES Sources/MirawallSaver/Info.ini DESTINATION ${MW_BUNDLE_INSTALL_DIR}/Contents)
install(FILES Resources/sample.mp4 DESTINATION ${MW_BUNDLE_INSTALL_DIR}/Contents/Resources)
install(FILES data/mirawall-saver.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# MATE's screen saver lists the entries of applications/screensavers as its themes, but runs only
# programs found in its own folders of hacks: the host goes into one of them as a link (the host
# finds its bundle from where the link leads). MATE looks in /usr/lib/mate-screensaver only, so
# from any other prefix the theme is listed but cannot run.
install(FILES data/mirawall-saver-mate.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications/screensavers
  RENAME mirawall-saver.desktop)
set(MW_MATE_HACK_DIR lib/mate-screensaver/mate-screensaver)
file(CREATE_LINK ../../../${CMAKE_INSTALL_BINDIR}/saverhost ${CMAKE_BINARY_DIR}/mate-hack-link SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/mate-hack-link DESTINATION ${MW_MATE_HACK_DIR} RENAME saverhost)
install(FILES data/saverhost.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/xscreensaver/config)
configure_file(data/com.mirawall.MirawallSaver.metainfo.xml ${CMAKE_BINARY_DIR}/com.mirawall.MirawallSaver.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/com.mirawall.MirawallSaver.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The man page and the changelog go in compressed, as Debian's policy asks; -n keeps the name and
# date out of the gzip header, so the same sources give the same package.
set(MW_PACKAGE_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/mirawall-saver)
configure_file(data/debian/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
find_program(GZIP_PROGRAM gzip REQUIRED)
# The man page names the project's version, as the host's --version and the metainfo do.
configure_file(docs/saverhost.1 ${CMAKE_BINARY_DIR}/saverhost.1 @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/saverhost.1.gz
  COMMAND ${GZIP_PROGRAM} -9 -n -c ${CMAKE_BINARY_DIR}/saverhost.1 > ${CMAKE_BINARY_DIR}/saverhost.1.gz
  DEPENDS ${CMAKE_BINARY_DIR}/saverhost.1 VERBATIM)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
  COMMAND ${GZIP_PROGRAM} -9 -n -c ${CMAKE_BINARY_DIR}/changelog > ${CMAKE_BINARY_DIR}/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/changelog VERBATIM)
add_custom_target(CompressedDocs ALL DEPENDS ${CMAKE_BINARY_DIR}/saverhost.1.gz ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/saverhost.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz data/debian/copyright DESTINATION ${MW_PACKAGE_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mirawall-saver)
set(CPACK_PACKAGE_VENDOR "Mirawall")
set(CPACK_PACKAGE_CONTACT "Mirawall developers <saver@mirawall.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Video screen saver that plays the Mirawall wallpaper clip")
set(CPACK_PACKAGE_DESCRIPTION [=[The saver plays one video clip, muted and filling every screen, in a seamless
endless loop: the clip picked in its options, else the clip that the Mirawall
video wallpaper application publishes for the desktop, else a sample clip
shipped with the saver.

The saverhost program runs it full screen, in a window, in a settings window
with a preview and the saver's options, or in a window that XScreenSaver,
MATE's screen saver or a screen locker hands it. The package brings entries
for XScreenSaver, MATE's screen saver and the desktop's menu.]=])
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The dependencies are read off the staged programs and libraries when cpack runs (see
# DebianDepends.cmake for why not by CPack itself). Named here is what is loaded at run time
# instead of linked: Qt's Wayland platform.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
# cpack hands the script only the CPACK_ variables.
set(CPACK_MIRAWALL_RUN_TIME_DEPENDS "qt6-wayland (>= 6.4)")
set(CPACK_MIRAWALL_PRIVATE_LIBDIR ${MW_PRIVATE_LIBDIR})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianDepends.cmake)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xscreensaver")
include(CPack)
