# Installation on Linux: the program, its desktop entry, its AppStream
# metainfo and the hicolor icons, all under the application id so the
# desktop can match the running window (WM_CLASS / app id) to the entry. Names, texts and icons come from
# config/nuve.json (product, package, inputs.icons.installed); the context
# generator has checked them by the time anything is installed.
#
#   include(cmake/install.cmake)
#   nuve_install_program(<target>)   # installed as bin/<package.name>

include(GNUInstallDirs)

# Sets <out> to the value at the JSON path given after it, or stops.
function(nuve_config_get out json)
  string(JSON value ERROR_VARIABLE error GET "${json}" ${ARGN})
  if(error)
    message(FATAL_ERROR "config/nuve.json: ${error}")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# A value for a desktop entry key: backslashes escaped.
function(nuve_desktop_text out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Text for an XML element: &, < and > escaped.
function(nuve_xml_text out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(nuve_install_program target)
  set(config_dir ${PROJECT_SOURCE_DIR}/config)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${config_dir}/nuve.json)
  file(READ ${config_dir}/nuve.json json)
  nuve_config_get(NUVE_APP_ID "${json}" product identifier)
  nuve_config_get(name "${json}" product name)
  nuve_config_get(NUVE_PROGRAM "${json}" package name)
  nuve_config_get(comment "${json}" package description)
  nuve_config_get(version "${json}" product version)
  nuve_desktop_text(NUVE_DESKTOP_NAME "${name}")
  nuve_desktop_text(NUVE_DESKTOP_COMMENT "${comment}")
  nuve_xml_text(NUVE_XML_NAME "${name}")
  nuve_xml_text(NUVE_XML_SUMMARY "${comment}")

  # Built under its installed name, so it is installed as a target, which
  # `cmake --install --strip` and cpack strip.
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${NUVE_PROGRAM})
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(entry ${CMAKE_CURRENT_BINARY_DIR}/${NUVE_APP_ID}.desktop)
  configure_file(${PROJECT_SOURCE_DIR}/resources/nuve.desktop.in ${entry}
                 @ONLY)
  install(FILES ${entry} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

  # The metainfo lists its releases by hand (each with its date); the newest
  # must be the version being built.
  set(metainfo_in ${PROJECT_SOURCE_DIR}/resources/nuve.metainfo.xml.in)
  file(READ ${metainfo_in} metainfo_text)
  if(NOT metainfo_text MATCHES "<release version=\"([^\"]*)\"")
    message(FATAL_ERROR "resources/nuve.metainfo.xml.in: lists no release")
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL version)
    message(FATAL_ERROR "resources/nuve.metainfo.xml.in: the newest release is "
      "${CMAKE_MATCH_1}, but config/nuve.json's product.version is ${version}: "
      "add a <release> for ${version} with its date")
  endif()
  set(metainfo ${CMAKE_CURRENT_BINARY_DIR}/${NUVE_APP_ID}.metainfo.xml)
  configure_file(${metainfo_in} ${metainfo} @ONLY)
  install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  # Each icon goes to the theme folder of its size, read from the PNG
  # header (the width, bytes 16 to 19; the generator checks they are
  # square PNGs of distinct sizes).
  nuve_config_get(icons "${json}" inputs icons installed)
  string(JSON count LENGTH "${icons}")
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      string(JSON icon GET "${icons}" ${i})
      cmake_path(ABSOLUTE_PATH icon BASE_DIRECTORY ${config_dir} NORMALIZE)
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${icon})
      file(READ ${icon} width HEX OFFSET 16 LIMIT 4)
      math(EXPR side "0x${width}")
      install(FILES ${icon}
              DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${side}x${side}/apps
              RENAME ${NUVE_APP_ID}.png)
    endforeach()
  endif()
endfunction()
