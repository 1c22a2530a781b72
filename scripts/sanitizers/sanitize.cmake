# Shared part of the initial caches build-asan.cmake and build-tsan.cmake (cmake -C), read when
# scripts/build configures build-asan/ or build-tsan/ the first time. CORVANE_SANITIZE names
# the sanitizers.
# ThreadSanitizer comes from gcc: clang 14's stops with an internal CHECK in its clone()
# interceptor whenever Qt starts a process (the simulator, corvanectl), gcc's does not.
# -O1 (the level the sanitizers are made for) and line tables only (all a report's file:line
# stacks need): the same checks as -O2 -g at a lower compile cost on a shared machine.
set(CORVANE_SANITIZE "address,undefined" CACHE STRING "")
set(san "-fsanitize=${CORVANE_SANITIZE}")
if(CORVANE_SANITIZE STREQUAL "thread")
  set(CMAKE_CXX_COMPILER g++ CACHE STRING "")
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1" CACHE STRING "")
else()
  set(CMAKE_CXX_COMPILER clang++ CACHE STRING "")
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -gline-tables-only" CACHE STRING "")
  string(APPEND san " -fno-sanitize-recover=all")
endif()
set(CMAKE_CXX_FLAGS "-fno-omit-frame-pointer ${san}" CACHE STRING "")
set(CMAKE_EXE_LINKER_FLAGS "${san}" CACHE STRING "")
set(CMAKE_SHARED_LINKER_FLAGS "${san}" CACHE STRING "")
# The tests share one precompiled header here (the plain build keeps compiling them as before).
set(CORVANE_TEST_PCH ON CACHE BOOL "")
