# 16-bit DOS real mode (80386, small model) with the system g++.
#
# -m16 makes 32-bit code with operand- and address-size prefixes that runs in
# real mode: int and pointers stay 32 bits wide for the compiler, so the
# platform layer keeps every data address inside one 64 KiB segment and the
# program's narrow values use the platform's 16-bit types. No C library of
# the host is seen: -nostdinc leaves only the compiler's freestanding
# headers (stdint.h, stddef.h) and the DOS run-time's own headers.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_CXX_COMPILER g++)
set(KEVRA2_TARGET dos CACHE STRING "deliverable to build: host, win32 or dos")

execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
                OUTPUT_VARIABLE KEVRA2_GCC_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE)

# The stack is 3 KiB: 4-byte stack alignment instead of 16 keeps frames small.
# Data takes the alignment the ABI asks, no more: GCC would otherwise put
# every array of 32 bytes or more (each message text) on a 32-byte
# boundary, which the one data segment cannot spare.
set(CMAKE_CXX_FLAGS_INIT
    "-m16 -march=i386 -ffreestanding -nostdlib -nostdinc -isystem ${KEVRA2_GCC_INCLUDE} \
-fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-pic -fno-pie \
-fno-threadsafe-statics -fno-stack-protector -fcf-protection=none -mpreferred-stack-boundary=2 \
-malign-data=abi -ffunction-sections -fdata-sections -fno-ident")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m16 -nostdlib -static -no-pie -Wl,--gc-sections -Wl,--no-check-sections")

# No run-time exists before this project builds its own: test the compiler
# without linking.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
