// The MinGW-w64 start-up code expands wildcards in the command line before
// main sees it, so "kevra2-win32 *.tgz" would open whichever archive the
// expansion put first. The program takes one path as typed, as a Windows
// program built with the platform's own compiler does; this definition
// replaces the run-time's default and turns the expansion off.
extern "C" {
int _dowildcard = 0;
}
