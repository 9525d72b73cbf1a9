// Process entry.
#include "shell/shell.h"

int main(int argc, char** argv) { return tenurist::shell::run(argc, argv); }
