# Run at build time (cmake -P) so an include added to an existing file fails the build too:
# -DZEL_FOLDER=<folder> -DZEL_DIR=<its source dir> -DZEL_STAMP=<file to touch on success>.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)
zel_check_includes(${ZEL_FOLDER} ${ZEL_DIR})
file(TOUCH ${ZEL_STAMP})
