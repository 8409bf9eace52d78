# The formats read through their libraries (src/filters): xz with liblzma,
# zstd with libzstd, bzip2 with libbz2, linked into the host and Windows
# programs (the DOS program has its own stand-in, src/platform/dos).
#
# KEVRA2_DEPS_DIR, set by the presets of the programs that cannot link
# Debian's libraries (linux: musl; win32: MinGW-w64), names the directory
# where scripts/build-compression-libs.sh built them from Debian's source
# packages, static, decoders only. Without it, Debian's own packages
# (liblzma-dev, libzstd-dev, libbz2-dev) are linked.
set(KEVRA2_DEPS_DIR "" CACHE PATH "the static xz, zstd and bzip2 libraries of this target")

add_library(kevra2_filters OBJECT src/filters/filters.cpp src/filters/xz_reader.cpp src/filters/zstd_reader.cpp
            src/filters/bzip2_reader.cpp)
target_link_libraries(kevra2_filters PUBLIC kevra2_options)
target_compile_options(kevra2_filters PRIVATE $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wshadow>)

if(KEVRA2_DEPS_DIR)
  set(KEVRA2_COMPRESSION_LIBRARIES)
  foreach(library lzma zstd bz2)
    set(file ${KEVRA2_DEPS_DIR}/lib/lib${library}.a)
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "${file} is missing: run scripts/install-deps.sh dist, which builds it")
    endif()
    list(APPEND KEVRA2_COMPRESSION_LIBRARIES ${file})
  endforeach()
  target_include_directories(kevra2_filters SYSTEM PRIVATE ${KEVRA2_DEPS_DIR}/include)
  # liblzma's own headers declare its functions as imports of a DLL unless
  # told it is linked statically.
  target_compile_definitions(kevra2_filters PRIVATE LZMA_API_STATIC)
else()
  set(KEVRA2_COMPRESSION_LIBRARIES)
  foreach(library lzma zstd bz2)
    find_library(KEVRA2_LIB_${library} ${library} REQUIRED)
    list(APPEND KEVRA2_COMPRESSION_LIBRARIES ${KEVRA2_LIB_${library}})
  endforeach()
endif()

target_sources(kevra2_core INTERFACE $<TARGET_OBJECTS:kevra2_filters>)
target_link_libraries(kevra2_core INTERFACE ${KEVRA2_COMPRESSION_LIBRARIES})
list(APPEND KEVRA2_CORE_OBJECTS $<TARGET_OBJECTS:kevra2_filters>)
