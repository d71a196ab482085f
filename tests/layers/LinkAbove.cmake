# script linking audio, a folder beside it: the link check must refuse it.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/Layers.cmake)
zel_check_links(script zel_platform zel_audio)
