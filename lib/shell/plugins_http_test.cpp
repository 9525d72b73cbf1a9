// The HTTP plugin against a small server on loopback that answers whatever
// bytes a test gives it.
#include <optional>
#include <string>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

#include "shell/plugin_host.h"
#include "shell/plugins_http.h"

namespace tenurist::shell {
namespace {

// Gives the same fixed bytes to whoever connects, then closes. request_ is shared by all
// connections and never cleared, so a server object suits tests that expect a single request.
class RawServer {
public:
    explicit RawServer(QByteArray response) : response_(std::move(response)) {
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            ++connections_;
            QTcpSocket* socket = server_.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                request_ += socket->readAll();
                // The request may arrive in pieces, so nothing is sent until the blank line that
                // ends its head. A body after it is not waited for.
                if (!request_.contains("\r\n\r\n")) return;
                socket->write(response_);
                // Closes after the pending bytes are written, so the response is not cut short.
                socket->disconnectFromHost();
            });
        });
        // With no port given, the system picks a free one, so tests running side by side do not
        // collide; origin() reads it back.
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()); }
    int connections() const { return connections_; }

private:
    int connections_ = 0;
    QByteArray response_;
    QByteArray request_;
    // Declared last and so destroyed first, together with its sockets, while the buffers their
    // callbacks use still exist.
    QTcpServer server_;
};

class HttpPlugin : public ::testing::Test {
protected:
    // Sends one GET to `server` and runs the event loop until its reply (or a
    // generous guard ran out).
    std::optional<core::Reply> fetch(const RawServer& server) {
        // HttpClient keeps a reference to the grant, so the grant is declared first and outlives
        // it. The server's own origin is the one address in scope.
        const core::Grant grant(core::GrantFolders{"/nonexistent/cache", "/nonexistent/download", {}}, {server.origin()});
        HttpClient client(grant);
        const int rid = client.prepare(Json{{"method", "GET"}, {"url", server.origin() + "/manifest.json"}});
        std::optional<core::Reply> reply;
        QEventLoop loop;
        client.send(rid, [&](core::Reply r) {
            reply = std::move(r);
            loop.quit();
        });
        // If no answer comes within 20 seconds the loop ends, and the empty optional lets the test
        // fail instead of hanging.
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        // Taken here because the client, and the stored body with it, ends with this function.
        if (reply && reply->ok) body_ = client.take_body(rid);
        return reply;
    }

    // QCoreApplication keeps references to argc and argv, so they are members declared before
    // app_: built earlier, destroyed later.
    int argc_ = 1;
    char name_[8] = "test";
    char* argv_[1] = {name_};
    QCoreApplication app_{argc_, argv_};
    std::string body_;
};

// The reason phrase is split after \xDF because the next letter, e, is a hex digit and would
// become part of the escape.
TEST_F(HttpPlugin, AnswerWithBytesThatAreNotUtf8InItsHeadersStillComesBack) {
    // Servers may send Latin-1 in header values and reason phrases; the page
    // gets the response with those bytes replaced, not a lost or failed call.
    const RawServer server(QByteArray("HTTP/1.1 200 Gr\xFC\xDF" "e\r\n"
                                      "Content-Length: 2\r\n"
                                      "X-File: caf\xE9.json\r\n"
                                      "Connection: close\r\n\r\nok"));
    const auto reply = fetch(server);
    ASSERT_TRUE(reply) << "no reply";
    ASSERT_TRUE(reply->ok) << reply->json;
    const Json response = Json::parse(reply->json);
    EXPECT_EQ(response["status"], 200);
    bool found = false;
    for (const Json& header : response["headers"]) {
        if (header[0] == "X-File") {
            found = true;
            // The single byte E9 arrives as EF BF BD, the UTF-8 form of U+FFFD, while the text
            // around it is unchanged.
            EXPECT_EQ(header[1], "caf\xEF\xBF\xBD.json");
        }
    }
    EXPECT_TRUE(found) << response.dump();
    EXPECT_EQ(body_, "ok");
}

