/*
 * Runs the page's HTTP requests in steps that share one map keyed by request id. prepare checks
 * the page's input and stores the request, send puts it on the wire, and the handler for the
 * finished reply stores the body and answers with the status and headers. take_body then hands the
 * body over and forgets the entry. cancel may remove an entry at any stage, so the network
 * callbacks look their id up again instead of keeping a reference. Since entries wait for the
 * page's next step, each prepare first clears out those that are too old or too many.
 */
#include "shell/plugins_http.h"

#include <algorithm>
#include <cmath>

#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include "shell/plugins.h"

namespace tenurist::shell {

HttpClient::HttpClient(const core::Grant& grant, QObject* parent) : QObject(parent), grant_(grant) {
    // This setting is global to the application: other Qt network access in the process follows
    // the system proxy too.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
}

namespace {

// RFC 9110 token: what a method and a header name may consist of.
bool is_token(std::string_view text) {
    static constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
    // Empty text is refused explicitly, as all_of is true for an empty range. Blanks, colons,
    // control characters and non-ASCII bytes fail the test.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               kSymbols.find(c) != std::string_view::npos;
    });
}

// CR or LF in a value would end the header line and let the page write its
// own header lines or a second request onto the wire.
bool is_header_value(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

// Tests each header's shape first, since the typed access below needs two strings, then its name
// and value. Shape errors carry kInvalidArgs, bad content the default code. send passes the
// headers on without another check, so this is where they must be refused.
Json checked_headers(const Json& headers) {
    if (!headers.is_array()) throw PluginError("invalid args `clientConfig` for command `fetch`: headers must be a sequence", core::failure::kInvalidArgs);
    for (const Json& header : headers) {
        if (!header.is_array() || header.size() != 2 || !header[0].is_string() || !header[1].is_string()) {
            throw PluginError("invalid args `clientConfig` for command `fetch`: a header must be a [name, value] pair of strings", core::failure::kInvalidArgs);
        }
        const std::string& name = header[0].get_ref<const std::string&>();
        if (!is_token(name)) throw PluginError("invalid HTTP header name");
        if (!is_header_value(header[1].get_ref<const std::string&>())) {
            throw PluginError("invalid HTTP header value for " + name + ": CR, LF and NUL are not allowed");
        }
    }
    return headers;
}

}  // namespace

void HttpClient::drop_stale_waiting() {
    const auto now = std::chrono::steady_clock::now();
    // No reply object means the entry waits for the page, either to be sent or to have its body
    // read. Requests still running have one and are left alone, however long they take.
    std::erase_if(requests_, [now](const auto& entry) {
        return !entry.second.reply && now - entry.second.waiting_since > kWaitingLifetime;
    });
    // The loop below stops under the limit, not at it, to leave room for the entry prepare is
    // about to add: with 64 waiting, the oldest goes, and the new one makes 64 again.
    std::size_t waiting = std::count_if(requests_.begin(), requests_.end(), [](const auto& e) { return !e.second.reply; });
    // Ids only grow, so the map's order is the order of preparing.
    for (auto it = requests_.begin(); waiting >= kMaxWaiting && it != requests_.end();) {
        if (it->second.reply) {
            ++it;
            continue;
        }
        it = requests_.erase(it);
        --waiting;
    }
}

// Every check comes before the id is taken and the entry stored, so a refused request leaves
// nothing behind and pushes no other request out.
int HttpClient::prepare(const Json& config) {
    if (!config.is_object()) throw PluginError("invalid args `clientConfig` for command `fetch`: expected an object", core::failure::kInvalidArgs);
    Request request;
    const auto method = config.find("method");
    if (method != config.end() && !method->is_string()) throw PluginError("invalid args `clientConfig` for command `fetch`: method must be a string", core::failure::kInvalidArgs);
    // Only an absent method means GET; an explicit null was refused above because it is not a
    // string.
    request.method = method == config.end() ? std::string("GET") : method->get<std::string>();
    if (!is_token(request.method)) throw PluginError("invalid HTTP method");
    const auto url = config.find("url");
    if (url == config.end() || !url->is_string()) throw PluginError("invalid args `clientConfig` for command `fetch`: url missing", core::failure::kInvalidArgs);
    request.url = url->get<std::string>();
    if (!grant_.http_url_allowed(request.url)) throw PluginError("url not allowed on the configured scope: " + request.url, core::failure::kRefused);
    if (const auto headers = config.find("headers"); headers != config.end() && !headers->is_null()) {
        request.headers = checked_headers(*headers);
    }
    // Null counts as no body, like a missing key.
    if (const auto data = config.find("data"); data != config.end() && !data->is_null()) {
        if (!data->is_string()) throw PluginError("request data must be base64 text");
        request.body = base64_decode(data->get<std::string>());
    }
    if (const auto timeout = config.find("connectTimeout"); timeout != config.end() && timeout->is_number()) {
        // The page may send any number; out-of-range values are clamped, not converted blindly.
        const double ms = timeout->get<double>();
        // -5 becomes 0, which means no timeout; 1e12 becomes 2147483647; 1500.7 becomes 1500.
        // Clamping comes before the cast because converting a double outside the range of int is
        // undefined.
        request.connect_timeout_ms = std::isfinite(ms) ? static_cast<int>(std::clamp(ms, 0.0, 2147483647.0)) : 0;
    }
    // Runs before the insertion, so the new request can never be the one dropped.
    drop_stale_waiting();
    const int rid = next_rid_++;
    requests_.emplace(rid, std::move(request));
    return rid;
}

