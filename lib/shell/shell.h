// Start-up of the program: the application context, the plugin set, the window
// and the event loop.
#pragma once

namespace tenurist::shell {

// Returns the process exit code: 0 after the window was closed, 101 when start-up failed.
int run(int argc, char** argv);

}  // namespace tenurist::shell
