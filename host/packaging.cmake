# Install rules and the CPack archive: the module, fxhost, the README and the
# licences of what is linked into them.
include(GNUInstallDirs)

install(TARGETS fxhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The module target is declared after this folder; the generator expression
# finds it at generate time. FFGL hosts load modules from a folder the user
# picks; this is ours.
install(PROGRAMS $<TARGET_FILE:QELFX_Solarize> DESTINATION ${CMAKE_INSTALL_LIBDIR}/ffgl)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
foreach(licence LICENSE LICENSE.md LICENSE.txt COPYING)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${licence})
    install(FILES ${PROJECT_SOURCE_DIR}/${licence} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
endforeach()
# stb is linked statically into fxhost (pictures, PNG writing, label fonts).
foreach(copyright /usr/share/doc/libstb-dev/copyright /usr/share/doc/libstb0/copyright)
  if(EXISTS ${copyright})
    install(FILES ${copyright} DESTINATION ${CMAKE_INSTALL_DOCDIR}/licences RENAME stb.txt)
    break()
  endif()
endforeach()

set(CPACK_PACKAGE_NAME "qelfx")
set(CPACK_PACKAGE_VENDOR "Qel FX")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Qel FX Solarize FFGL 2 effect module and the fxhost command-line host")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR "TGZ")
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGE_FILE_NAME "qelfx-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
include(CPack)