void HttpClient::send(int rid, Responder respond) {
    const auto found = requests_.find(rid);
    // Unknown, dropped and already sent ids get the same answer, given at once, before send
    // returns.
    if (found == requests_.end() || found->second.sent) {
        respond(core::failure_reply(core::failure::kPluginFailed, "no pending request with rid " + std::to_string(rid)));
        return;
    }
    Request& request = found->second;
    request.sent = true;
    QNetworkRequest qrequest(QUrl(QString::fromStdString(request.url)));
    for (const Json& header : request.headers) {
        // setRawHeader overwrites a header of the same name, so of two equal names the last one
        // counts.
        qrequest.setRawHeader(QByteArray::fromStdString(header[0].get<std::string>()),
                              QByteArray::fromStdString(header[1].get<std::string>()));
    }
    // Every redirect target must be inside the scope too, or the scope could be
    // left by a server answering 30x.
    qrequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    // Qt's transfer timeout aborts when no data moves for this long, so it also covers a stall
    // after the connection is made.
    if (request.connect_timeout_ms > 0) qrequest.setTransferTimeout(request.connect_timeout_ms);

    const QByteArray body = request.body ? QByteArray::fromStdString(*request.body) : QByteArray();
    QNetworkReply* reply = network_.sendCustomRequest(qrequest, QByteArray::fromStdString(request.method), body);
    request.reply = reply;

    // The policy set above makes Qt hold each redirect until redirectAllowed is emitted.
    connect(reply, &QNetworkReply::redirected, reply, [this, rid, reply](const QUrl& target) {
        const std::string url = target.toString(QUrl::FullyEncoded).toStdString();
        if (grant_.http_url_allowed(url)) {
            emit reply->redirectAllowed();
            return;
        }
        // Must be recorded before abort(), which emits finished; that handler reads this field to
        // report the refused address instead of a plain abort.
        if (const auto found = requests_.find(rid); found != requests_.end()) found->second.refused_redirect = url;
        reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, rid, reply, respond = std::move(respond)] {
        // The reply is still emitting its signal, so it is deleted later from the event loop. The
        // entry's QPointer then turns null, and drop_stale_waiting counts the entry as waiting.
        reply->deleteLater();
        const auto found = requests_.find(rid);
        // Does not erase the entry: when cancel caused this, it still holds an iterator to it and
        // erases it itself.
        if (found == requests_.end() || found->second.cancelled) {
            respond(core::failure_reply(core::failure::kPluginFailed, "Request canceled"));
            return;
        }
        if (found->second.refused_redirect) {
            respond(core::failure_reply(core::failure::kRefused,
                                        "url not allowed on the configured scope: " + *found->second.refused_redirect));
            requests_.erase(found);
            return;
        }
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // No status means no HTTP answer came, as with a refused connection. A 404 or 500 has one
        // and resolves like a 200, leaving the page to judge it.
        if (!status.isValid()) {
            respond(core::failure_reply(core::failure::kPluginFailed, reply->errorString().toStdString()));
            requests_.erase(found);
            return;
        }
        Json headers = Json::array();
        for (const auto& [name, value] : reply->rawHeaderPairs()) headers.push_back({name.toStdString(), value.toStdString()});
        // The body has to be copied out now, because the reply object will be gone by the time the
        // page asks for it.
        found->second.response_body = reply->readAll().toStdString();
        // From here on the request waits for fetch_read_body.
        found->second.waiting_since = std::chrono::steady_clock::now();
        respond({true, reply_json(Json{{"status", status.toInt()},
                                       {"statusText", reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().toStdString()},
                                       {"url", reply->url().toString(QUrl::FullyEncoded).toStdString()},
                                       {"headers", headers},
                                       {"rid", rid}})});
    });
}

std::string HttpClient::take_body(int rid) {
    const auto found = requests_.find(rid);
    // An empty answer still has a stored, empty body and is returned as such. The error means the
    // id is unknown, not yet answered, or already read, since a body can be taken once.
    if (found == requests_.end() || !found->second.response_body) {
        throw PluginError("no response body for rid " + std::to_string(rid));
    }
    std::string body = std::move(*found->second.response_body);
    requests_.erase(found);
    return body;
}

void HttpClient::cancel(int rid) {
    const auto found = requests_.find(rid);
    if (found == requests_.end()) return;
    // Set before abort(), which can run the finished handler before it returns; the handler then
    // answers the waiting fetch_send with "Request canceled". An unknown id is ignored, so
    // cancelling twice does no harm.
    found->second.cancelled = true;
    if (found->second.reply) {
        found->second.reply->abort();
    }
    requests_.erase(found);
}

void HttpClient::close(int rid) { cancel(rid); }

namespace {

int rid_arg(const PluginCall& call) {
    const Json& rid = required_arg(call, "rid");
    if (!rid.is_number_integer()) throw PluginError("invalid args `rid` for command `" + call.command + "`: expected an integer", core::failure::kInvalidArgs);
    return rid.get<int>();
}

}  // namespace

void add_http_commands(PluginHost& plugins, ShellServices& services) {
    // Read once, at registration, so services.http must be set before this function is called; a
    // later change would not reach the handlers.
    HttpClient* http = services.http;
    plugins.add("http", "fetch", [http](const PluginCall& call) {
        call.resolve(http->prepare(required_arg(call, "clientConfig")));
    });
    // Hands the responder on and returns; the answer comes when the reply finishes. A bad rid
    // throws before that and rejects the call.
    plugins.add("http", "fetch_send", [http](const PluginCall& call) { http->send(rid_arg(call), call.respond); });
    plugins.add("http", "fetch_read_body", [http](const PluginCall& call) {
        call.resolve(base64_encode(http->take_body(rid_arg(call))));
    });
    plugins.add("http", "fetch_cancel", [http](const PluginCall& call) {
        http->cancel(rid_arg(call));
        call.resolve(nullptr);
    });
}

}  // namespace tenurist::shell
