# The src/ folders and the folders each one builds on directly. A folder may link and include
# what it builds on and everything below that, never a folder above it or beside it:
#   platform <- device <- pictures <- scene <- clip <- render <- player <- app,
# with script and audio on platform beside the chain, used by player.
set(ZEL_LAYER_platform "")
set(ZEL_LAYER_device platform)
set(ZEL_LAYER_script platform)
set(ZEL_LAYER_audio platform)
set(ZEL_LAYER_pictures device)
set(ZEL_LAYER_scene pictures)
set(ZEL_LAYER_clip scene)
set(ZEL_LAYER_render clip)
set(ZEL_LAYER_player render script audio)
set(ZEL_LAYER_app player)
set(ZEL_LAYERS platform device script audio pictures scene clip render player app)

# out: every folder below folder (what it builds on, and what those build on).
function(zel_layers_below folder out)
  set(below "")
  set(todo ${ZEL_LAYER_${folder}})
  while(todo)
    list(POP_FRONT todo next)
    if(NOT next IN_LIST below)
      list(APPEND below ${next})
      list(APPEND todo ${ZEL_LAYER_${next}})
    endif()
  endwhile()
  set(${out} ${below} PARENT_SCOPE)
endfunction()

# Fails when a source or header of src/<folder> (in dir) includes a header of a src/ folder
# that is not below it.
function(zel_check_includes folder dir)
  zel_layers_below(${folder} below)
  file(GLOB files ${dir}/*.cpp ${dir}/*.h)
  set(faults "")
  foreach(file ${files})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z]+/")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([a-z]+)/.*" "\\1" used "${line}")
      if(used STREQUAL folder OR NOT used IN_LIST ZEL_LAYERS OR used IN_LIST below)
        continue()
      endif()
      get_filename_component(name ${file} NAME)
      string(APPEND faults "\n  src/${folder}/${name}: ${line}")
    endforeach()
  endforeach()
  if(faults)
    message(FATAL_ERROR "src/${folder} includes headers of folders not below it "
                        "(see cmake/Layers.cmake):${faults}")
  endif()
endfunction()

# Fails when the library of src/<folder> links the library of a src/ folder not below it.
function(zel_check_links folder)
  if(NOT folder IN_LIST ZEL_LAYERS)
    message(FATAL_ERROR "src/${folder} has no place in cmake/Layers.cmake")
  endif()
  zel_layers_below(${folder} below)
  foreach(dep ${ARGN})
    if(dep MATCHES "^zel_(.+)$")
      if(NOT CMAKE_MATCH_1 IN_LIST below)
        message(FATAL_ERROR "src/${folder} links ${dep}, which is not below it "
                            "(see cmake/Layers.cmake)")
      endif()
    endif()
  endforeach()
endfunction()
