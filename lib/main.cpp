// Process entry.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "shell/shell.h"

int main(int argc, char** argv) {
    const int code = tenurist::shell::run(argc, argv);
    // The window, the web view's storage and the log are closed by now. Native
    // calls may still run on pool workers (an upload can take many minutes);
    // nobody waits for their answers, so the process ends here instead of in
    // the static destructors, which would wait for them or pull the library
    // from under them.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(code);
}
