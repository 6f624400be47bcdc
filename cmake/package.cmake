# The Debian package: `cpack --config <build>/CPackConfig.cmake` wraps what
# `cmake --install` lays down (cmake/install.cmake) into a .deb. A package
# meant for users is built with -DNUVE_PACKAGE_KIND=deb so the program tells
# pages how it was delivered (scripts/package does both).
#
# Depends: the shared libraries the program links, as dpkg-shlibdeps finds
# them, and the media decoders the engine loads at run time through
# GStreamer, which no library check can see.

file(READ ${PROJECT_SOURCE_DIR}/config/nuve.json nuve_package_json)
nuve_config_get(CPACK_PACKAGE_NAME "${nuve_package_json}" package name)
nuve_config_get(CPACK_PACKAGE_VERSION "${nuve_package_json}" product version)
nuve_config_get(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${nuve_package_json}"
                package description)
nuve_config_get(nuve_package_product "${nuve_package_json}" product name)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_DESCRIPTION
    "The desktop app of NUVE: one window showing the service's site, with an
in-app browser that the site's pages open, steer and close.")
set(CPACK_PACKAGE_VENDOR "${nuve_package_product}")
set(CPACK_PACKAGE_CONTACT "${nuve_package_product}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "gstreamer1.0-libav, gstreamer1.0-plugins-good")
# Spell checking needs a dictionary; English (US) is the fallback language.
# Every other hunspell dictionary provides hunspell-dictionary.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hunspell-en-us")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "hunspell-dictionary")
include(CPack)
