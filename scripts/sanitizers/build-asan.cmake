set(CORVANE_SANITIZE "address,undefined" CACHE STRING "")
include(${CMAKE_CURRENT_LIST_DIR}/sanitize.cmake)
