// The executable's entry: a thin wrapper so that tests can link the driver.
#include "driver/driver.h"

int main(int argc, char** argv) { return kevra2_main(argc, argv); }
