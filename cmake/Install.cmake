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
install(FILES data/saverhost.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/xscreensaver/config)
install(FILES docs/saverhost.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mirawall-saver)
set(CPACK_PACKAGE_VENDOR "Mirawall")
set(CPACK_PACKAGE_CONTACT "Mirawall developers <saver@mirawall.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Video screen saver that plays the Mirawall wallpaper clip")
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Runtime libraries as Debian names them, so apt brings them along.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), libqt6opengl6 (>= 6.4), libqt6dbus6 (>= 6.4), libmpv2 (>= 0.35), libavformat59, libavcodec59, libavutil57, libx11-6, libxcb1, libxcb-sync1, libwayland-client0, qt6-wayland (>= 6.4), libjemalloc2, libstdc++6, libc6")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xscreensaver")
include(CPack)
