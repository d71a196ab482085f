include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)

# zel_library(<name> DEPS <targets...>): one static library from the .cpp files of the
# calling folder (main.cpp excluded), with src/ as the include root. The folder's links and
# includes are checked against cmake/Layers.cmake: at configure time, and the includes again
# whenever one of its files changes.
function(zel_library name)
  cmake_parse_arguments(Z "" "" "DEPS" ${ARGN})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  zel_check_links(${folder} ${Z_DEPS})
  zel_check_includes(${folder} ${CMAKE_CURRENT_SOURCE_DIR})

  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}-includes.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DZEL_FOLDER=${folder} -DZEL_DIR=${CMAKE_CURRENT_SOURCE_DIR}
            -DZEL_STAMP=${stamp} -P ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake
    DEPENDS ${srcs} ${headers} ${PROJECT_SOURCE_DIR}/cmake/Layers.cmake
            ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake
    COMMENT "Checking the includes of src/${folder}"
    VERBATIM)
  add_custom_target(${name}_includes DEPENDS ${stamp})

  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${Z_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${Z_DEPS})
  endif()
  add_dependencies(${name} ${name}_includes)
endfunction()
