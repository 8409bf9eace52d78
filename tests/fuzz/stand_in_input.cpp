// Stand-in for the driver's archive stream, for targets that link a module
// without the driver; each target points it at its own input.
#include <cstdio>

FILE* input_file = nullptr;
