# Installation on Linux: the program, its desktop entry and the hicolor
# icons, all under the application id so the desktop can match the running
# window (WM_CLASS / app id) to the entry. Names, texts and icons come from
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

function(nuve_install_program target)
  set(config_dir ${PROJECT_SOURCE_DIR}/config)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${config_dir}/nuve.json)
  file(READ ${config_dir}/nuve.json json)
  nuve_config_get(NUVE_APP_ID "${json}" product identifier)
  nuve_config_get(name "${json}" product name)
  nuve_config_get(NUVE_PROGRAM "${json}" package name)
  nuve_config_get(comment "${json}" package description)
  nuve_desktop_text(NUVE_DESKTOP_NAME "${name}")
  nuve_desktop_text(NUVE_DESKTOP_COMMENT "${comment}")

  install(PROGRAMS $<TARGET_FILE:${target}>
          DESTINATION ${CMAKE_INSTALL_BINDIR}
          RENAME ${NUVE_PROGRAM})
  set(entry ${CMAKE_CURRENT_BINARY_DIR}/${NUVE_APP_ID}.desktop)
  configure_file(${PROJECT_SOURCE_DIR}/resources/nuve.desktop.in ${entry}
                 @ONLY)
  install(FILES ${entry} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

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
