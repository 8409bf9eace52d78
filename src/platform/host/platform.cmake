# Host (Linux/POSIX) build: the program kevra2.
include(${PROJECT_SOURCE_DIR}/cmake/compression_libs.cmake)
add_executable(kevra2 src/driver/main.cpp)
target_link_libraries(kevra2 PRIVATE kevra2_core)
# Only the libraries it calls: the C++ run-time, which nothing calls, would
# cost every run its loading (0.4 ms).
target_link_options(kevra2 PRIVATE -Wl,--as-needed)

# What the end-to-end suite runs: a target to depend on and the file itself.
set(KEVRA2_PROGRAM_TARGET kevra2)
set(KEVRA2_PROGRAM_FILE $<TARGET_FILE:kevra2>)

# Installing it, and its Debian package (not when another project pulls
# this tree in for its modules).
if(PROJECT_IS_TOP_LEVEL)
  include(${PROJECT_SOURCE_DIR}/cmake/package.cmake)
endif()
