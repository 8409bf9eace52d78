# Prints the segment budget of a DOS program from its linker map:
#   cmake -DMAP=<program>.map -DPROGRAM=<name> -P segment_budget.cmake
# The linker script itself fails the link when the heap would fall below
# its minimum; this shows where the 64 KiB of each segment went.
file(READ ${MAP} map)

# Value of a symbol the linker script assigns, e.g. "0x00001540   __code_size = ..."
function(map_symbol name out)
  if(NOT map MATCHES "0x([0-9a-fA-F]+)[ \t]+${name} = ")
    message(FATAL_ERROR "${MAP}: no value for ${name}")
  endif()
  math(EXPR value "0x${CMAKE_MATCH_1}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()

# Size of one input section, e.g. " .bss.window_storage  0x00000840  0x8000 window.cpp.o";
# long section names put the address and size on the next line.
function(map_section_size pattern out)
  set(${out} 0 PARENT_SCOPE)
  if(map MATCHES "\n ${pattern}[ \t\n]+0x[0-9a-fA-F]+[ \t]+0x([0-9a-fA-F]+)")
    math(EXPR value "0x${CMAKE_MATCH_1}")
    set(${out} ${value} PARENT_SCOPE)
  endif()
endfunction()

map_symbol(__code_size code)
map_symbol(__data_size initialised)
map_symbol(__bss_start bss_start)
map_symbol(__bss_end bss_end)
map_symbol(__full_heap_size heap)
map_symbol(STACK_SIZE stack)
map_symbol(SEGMENT_TOP top)
map_symbol(MIN_HEAP_SIZE min_heap)
map_section_size("\\.bss\\.window_storage" window)
map_section_size("\\.bss\\.[^ \t\n]*archive_buffer[^ \t\n]*" archive_buffer)

math(EXPR zeroed "${bss_end} - ${bss_start} - ${window}")
math(EXPR other "${bss_end} - ${window}")
math(EXPR data_total "${bss_end} + ${heap} + ${stack}")
message(STATUS "${PROGRAM} segment budget:\n"
  "   code segment: ${code} of 65536 bytes\n"
  "   data segment: ${data_total} of 65536 bytes (stack top at ${top})\n"
  "     window                  ${window}\n"
  "     other static data       ${other} (initialised ${initialised}, zeroed ${zeroed}, "
  "of which the archive buffer ${archive_buffer})\n"
  "     stack                   ${stack}\n"
  "     heap                    ${heap} (at least ${min_heap})")
