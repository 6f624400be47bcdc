# Installation on Linux: the program, its desktop entry and the hicolor
# icons, all under the application id so the desktop can match the running
# window (WM_CLASS / app id) to the entry.
#
#   include(cmake/install.cmake)
#   nuve_install_program(<target>)   # installed as bin/nuve-desktop

include(GNUInstallDirs)

set(NUVE_APP_ID "com.brenholt.desktop")

function(nuve_install_program target)
  # The desktop entry runs "nuve-desktop" whatever the target is called.
  install(PROGRAMS $<TARGET_FILE:${target}>
          DESTINATION ${CMAKE_INSTALL_BINDIR}
          RENAME nuve-desktop)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/${NUVE_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(icon IN ITEMS "32x32:32x32.png" "128x128:128x128.png"
                        "256x256:128x128@2x.png")
    string(REPLACE ":" ";" parts "${icon}")
    list(GET parts 0 size)
    list(GET parts 1 file)
    install(FILES ${PROJECT_SOURCE_DIR}/icons/${file}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps
            RENAME ${NUVE_APP_ID}.png)
  endforeach()
endfunction()
