// DOS run-time start-up: the code that must come first in the executable.
//
// The linker script puts section .text.startup_first at offset 0 of the
// code segment, where the MZ header's CS:IP points. DOS enters with CS at
// the code, SS at the data segment (the header's SS, which the loader
// relocates itself, so the header needs no relocation entries), SP at the
// header's initial value, and DS = ES = the PSP, the 256-byte block DOS puts
// before the program, holding the command tail at offset 0x80.
//
// _start, in 16-bit code:
//   1. ES = SS: from here on ES is the data segment.
//   2. Find where the memory DOS gave the program ends (the segment at PSP
//      offset 2) and put the stack top there, at most 0xFFF0: the compiled
//      code addresses the stack through all of ESP, so the whole register,
//      upper half zero, must stay inside the 64 KiB segment.
//   3. Zero bss (ES:DI).
//   4. Copy the command tail, still through DS = PSP, into the data segment.
//   5. DS = SS: one segment for static data, heap and stack, so that a
//      pointer to a local variable and a pointer to static data mean the
//      same thing, as C++ requires.
//   6. Call dos_start(stack top), which never returns.
#include "dos_runtime.h"

#include <stdlib.h>

constexpr uint32_t STACK_SIZE = 3072;   // the linker script reserves the same
constexpr uint32_t COMMAND_TAIL_SIZE = 128;
// The program reads one argument; words past these few are dropped, so the
// table costs the data segment little.
constexpr uint32_t MAX_ARGUMENTS = 8;

// The length byte, up to 127 characters, the closing carriage return, and
// room for a zero after it.
extern "C" uint8_t dos_command_tail[COMMAND_TAIL_SIZE + 1];
uint8_t dos_command_tail[COMMAND_TAIL_SIZE + 1];

extern "C" uint8_t __bss_start[], __bss_end[], __heap_start[];
extern "C" void (*__init_array_start[])(), (*__init_array_end[])();

int main(int argc, char** argv);
extern "C" [[noreturn]] void dos_start(uint32_t stack_top);

asm(R"(
    .section .text.startup_first, "ax", @progbits
    .code16
    .globl _start
_start:
    cld
    movw %ss, %ax
    movw %ax, %es
    movw %ds:2, %bx
    subw %ax, %bx
    cmpw $0x0fff, %bx
    jbe 1f
    movw $0x0fff, %bx
1:  movzwl %bx, %ebx
    shll $4, %ebx
    movl %ebx, %esp
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    movw $0x80, %si
    movw $dos_command_tail, %di
    movw $128, %cx
    rep movsb
    movw %ss, %ax
    movw %ax, %ds
    pushl %ebx
    calll dos_start
    .code16gcc
    .text
)");

namespace {

char program_name[] = "KEVRA2";
char* arguments[MAX_ARGUMENTS + 2];

bool is_blank(uint8_t c)
{
    return c == ' ' || c == '\t';
}

// Splits the command tail at blanks, in place. DOS has no quoting: every
// run of non-blank characters is one argument. Returns argc.
int split_command_tail()
{
    uint32_t length = dos_command_tail[0];
    if (length > COMMAND_TAIL_SIZE - 1) {
        length = COMMAND_TAIL_SIZE - 1;
    }
    uint8_t* text = dos_command_tail + 1;
    text[length] = '\0';   // over the carriage return that ends the tail
    int argc = 0;
    arguments[argc++] = program_name;
    for (uint32_t i = 0; i < length && argc <= static_cast<int>(MAX_ARGUMENTS);) {
        while (i < length && is_blank(text[i])) {
            i++;
        }
        if (i == length) {
            break;
        }
        arguments[argc++] = reinterpret_cast<char*>(text + i);
        while (i < length && !is_blank(text[i])) {
            i++;
        }
        text[i++] = '\0';
    }
    arguments[argc] = nullptr;
    return argc;
}

}  // namespace

extern "C" void dos_start(uint32_t stack_top)
{
    heap_init(__heap_start, reinterpret_cast<uint8_t*>(stack_top - STACK_SIZE));
    for (void (**constructor)() = __init_array_start; constructor != __init_array_end; constructor++) {
        (*constructor)();
    }
    const int argc = split_command_tail();
    exit(main(argc, arguments));
}
