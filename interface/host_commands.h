// Puts the bodies of all 27 host commands into the core's command table.
#pragma once

namespace tenurist::interface {

// Call once at start-up, before the first page call reaches the dispatcher.
// Repeated calls are harmless.
void install_host_commands();

}  // namespace tenurist::interface
