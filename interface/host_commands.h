// Puts the bodies of all 27 host commands into the core's command table.
#pragma once

#include "core/grant.h"

namespace tenurist::interface {

// Call once at start-up, before the first page call reaches the dispatcher.
// Repeated calls are harmless. `grant` (kept for the run) says where
// `download_file` may write; without one, every download is refused.
void install_host_commands(const core::Grant* grant = nullptr);

}  // namespace tenurist::interface
