// Test helper: one call through the dispatcher, waiting for its single reply.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "core/command.h"

namespace tenurist::interface::testing {

// nullopt when the dispatcher does not know the name. The wait is bounded only
// so that a lost reply fails the test instead of hanging it.
inline std::optional<core::Reply> dispatch_and_wait(std::string name, nlohmann::json payload) {
    auto promise = std::make_shared<std::promise<core::Reply>>();
    auto future = promise->get_future();
    core::CommandRequest request{std::move(name), std::move(payload),
                                 [promise](core::Reply reply) { promise->set_value(std::move(reply)); }};
    if (!core::dispatch_command(std::move(request))) return std::nullopt;
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "no reply";
        return std::nullopt;
    }
    return future.get();
}

}  // namespace tenurist::interface::testing
