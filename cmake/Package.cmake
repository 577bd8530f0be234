# The Debian package (`cmake --build build --target package`, or cpack): the run folder stays whole
# in /usr/lib/vidmora, and /usr/bin/vidmora leads to its executable. Beside the executable:
# bin/encoder.exe and bin/mediainfo.exe, links to Debian's ffmpeg and ffprobe; bin/avatar-decoder, the
# program's own decoder of avatars; translations/;
# icon/; cacert.pem, a link to the system's CA bundle, so that updates of ca-certificates reach the
# program. The desktop entry, the icons in the hicolor theme and the AppStream metadata carry the
# application id below.

set(VIDMORA_APP_ID io.github.vidmora.Vidmora)
set(VIDMORA_PACKAGE vidmora)
set(VIDMORA_INSTALL_DIR lib/${VIDMORA_PACKAGE})
set(VIDMORA_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(VIDMORA_APP_ICON_DIR ${CMAKE_SOURCE_DIR}/resources/icon/app)
set(VIDMORA_STAGE_DIR ${CMAKE_BINARY_DIR}/package-files)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The links are made in the build folder and installed as links. Their targets are the paths the
# Debian packages named in the dependencies install, not whatever this build machine has found.
file(MAKE_DIRECTORY ${VIDMORA_STAGE_DIR}/bin ${VIDMORA_STAGE_DIR}/command)
file(CREATE_LINK /usr/bin/ffmpeg ${VIDMORA_STAGE_DIR}/bin/encoder.exe SYMBOLIC)
file(CREATE_LINK /usr/bin/ffprobe ${VIDMORA_STAGE_DIR}/bin/mediainfo.exe SYMBOLIC)
file(CREATE_LINK /etc/ssl/certs/ca-certificates.crt ${VIDMORA_STAGE_DIR}/cacert.pem SYMBOLIC)
# Relative, so that the command leads to the run folder under any prefix (and in an unpacked tree).
file(CREATE_LINK ../${VIDMORA_INSTALL_DIR}/Vidmora ${VIDMORA_STAGE_DIR}/command/${VIDMORA_PACKAGE}
  SYMBOLIC)

# Debian wants the manual page and the changelog compressed, without a time stamp in them.
set(VIDMORA_GZIPPED)
foreach(doc vidmora.1 changelog)
  add_custom_command(OUTPUT ${VIDMORA_STAGE_DIR}/${doc}.gz
    COMMAND gzip -9nc ${VIDMORA_PACKAGING_DIR}/${doc} > ${VIDMORA_STAGE_DIR}/${doc}.gz
    DEPENDS ${VIDMORA_PACKAGING_DIR}/${doc})
  list(APPEND VIDMORA_GZIPPED ${VIDMORA_STAGE_DIR}/${doc}.gz)
endforeach()
add_custom_target(vidmora_package_files ALL DEPENDS ${VIDMORA_GZIPPED})

# The run folder.
install(TARGETS Vidmora RUNTIME DESTINATION ${VIDMORA_INSTALL_DIR})
install(TARGETS avatar-decoder RUNTIME DESTINATION ${VIDMORA_INSTALL_DIR}/bin)
install(FILES ${VIDMORA_STAGE_DIR}/bin/encoder.exe ${VIDMORA_STAGE_DIR}/bin/mediainfo.exe
  DESTINATION ${VIDMORA_INSTALL_DIR}/bin)
install(FILES ${VIDMORA_STAGE_DIR}/cacert.pem DESTINATION ${VIDMORA_INSTALL_DIR})
install(FILES ${VIDMORA_RUN_DIR}/translations/qt_cn.qm ${VIDMORA_RUN_DIR}/translations/qt_en.qm
  DESTINATION ${VIDMORA_INSTALL_DIR}/translations)
install(FILES ${VIDMORA_RUN_DIR}/icon/loading.gif ${VIDMORA_RUN_DIR}/icon/menu.png
  ${VIDMORA_RUN_DIR}/icon/vidmora.png
  DESTINATION ${VIDMORA_INSTALL_DIR}/icon)
install(FILES ${VIDMORA_STAGE_DIR}/command/${VIDMORA_PACKAGE} DESTINATION bin)

# The desktop.
install(FILES ${VIDMORA_PACKAGING_DIR}/${VIDMORA_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${VIDMORA_PACKAGING_DIR}/${VIDMORA_APP_ID}.metainfo.xml DESTINATION share/metainfo)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${VIDMORA_APP_ICON_DIR}/vidmora_${size}.png
    DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME ${VIDMORA_APP_ID}.png)
endforeach()
install(FILES ${VIDMORA_APP_ICON_DIR}/vidmora.svg
  DESTINATION share/icons/hicolor/scalable/apps RENAME ${VIDMORA_APP_ID}.svg)

# Debian's documentation files.
install(FILES ${VIDMORA_STAGE_DIR}/vidmora.1.gz DESTINATION share/man/man1)
install(FILES ${VIDMORA_PACKAGING_DIR}/copyright ${VIDMORA_STAGE_DIR}/changelog.gz
  DESTINATION share/doc/${VIDMORA_PACKAGE})
install(FILES ${VIDMORA_PACKAGING_DIR}/vidmora.lintian-overrides
  DESTINATION share/lintian/overrides RENAME ${VIDMORA_PACKAGE})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VIDMORA_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vidmora developers")
set(CPACK_PACKAGE_CONTACT "Vidmora developers <vidmora@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop video converter to H.264/AAC")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
# vidmora_<version>_<architecture>.deb
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The summary above is the first line; this is the long description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Vidmora converts videos into H.264 video with AAC sound in MP4, MKV, FLV,
AVI or TS files. It probes a video with ffprobe, offers output qualities as
a percentage of the input, derives bitrate, frame size, frame rate and
preset from its quality tables and encodes with FFmpeg. Jobs are queued and
run side by side while the processor has room.")
# The shared libraries come from dpkg-shlibdeps; the rest is what the program starts or reads:
# the encoder and prober, the CJK interface font, Qt's own Chinese texts, the folder opener and
# the CA bundle that cacert.pem leads to.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "ffmpeg, fonts-wqy-microhei, qttranslations5-l10n, xdg-utils, ca-certificates")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
