#include <memory>

#include "core/command.h"
#include "core/command_table.h"
#include "core/task_pool.h"

namespace tenurist::core {

bool dispatch_command(CommandRequest&& request) {
    const CommandSpec* spec = find_command(request.name);
    if (!spec) return false;
    // std::function needs a copyable task; the request moves into shared storage
    // so it is never copied and is owned by the task alone.
    auto owned = std::make_shared<CommandRequest>(std::move(request));
    TaskPool::shared().post([spec, owned] { run_command(*spec, *owned); });
    return true;
}

std::string not_found_text(std::string_view command) {
    return "Command " + std::string(command) + " not found";
}

}  // namespace tenurist::core
