# qelfx_add_effect_module(<target> EFFECT <library> [ANALYSIS])
#
# One FFGL 2 effect module: the kit's entry point, the shell, the registration
# record and one effect library (which defines kEffectDescriptor) in a shared
# library that hosts load by path. The file is named <target> with the
# platform's plug-in extension (.so, .dll; on macOS a <target>.bundle folder)
# and sits at the top of the build tree; only plugMain and SetLogCallback are
# exported; the install rule puts it in <libdir>/ffgl, which the package
# carries. ANALYSIS builds the person analysis in (the subject stage, its
# worker and the networks, handed to instances by the module's registration),
# for an effect whose descriptor sets kNeedsSubject; without it the module
# carries none of that.
function(qelfx_add_effect_module target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "ANALYSIS" "EFFECT" "")
  if(NOT arg_EFFECT)
    message(FATAL_ERROR "qelfx_add_effect_module(${target}): EFFECT <library> is required")
  endif()

  add_library(${target} MODULE)
  # Every module by name, for what is built per module (the fuzzers).
  set_property(GLOBAL APPEND PROPERTY QELFX_MODULES ${target})
  # The registration hands each instance its subject stage: the real one,
  # or the one that analyses nothing.
  if(arg_ANALYSIS)
    set(registration qelfx_registration_analysis)
  else()
    set(registration qelfx_registration)
  endif()
  target_link_libraries(${target} PRIVATE ${registration} qelfx_shell ${arg_EFFECT})
  if(WIN32)
    set(suffix ".dll")
  elseif(APPLE)
    set(suffix "")
  else()
    set(suffix ".so")
  endif()
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    SUFFIX "${suffix}"
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  if(APPLE)
    # macOS hosts load a loadable bundle: <target>.bundle/Contents/MacOS/<target>
    # with an Info.plist of package type BNDL.
    set_target_properties(${target} PROPERTIES
      BUNDLE TRUE
      BUNDLE_EXTENSION bundle
      MACOSX_BUNDLE_INFO_PLIST ${PROJECT_SOURCE_DIR}/cmake/QelfxModuleInfo.plist.in
      MACOSX_BUNDLE_BUNDLE_NAME ${target}
      MACOSX_BUNDLE_GUI_IDENTIFIER org.qelfx.${target}
      MACOSX_BUNDLE_BUNDLE_VERSION ${PROJECT_VERSION}
      MACOSX_BUNDLE_SHORT_VERSION_STRING ${PROJECT_VERSION})
  endif()

  set(exports_dir ${PROJECT_SOURCE_DIR}/shell)
  if(APPLE)
    target_link_options(${target} PRIVATE
      "LINKER:-exported_symbols_list,${exports_dir}/module_exports.txt"
      "LINKER:-u,_plugMain" "LINKER:-u,_SetLogCallback")
  elseif(WIN32)
    target_sources(${target} PRIVATE ${exports_dir}/module_exports.def)
  else()
    target_link_options(${target} PRIVATE
      "LINKER:--version-script=${exports_dir}/module_exports.map"
      "LINKER:--undefined=plugMain" "LINKER:--undefined=SetLogCallback"
      "LINKER:--no-undefined")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${exports_dir}/module_exports.map)
  endif()

  # FFGL hosts load modules from a folder the user picks; this is ours.
  install(TARGETS ${target}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/ffgl
    RUNTIME DESTINATION ${CMAKE_INSTALL_LIBDIR}/ffgl)
endfunction()
