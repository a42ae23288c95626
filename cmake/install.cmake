# What `cmake --install` puts where, and the packages CPack makes of it: a Debian package from
# the Linux build, a zip from the Windows builds. Included last by the top-level CMakeLists, so
# every target named here exists when it is built at all.
#
# Linux: the plug-in into <prefix>/lib/vst, one of the folders Linux VST hosts search by
# default (not ${CMAKE_INSTALL_LIBDIR}: Debian's multiarch lib/x86_64-linux-gnu/vst is one
# that Ardour does not search); the LV2 bundle into <prefix>/lib/lv2, where LV2 hosts look
# (/usr/lib/lv2, /usr/local/lib/lv2; ~/.lv2 for a user's own). Windows: one folder per architecture, x86 or x64, since both
# DLLs carry the one name hosts know.
set(QM_PACKAGE_NAME quarnel-maximizer)
set(QM_PACKAGE_FILES ${CMAKE_CURRENT_LIST_DIR}/package)
set(QM_FONT_LICENCE ${PROJECT_SOURCE_DIR}/toolkit/font/OFL.txt)

if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(qm_bin_dir x64)
  else()
    set(qm_bin_dir x86)
  endif()
  set(qm_vst_dir ${qm_bin_dir})
  set(qm_doc_dir .)
  # The zip of the 64-bit build holds the 32-bit build's files too when QM_PACKAGE_WIN32_BUILD
  # names that build's tree (the win64 preset points it at build/win32).
  set(QM_PACKAGE_WIN32_BUILD "" CACHE PATH "A 32-bit Windows build tree whose files join this zip")
  # The read-me lists what this build's zip holds: its own architecture's files, or both.
  if(qm_bin_dir STREQUAL x64 AND QM_PACKAGE_WIN32_BUILD)
    set(qm_readme_tags x64 x86 both)
  else()
    set(qm_readme_tags ${qm_bin_dir} "${qm_bin_dir} alone")
  endif()
  set(qm_readme_template ${QM_PACKAGE_FILES}/windows-readme.txt.in)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${qm_readme_template})
  file(READ ${qm_readme_template} qm_readme)
  string(REGEX REPLACE "^(#[^\n]*\n)+" "" qm_readme "${qm_readme}")
  foreach(tag x64 x86 both "x64 alone" "x86 alone")
    if(tag IN_LIST qm_readme_tags)
      string(REPLACE "\n[${tag}]" "\n" qm_readme "${qm_readme}")
    else()
      string(REGEX REPLACE "\n\\[${tag}\\][^\n]*" "" qm_readme "${qm_readme}")
    endif()
  endforeach()
  set(QM_README_ARCH ${qm_bin_dir})  # the examples' folder
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/README.txt CONTENT "${qm_readme}" @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION . COMPONENT docs)
else()
  set(QM_VST_INSTALL_DIR lib/vst CACHE STRING
    "Where the plug-in is installed, relative to the prefix or absolute (such as ~/.vst)")
  set(QM_LV2_INSTALL_DIR lib/lv2 CACHE STRING
    "Where the LV2 bundle is installed, relative to the prefix or absolute (such as ~/.lv2)")
  set(qm_bin_dir bin)
  set(qm_vst_dir ${QM_VST_INSTALL_DIR})
  set(qm_doc_dir share/doc/${QM_PACKAGE_NAME})
  install(FILES ${QM_PACKAGE_FILES}/copyright DESTINATION ${qm_doc_dir} COMPONENT docs)
endif()
# quarnel-host looks for the plug-in where these rules put it: the folder relative to its own,
# or the absolute one configured.
if(TARGET qm_tools)
  if(IS_ABSOLUTE "${qm_vst_dir}")
    set(qm_plugin_from_host "${qm_vst_dir}")
  else()
    file(RELATIVE_PATH qm_plugin_from_host /prefix/${qm_bin_dir} /prefix/${qm_vst_dir})
  endif()
  set_target_properties(qm_tools PROPERTIES QM_INSTALLED_PLUGIN_DIR "${qm_plugin_from_host}")
endif()
# The editor draws its text with tables rendered from this font: its licence travels along.
install(FILES ${QM_FONT_LICENCE} DESTINATION ${qm_doc_dir} COMPONENT docs)

# `--component plugin` installs the plug-in alone (into ~/.vst, say, without root).
if(TARGET QuarnelMaximizer)
  install(TARGETS QuarnelMaximizer LIBRARY DESTINATION ${qm_vst_dir} COMPONENT plugin)
endif()
# `--component lv2` installs the LV2 bundle alone: both libraries and the generated Turtle.
if(TARGET qm_lv2_bundle)
  set(qm_lv2_dir ${QM_LV2_INSTALL_DIR}/quarnel-maximizer.lv2)
  install(TARGETS qm_lv2_plugin qm_lv2_ui LIBRARY DESTINATION ${qm_lv2_dir} COMPONENT lv2)
  install(FILES ${QM_LV2_BUNDLE}/manifest.ttl ${QM_LV2_BUNDLE}/quarnel-maximizer.ttl
    ${QM_LV2_BUNDLE}/presets.ttl DESTINATION ${qm_lv2_dir} COMPONENT lv2)
endif()
foreach(tool quarnel-host quarnel-picture)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${qm_bin_dir} COMPONENT tools)
  endif()
endforeach()
if(TARGET quarnel-host AND NOT WIN32)
  install(FILES ${QM_HOST_MAN_PAGE} DESTINATION share/man/man1 COMPONENT tools)
endif()

# ---- packages ---------------------------------------------------------------------------------

set(CPACK_PACKAGE_NAME ${QM_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR Tindervale)
set(CPACK_PACKAGE_CONTACT Tindervale)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stereo peak limiter VST 2 and LV2 plug-in with its own editor")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_PACKAGE_CHECKSUM SHA256)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/")
  if(QM_PACKAGE_WIN32_BUILD)
    # Its binaries only: its read-me, which lists the 32-bit files alone, stays out.
    list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${QM_PACKAGE_WIN32_BUILD};${PROJECT_NAME};plugin;/"
         "${QM_PACKAGE_WIN32_BUILD};${PROJECT_NAME};tools;/")
  endif()
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The first line comes from the summary; these are the lines below it.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "\
Quarnel Maximizer pulls every peak under a threshold with an instant attack, a soft knee and
a linear release shared by both channels, then lifts the result to just under an output
ceiling. The package holds the Linux VST 2 plug-in (in /usr/lib/vst, where Linux VST hosts
look), the same limiter and editor as an LV2 plug-in and UI (in /usr/lib/lv2), quarnel-host, a
command-line VST 2 host that processes audio files through a plug-in, and quarnel-picture,
which draws the editor into PNG files.")
endif()

include(CPack)
