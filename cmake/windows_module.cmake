# Windows-only settings of the plug-in DLL, in one function the plug-in target calls:
# qm_windows_module(<target>) after the target exists (plugin/CMakeLists.txt, if(WIN32)).
#
# - output QuarnelMaximizer.dll, PE32 for i386 or PE32+ for x86-64 (the toolchain's static
#   runtime makes it import only Windows' own DLLs);
# - exports exactly `main` (32-bit, plugin/QuarnelMaximizer.def) or `VSTPluginMain` and `main`
#   (64-bit, plugin/QuarnelMaximizer64.def); nothing is exported automatically, so a stray
#   dllexport is the only way more could leave, and the Windows tests look for that;
# - the ten bitmaps bound by resources/maximizer.rc, compiled into the DLL itself (a resource
#   object inside a static library would be dropped by the linker: nothing refers to it);
# - the system libraries the Win32 platform calls.
include_guard(GLOBAL)
enable_language(RC)

function(qm_windows_module target)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(def ${PROJECT_SOURCE_DIR}/plugin/QuarnelMaximizer64.def)
  else()
    set(def ${PROJECT_SOURCE_DIR}/plugin/QuarnelMaximizer.def)
  endif()
  set(rc ${PROJECT_SOURCE_DIR}/resources/maximizer.rc)

  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".dll")
  target_sources(${target} PRIVATE ${def})
  target_link_options(${target} PRIVATE -Wl,--exclude-all-symbols -Wl,--no-undefined
                      -Wl,--dynamicbase -Wl,--nxcompat)

  target_sources(${target} PRIVATE ${rc})
  # The script names its bitmaps relative to its own folder; rebuild when one changes.
  get_filename_component(rc_dir ${rc} DIRECTORY)
  file(GLOB bitmaps CONFIGURE_DEPENDS ${rc_dir}/bitmaps/*.bmp)
  set_source_files_properties(${rc} PROPERTIES
    INCLUDE_DIRECTORIES ${rc_dir}
    OBJECT_DEPENDS "${bitmaps}")

  # The platform implementation itself is the plug-in target's choice (qm_platform_win32).
  target_link_libraries(${target} PRIVATE ole32 gdi32 user32 kernel32)
endfunction()
