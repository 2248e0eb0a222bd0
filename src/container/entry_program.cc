#include "main/programs.h"

int main(int argc, char** argv) { return containerMain(argc, argv); }
