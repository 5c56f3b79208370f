# Install rules and the CPack archive: the module, fxhost, the README and the
# licences of what is linked into them.
include(GNUInstallDirs)

install(TARGETS fxhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The module's own install rule stands beside its target at the top level.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
foreach(licence LICENSE LICENSE.md LICENSE.txt COPYING)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${licence})
    install(FILES ${PROJECT_SOURCE_DIR}/${licence} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
endforeach()
# The embedded networks come from Apache-2.0 packages: their licence and
# attribution travel with every package.
install(FILES ${PROJECT_SOURCE_DIR}/nn/models/LICENSE-mediapipe.txt
              ${PROJECT_SOURCE_DIR}/nn/models/NOTICE
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/licences)
# stb is linked statically into fxhost (pictures, PNG writing, label fonts).
foreach(copyright /usr/share/doc/libstb-dev/copyright /usr/share/doc/libstb0/copyright)
  if(EXISTS ${copyright})
    install(FILES ${copyright} DESTINATION ${CMAKE_INSTALL_DOCDIR}/licences RENAME stb.txt)
    break()
  endif()
endforeach()

set(CPACK_PACKAGE_NAME "qelfx")
set(CPACK_PACKAGE_VENDOR "Qel FX")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Qel FX Solarize, Qel FX Person and Qel FX PersonKey FFGL 2 effect modules and the fxhost command-line host")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR "TGZ")
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGE_FILE_NAME "qelfx-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
include(CPack)