TEST_F(HttpPlugin, LineBreaksInTheMethodOrAHeaderAreRefusedBeforeAnyTraffic) {
    // No server is started here: prepare sends nothing, so the address just has to be in scope.
    const core::Grant grant(core::GrantFolders{"/nonexistent/cache", "/nonexistent/download", {}}, {"http://127.0.0.1:9"});
    HttpClient client(grant);
    const std::string url = "http://127.0.0.1:9/a";
    // Takes std::string, not char pointers, so that a case can pass a value with a NUL inside it.
    // The method is left out, so these cases reach the header checks with GET.
    const auto header = [&](std::string name, std::string value) {
        return Json{{"url", url}, {"headers", Json::array({Json::array({name, value})})}};
    };
    const struct {
        const char* what;
        Json config;
        std::string error;
    } cases[] = {
        {"CR LF in the method", Json{{"url", url}, {"method", "GET / HTTP/1.1\r\nHost: x\r\n\r\nGET"}}, "invalid HTTP method"},
        {"LF in the method", Json{{"url", url}, {"method", "POST\n"}}, "invalid HTTP method"},
        {"a blank in the method", Json{{"url", url}, {"method", "G ET"}}, "invalid HTTP method"},
        {"an empty method", Json{{"url", url}, {"method", ""}}, "invalid HTTP method"},
        {"CR LF in a value", header("X-Token", "a\r\nX-Admin: 1"), "invalid HTTP header value for X-Token: CR, LF and NUL are not allowed"},
        {"LF in a value", header("X-Token", "a\nb"), "invalid HTTP header value for X-Token: CR, LF and NUL are not allowed"},
        {"CR in a value", header("X-Token", "a\rb"), "invalid HTTP header value for X-Token: CR, LF and NUL are not allowed"},
        {"NUL in a value", header("X-Token", std::string("a\0b", 3)), "invalid HTTP header value for X-Token: CR, LF and NUL are not allowed"},
        {"CR LF in a name", header("X-A\r\nX-B", "1"), "invalid HTTP header name"},
        {"a colon in a name", header("X-A: 1", "1"), "invalid HTTP header name"},
        {"an empty name", header("", "1"), "invalid HTTP header name"},
    };
    for (const auto& c : cases) {
        try {
            client.prepare(c.config);
            ADD_FAILURE() << c.what << " was accepted";
        } catch (const PluginError& e) {
            // Comparing the full text shows that the intended check refused the input, not some
            // other one.
            EXPECT_EQ(std::string(e.what()), c.error) << c.what;
        }
    }
    // Refused requests must leave no entry, or bad calls could push good ones out of the limited
    // table.
    EXPECT_EQ(client.held(), 0u);
    // The counterpart to the refusals: blanks, slashes, semicolons and equals signs are ordinary
    // in a header value.
    EXPECT_NO_THROW(client.prepare(header("Content-Type", "application/json; charset=utf-8")));
}

TEST_F(HttpPlugin, RequestsPreparedButNeverSentAreNotKeptForever) {
    const core::Grant grant(core::GrantFolders{"/nonexistent/cache", "/nonexistent/download", {}}, {"http://127.0.0.1:9"});
    HttpClient client(grant);
    int last = 0;
    // Ids run from 1 to 1000. From the 65th on, each prepare drops the oldest, so 937 to 1000
    // remain at the end.
    for (int i = 0; i < 1000; ++i) last = client.prepare(Json{{"url", "http://127.0.0.1:9/a"}});
    EXPECT_LE(client.held(), HttpClient::kMaxWaiting);
    // The oldest went first; the newest can still be sent.
    std::optional<core::Reply> first;
    // An unknown id is answered before send returns, so no event loop is needed.
    client.send(1, [&](core::Reply r) { first = std::move(r); });
    ASSERT_TRUE(first);
    EXPECT_EQ(first->json, "no pending request with rid 1");
    client.cancel(last);
    // Falling below the limit proves that the newest request was still held: cancelling an id that
    // had been dropped would change nothing.
    EXPECT_LT(client.held(), HttpClient::kMaxWaiting);
}

// Covers the shared reply path without HTTP: the handler stands in for a folder listing with names
// that are not UTF-8. Dumping such a string with the library's default settings would throw.
TEST(PluginHost, AResultWithBytesThatAreNotUtf8ResolvesWithThemReplaced) {
    PluginHost plugins;
    plugins.add("fs", "read_dir", [](const PluginCall& call) {
        call.resolve(Json::array({Json{{"name", std::string("r\xE9sum\xE9.txt")}}, Json{{"name", "plain.txt"}}}));
    });
    std::optional<core::Reply> reply;
    plugins.call("plugin:fs|read_dir", Json::object(), [&](core::Reply r) { reply = std::move(r); });
    ASSERT_TRUE(reply);
    ASSERT_TRUE(reply->ok) << reply->json;
    // Compares parsed values, so key order and escaping do not matter. Each stray byte becomes one
    // U+FFFD, and the clean name stays as it was.
    EXPECT_EQ(Json::parse(reply->json), Json::parse(R"([{"name":"r\ufffdsum\ufffd.txt"},{"name":"plain.txt"}])"));
}

TEST_F(HttpPlugin, AnAnsweredRequestIsNotSentAgainBeforeItsBodyIsRead) {
    // The answered reply is deleted while its body waits for fetch_read_body; a
    // second fetch_send of the same request must not put it on the wire again
    // (a form's POST would be stored twice).
    const RawServer server(QByteArray("HTTP/1.1 201 Created\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"));
    const core::Grant grant(core::GrantFolders{"/nonexistent/cache", "/nonexistent/download", {}}, {server.origin()});
    HttpClient client(grant);
    const int rid = client.prepare(Json{{"method", "POST"}, {"url", server.origin() + "/records"}, {"data", "e30="}});
    // Used for both attempts, so the second goes through the same steps as the first.
    const auto send = [&] {
        std::optional<core::Reply> reply;
        QEventLoop loop;
        client.send(rid, [&](core::Reply r) {
            reply = std::move(r);
            loop.quit();
        });
        // A refused send answers at once, before the loop runs. A quit() before exec() is not
        // remembered, so entering the loop then would wait out the whole 20 seconds.
        if (!reply) {
            QTimer::singleShot(20000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        // The finished reply's deferred deletion runs.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return reply;
    };
    const auto first = send();
    ASSERT_TRUE(first && first->ok) << (first ? first->json : "no reply");
    const auto again = send();
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->ok);
    EXPECT_EQ(again->json, "no pending request with rid " + std::to_string(rid));
    // The refused second send must not cost the page the answer it already has.
    EXPECT_EQ(client.take_body(rid), "ok");
    // Gives the server a chance to notice a second connection before they are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(server.connections(), 1);
}

}  // namespace
}  // namespace tenurist::shell
