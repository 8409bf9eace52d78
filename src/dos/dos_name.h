// Rewriting tar entry names into DOS 8.3 form, in place.
#ifndef KEVRA2_DOS_NAME_H
#define KEVRA2_DOS_NAME_H

// Each path component keeps at most eight characters of its base name and
// three of its extension; ',', '+' and '=' become '_'. Never lengthens the
// name, allocates nothing, cannot fail.
void convert_name_for_dos(char* name);

#endif
