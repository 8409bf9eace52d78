/* Linker script of kevra2-dos.exe: a DOS MZ executable, small model.
 *
 * File:    32-byte MZ header | code | initialised data
 * Memory:  code segment:  code at offset 0, at most 64 KiB
 *          data segment:  initialised data at offset 0, bss, heap, stack
 *
 * The header is written here with SHORT() commands. It has no relocation
 * entries: the only segment values the program needs are CS and SS, and the
 * DOS loader relocates both itself (SS is given relative to the load
 * segment); the start-up code copies SS into DS and ES.
 *
 * The data segment is asked for in two sizes: DOS must give at least the
 * bss, MIN_HEAP_SIZE of heap and the stack (the header's minimum
 * allocation), and gives up to SEGMENT_TOP when it can (the maximum). The
 * start-up code puts the stack at the top of what it got, the heap below.
 */
OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
ENTRY(_start)

HEADER_SIZE = 32;
STACK_SIZE = 3072;          /* the start-up code assumes the same; the deepest call chain
                               (a dynamic block's table build) takes about 2.2 KiB */
MIN_HEAP_SIZE = 20480;      /* the plain path's 8192-byte read buffer, or the compressed path's
                               2048-byte staging buffer and one deflate block's tables: at most
                               852 literal/length and 592 distance entries of 4 bytes with a
                               9-bit and a 6-bit root (zlib's enough.c counts them for this
                               sizing of sub-tables), with their headers and the heap's about
                               9.3 KiB, 11.3 KiB in all; the rest is margin */
SEGMENT_TOP = 0xFFF0;       /* highest stack top: ESP stays below 64 KiB */
MAX_CODE_SIZE = 0x10000;

SECTIONS
{
    .header 0 : AT(0)
    {
        SHORT(0x5A4D)                       /* "MZ" */
        SHORT(__file_size % 512)            /* bytes in the last 512-byte page, 0: a full page */
        SHORT((__file_size + 511) / 512)    /* 512-byte pages in the file, header included */
        SHORT(0)                            /* relocation entries */
        SHORT(HEADER_SIZE / 16)             /* header size in paragraphs */
        SHORT(__min_alloc)                  /* paragraphs needed beyond the loaded image */
        SHORT(__max_alloc)                  /* paragraphs wanted beyond the loaded image */
        SHORT(__code_size / 16)             /* SS, relative to the load segment */
        SHORT(__initial_sp)                 /* SP, valid within the minimum allocation */
        SHORT(0)                            /* checksum, not used */
        SHORT(_start)                       /* IP */
        SHORT(0)                            /* CS, relative to the load segment */
        SHORT(0x1C)                         /* offset of the (empty) relocation table */
        SHORT(0)                            /* overlay number */
        LONG(0)                             /* padding up to HEADER_SIZE */
    }

    .text 0 : AT(HEADER_SIZE)
    {
        KEEP(*(.text.startup_first))
        *(.text .text.*)
        . = ALIGN(16);
    }
    __code_size = SIZEOF(.text);

    /* Jump tables and function pointers hold code offsets: they live here,
     * in the data segment, and are used with CS. */
    .data 0 : AT(HEADER_SIZE + __code_size)
    {
        /* Offset 0 holds no object, so that no object's address is null. */
        LONG(0)
        *(.rodata .rodata.*)
        . = ALIGN(4);
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
        *(.data .data.*)
        . = ALIGN(16);
    }
    __data_size = SIZEOF(.data);

    .bss (NOLOAD) :
    {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(16);
        __bss_end = .;
    }
    __heap_start = __bss_end;

    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.gnu.*) }
}

__file_size = HEADER_SIZE + __code_size + __data_size;
__min_paragraphs = (__heap_start + MIN_HEAP_SIZE + STACK_SIZE) / 16;
__min_alloc = __min_paragraphs - __data_size / 16;
__max_alloc = SEGMENT_TOP / 16 - __data_size / 16;
__initial_sp = __min_paragraphs * 16;
__full_heap_size = SEGMENT_TOP - STACK_SIZE - __heap_start;

ASSERT(__code_size <= MAX_CODE_SIZE, "code segment over 64 KiB")
ASSERT(__heap_start + MIN_HEAP_SIZE + STACK_SIZE <= SEGMENT_TOP,
       "data segment budget: the heap would be smaller than 20 KiB (MIN_HEAP_SIZE)")
