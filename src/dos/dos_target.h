// Settings that set the DOS deliverable apart, as compile-time constants.
//
// The build defines KEVRA2_DOS_NAMES to 1 for the DOS target only; code
// tests the constant in ordinary `if`s, so a target without the feature
// carries none of it.
#ifndef KEVRA2_DOS_TARGET_H
#define KEVRA2_DOS_TARGET_H

#ifndef KEVRA2_DOS_NAMES
#define KEVRA2_DOS_NAMES 0
#endif

// Entry names are rewritten into 8.3 form before they are used.
constexpr bool CONVERT_NAMES_FOR_DOS = KEVRA2_DOS_NAMES != 0;

#endif
