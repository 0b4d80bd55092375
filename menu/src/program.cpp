// The merva executable: the runtime runs the menu program's MAIN.
#include "rt/start.h"

int main(int argc, char** argv) { return rt::run_program(argc, argv, "MAIN"); }
