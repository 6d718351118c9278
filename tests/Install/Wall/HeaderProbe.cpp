// Compiled as the plug-in and the host are, against Platform alone, with the one header each
// wall test names: a backend header must not be found.
#include MW_WALL_HEADER

int wallProbe() { return 0; }
