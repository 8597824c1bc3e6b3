/*
 * Process entry: passes the arguments to tivoro::run and returns its exit code.
 */
#include "lib/run.h"

int main(int argc, char** argv) { return tivoro::run(argc, argv); }
