// The HTTP plugin: requests from the page to the deployment's back ends, made
// by the host. A request is prepared by fetch (scope checked there, before any
// traffic), run by fetch_send, and its body taken by fetch_read_body.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>

#include "core/grant.h"
#include "shell/plugin_host.h"

class QNetworkReply;

namespace tenurist::shell {

class HttpClient : public QObject {
    Q_OBJECT
public:
    explicit HttpClient(const core::Grant& grant, QObject* parent = nullptr);

    int prepare(const Json& client_config);  // throws PluginError
    void send(int rid, Responder respond);
    std::string take_body(int rid);          // throws PluginError
    void cancel(int rid);
    void close(int rid);

    // Requests kept now: prepared and not yet sent, running, or answered with
    // their body not yet taken.
    std::size_t held() const { return requests_.size(); }

    // Requests waiting for fetch_send or fetch_read_body are kept for a while
    // and only so many of them; the oldest go first.
    static constexpr std::size_t kMaxWaiting = 64;
    static constexpr std::chrono::minutes kWaitingLifetime{5};

private:
    struct Request {
        std::string method;
        std::string url;
        Json headers = Json::array();
        std::optional<std::string> body;
        int connect_timeout_ms = 0;
        QPointer<QNetworkReply> reply;
        // The reply is gone once answered (its body kept below); this keeps the
        // request from going out a second time.
        bool sent = false;
        std::optional<std::string> response_body;
        bool cancelled = false;
        std::optional<std::string> refused_redirect;
        std::chrono::steady_clock::time_point waiting_since = std::chrono::steady_clock::now();
    };

    void drop_stale_waiting();

    const core::Grant& grant_;
    QNetworkAccessManager network_;
    std::map<int, Request> requests_;
    int next_rid_ = 1;
};

}  // namespace tenurist::shell
