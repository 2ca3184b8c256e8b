#include "app/cli.h"

int main(int argc, char** argv) { return usorn::runCli(argc, argv); }
