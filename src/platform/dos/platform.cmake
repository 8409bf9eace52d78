# DOS build: the program kevra2-dos.exe, with its own run-time.
set(KEVRA2_DOS_DIR ${CMAKE_CURRENT_LIST_DIR})
set(KEVRA2_DOS_LINKER_SCRIPT ${KEVRA2_DOS_DIR}/kevra2-dos.ld)
set(KEVRA2_DOS_MAP ${CMAKE_CURRENT_BINARY_DIR}/kevra2-dos.map)

# The core rewrites entry names into 8.3 form, and sees the run-time's
# headers in place of a C library's.
target_compile_definitions(kevra2_options INTERFACE KEVRA2_DOS_NAMES=1)
target_include_directories(kevra2_options SYSTEM INTERFACE ${KEVRA2_DOS_DIR}/include)

# No xz, zstd or bzip2: the filters' names without a format behind them.
add_library(kevra2_filters OBJECT ${KEVRA2_DOS_DIR}/no_filters.cpp)
target_link_libraries(kevra2_filters PUBLIC kevra2_options)
target_sources(kevra2_core INTERFACE $<TARGET_OBJECTS:kevra2_filters>)

add_library(kevra2_dos_runtime OBJECT
  ${KEVRA2_DOS_DIR}/crt0.cpp
  ${KEVRA2_DOS_DIR}/dos_io.cpp
  ${KEVRA2_DOS_DIR}/dos_stdio.cpp
  ${KEVRA2_DOS_DIR}/dos_heap.cpp
  ${KEVRA2_DOS_DIR}/dos_string.cpp)
target_link_libraries(kevra2_dos_runtime PUBLIC kevra2_options)
target_compile_options(kevra2_dos_runtime PRIVATE -Wall -Wextra -Wshadow)

# kevra2_dos_program(name sources...): an MZ executable linked with the
# run-time (linked as ELF, then turned into the MZ file's bytes in place),
# which prints its segment budget after the link.
function(kevra2_dos_program name)
  add_executable(${name} ${ARGN} $<TARGET_OBJECTS:kevra2_dos_runtime>)
  target_link_libraries(${name} PRIVATE kevra2_options)
  set_target_properties(${name} PROPERTIES SUFFIX ".exe" LINK_DEPENDS ${KEVRA2_DOS_LINKER_SCRIPT})
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  target_link_options(${name} PRIVATE -Wl,-T,${KEVRA2_DOS_LINKER_SCRIPT} -Wl,-Map,${map})
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${name}> $<TARGET_FILE:${name}>
    COMMAND ${CMAKE_COMMAND} -DMAP=${map} -DPROGRAM=${name}.exe -P ${KEVRA2_DOS_DIR}/segment_budget.cmake
    VERBATIM)
endfunction()

kevra2_dos_program(kevra2-dos src/driver/main.cpp)
target_link_libraries(kevra2-dos PRIVATE kevra2_core)

# A small program that exercises the run-time alone, run under DOSBox by
# its test script.
kevra2_dos_program(kevra2-dos-runtime-test ${KEVRA2_DOS_DIR}/test/runtime_test.cpp)
if(KEVRA2_TESTS)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME dos_runtime
    COMMAND Python3::Interpreter ${KEVRA2_DOS_DIR}/test/run_runtime_test.py
            $<TARGET_FILE:kevra2-dos-runtime-test>)
  set_tests_properties(dos_runtime PROPERTIES TIMEOUT 120)
endif()

# What the end-to-end suite runs: a target to depend on and the file itself.
set(KEVRA2_PROGRAM_TARGET kevra2-dos)
set(KEVRA2_PROGRAM_FILE $<TARGET_FILE:kevra2-dos>)
