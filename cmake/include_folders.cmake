# The include scheme: no repository-wide include path. A target names the folders of the
# source tree its headers live in, and it (with PUBLIC or INTERFACE, whoever links it too)
# includes their headers as "folder/name.h", and no other folder's: the include path is a
# folder of the build tree holding one link per named folder, called after it (for qm_dsp,
# build/include/qm_dsp/dsp -> <source>/dsp). So a target can include only the folders of the
# targets it links, and scripts/check-stack.sh keeps those links going down the stack.

# qm_include_folders(TARGET PUBLIC|PRIVATE|INTERFACE FOLDER...)
function(qm_include_folders target scope)
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  qm_link_folders(${root} ${ARGN})
  target_include_directories(${target} ${scope} ${root})
endfunction()

# qm_include_folders_here(NAME FOLDER...): the same for every target of this source folder
# and those below it; only for what is outside the stack (tests, benchmarks, fuzz targets).
function(qm_include_folders_here name)
  set(root ${PROJECT_BINARY_DIR}/include/${name})
  qm_link_folders(${root} ${ARGN})
  include_directories(${root})
endfunction()

function(qm_link_folders root)
  foreach(folder ${ARGN})
    set(link ${root}/${folder})
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(NOT IS_SYMLINK ${link})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${link} SYMBOLIC)
    endif()
  endforeach()
endfunction()
