/* Read before every source of the musl build (toolchain-linux-musl.cmake).
 *
 * The system's libstdc++ headers were configured for glibc, and where they
 * depend on glibc's version they ask __GLIBC_PREREQ, which musl does not
 * define. musl answers as glibc 2.34 and later do: the pthread functions
 * are in the C library itself (no weak references to a separate
 * libpthread), pthread_self() works in every program, and the obsolete
 * isinf and isnan declarations are gone. */
#ifndef KEVRA2_MUSL_GLIBCXX_H
#define KEVRA2_MUSL_GLIBCXX_H
#define __GLIBC_PREREQ(major, minor) 1
#endif
