# What `cmake --install` puts where, and the Debian package that `cpack -G DEB` makes of it: both
# programs, the menu entry, the icon (scalable, and PNG sizes for menus that ignore SVG), the man
# pages, the software-centre metadata and the Debian documents. Included last by the top
# CMakeLists.txt, so that every target it takes is already defined.
include(GNUInstallDirs)

set(GLYPHMILL_ICON_SIZES 16 22 24 32 48 64 128 256)
set(GLYPHMILL_MAN_PAGES ${PROJECT_SOURCE_DIR}/ui/glyphmill.1)
if(EXISTS ${PROJECT_SOURCE_DIR}/cli/glyphmill-cli.1)
  list(APPEND GLYPHMILL_MAN_PAGES ${PROJECT_SOURCE_DIR}/cli/glyphmill-cli.1)
endif()

install(TARGETS glyphmill RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET glyphmill-cli)
  install(TARGETS glyphmill-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ui/glyphmill.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ui/org.glyphmill.Glyphmill.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ui/glyphmill.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# PNG icons rendered from the one SVG at build time.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(icon_files)
foreach(size IN LISTS GLYPHMILL_ICON_SIZES)
  set(png ${PROJECT_BINARY_DIR}/icons/${size}x${size}/glyphmill.png)
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/icons/${size}x${size})
  add_custom_command(OUTPUT ${png}
    COMMAND ${RSVG_CONVERT} --width=${size} --height=${size} --keep-aspect-ratio
            --output=${png} ${PROJECT_SOURCE_DIR}/ui/glyphmill.svg
    DEPENDS ui/glyphmill.svg
    COMMENT "Rendering the ${size}x${size} icon" VERBATIM)
  list(APPEND icon_files ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# Man pages and the Debian changelog go in compressed, as Debian's policy wants
# (gzip -n: no name or time stamp, so the package builds the same twice).
set(compressed_files)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/man)
function(glyphmill_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND gzip -9nc ${source} > ${output}
    DEPENDS ${source} VERBATIM)
  set(compressed_files ${compressed_files} ${output} PARENT_SCOPE)
endfunction()
foreach(page IN LISTS GLYPHMILL_MAN_PAGES)
  get_filename_component(name ${page} NAME)
  glyphmill_gzip(${page} ${PROJECT_BINARY_DIR}/man/${name}.gz)
  install(FILES ${PROJECT_BINARY_DIR}/man/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
glyphmill_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog.Debian ${PROJECT_BINARY_DIR}/changelog.Debian.gz)

add_custom_target(glyphmill_desktop_files ALL DEPENDS ${icon_files} ${compressed_files})

set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/glyphmill)
install(FILES packaging/copyright ${PROJECT_BINARY_DIR}/changelog.Debian.gz DESTINATION ${doc_dir})

# The Debian package.
set(CPACK_PACKAGE_NAME glyphmill)
set(CPACK_PACKAGE_VENDOR "Glyphmill contributors")
set(CPACK_PACKAGE_CONTACT "Glyphmill developers <developers@glyphmill.example.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://glyphmill.example.org/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert a folder of files among Cyrillic code pages")
# The extended description comes from a file: CPack would take semicolons in a string as list separators.
set(CPACK_PACKAGE_DESCRIPTION_FILE ${PROJECT_SOURCE_DIR}/packaging/description.txt)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link come from dpkg-shlibdeps. The toolkit loads its plugins at run
# time, where the linker cannot see them; on Debian 12 the X platform plugin ships in libqt6gui6,
# and the SVG image and icon plugins (for SVG icon themes in the folder dialog) in libqt6svg6,
# which the window links for drawing its own icon with QSvgRenderer.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's own Russian texts are built in; Qt's, for its standard buttons and menus, come
# from this package when it is installed.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
include(CPack)

# Quick checks of what gets installed.
if(GLYPHMILL_BUILD_TESTS)
  find_program(DESKTOP_FILE_VALIDATE desktop-file-validate REQUIRED)
  find_program(APPSTREAMCLI appstreamcli REQUIRED)
  find_program(MANDOC mandoc REQUIRED)
  find_program(LEXGROG lexgrog REQUIRED)
  add_test(NAME desktop_entry_validates
    COMMAND ${DESKTOP_FILE_VALIDATE} ${PROJECT_SOURCE_DIR}/ui/glyphmill.desktop)
  add_test(NAME metainfo_validates
    COMMAND ${APPSTREAMCLI} validate --no-net ${PROJECT_SOURCE_DIR}/ui/org.glyphmill.Glyphmill.metainfo.xml)
  foreach(page IN LISTS GLYPHMILL_MAN_PAGES)
    get_filename_component(name ${page} NAME)
    add_test(NAME man_page_lint_${name} COMMAND ${MANDOC} -T lint -W warning ${page})
    add_test(NAME man_page_whatis_${name} COMMAND ${LEXGROG} ${page})
  endforeach()
  # The package of this build, as `cpack -G DEB` makes it, with no lintian error or warning
  # beyond the one that stays: no Debian bug is closed by a package made outside the archive.
  # It packages what the build made and builds nothing: ctest runs it beside tests that run the
  # build's programs, which a rebuild of a changed source would replace under them.
  set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
  find_program(LINTIAN lintian REQUIRED)
  add_test(NAME debian_package_lintian_clean
    COMMAND sh -c "rm -rf package && \"$1\" -G DEB -B package >/dev/null && \"$2\" --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs package/glyphmill_*.deb"
            check ${CMAKE_CPACK_COMMAND} ${LINTIAN}
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
  set_tests_properties(debian_package_lintian_clean PROPERTIES TIMEOUT 300)
endif()
