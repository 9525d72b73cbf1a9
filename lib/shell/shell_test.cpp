// The shell's parts that run without a window: the bridge's routing and reply
// rules, the log writer, the context thread and the shell's open pattern.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>
#include <vector>

#include <pthread.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QMimeData>
#include <QUrl>
#include <QWheelEvent>
#include <QWidget>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include "shell/big_stack_thread.h"
#include "shell/bridge.h"
#include "shell/log_writer.h"
#include "shell/main_window.h"
#include "shell/plugins.h"
#include "shell/translations.h"

namespace tenurist::shell {
namespace {

namespace fs = std::filesystem;

// Starts from an empty folder even when an earlier run left files behind. The path depends on the
// name alone, so two tests using one name at the same time would delete each other's files.
fs::path scratch(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("tenurist_shell_test_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Reads in binary mode, so the checks see the bytes as written. A file that cannot be opened gives
// an empty string, not an exception.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One `settled` signal, copied into plain types. The thread has to be noted when the signal
// arrives, since it cannot be told afterwards.
struct Settled {
    std::string page;
    int id;
    bool ok;
    std::string text;
    bool on_ui_thread;
};

class BridgeTest : public ::testing::Test {
protected:
    BridgeTest() : grant_(core::GrantFolders{"/nonexistent/cache", "/nonexistent/download", {}}, {}) {
        plugins_.add("app", "name", [](const PluginCall& call) { call.resolve("Tenurist"); });
        // Answers twice from another thread: only the first may reach the page.
        plugins_.add("log", "log", [](const PluginCall& call) {
            // The thread is detached and may outlive this handler, so it takes its own copy of
            // `respond` and keeps no reference to `call`.
            std::thread([respond = call.respond] {
                respond({true, "1"});
                respond({true, "2"});
            }).detach();
        });
        // Called with `{}` there is no `paths` to read, which the routing test expects to come
        // back as `invalid_args`.
        plugins_.add("path", "join", [](const PluginCall& call) { call.resolve(string_arg(call, "paths")); });
        // Connected without a context object, so the lambda runs in whichever thread emits the
        // signal. That makes the thread comparison a real check; a queued connection would hide an
        // emit from the wrong thread.
        QObject::connect(&bridge_, &Bridge::settled, [this](const QString& page, int id, bool ok, const QString& text) {
            settled_.push_back({page.toStdString(), id, ok, text.toStdString(), QThread::currentThread() == app_.thread()});
        });
        // Makes page-1 the current page. Without it the calls below would name a page the bridge
        // does not know, and those get no reply.
        bridge_.attach("key", "page-1");
    }

    // Runs the event loop until `count` replies arrived (or a generous guard ran out).
    void wait_for(std::size_t count) {
        // Replies need a running event loop, so this spins one and looks at the total every
        // millisecond. `count` is the total since the fixture was built, not the number of new
        // replies. Running into the 20 second guard only ends the loop and fails nothing, so
        // callers assert the size themselves.
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (settled_.size() >= count) loop.quit();
        });
        poll.start(1);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // The defaults match what the constructor attached; a test overrides only the key or page it
    // wants to be wrong.
    void call(const char* command, const char* json, int id, const char* key = "key", const char* page = "page-1") {
        bridge_.invoke(command, json, false, key, page, id);
    }

    // QCoreApplication keeps a reference to argc and uses argv for its whole life, so these three
    // are members declared ahead of `app_`.
    int argc_ = 1;
    char name_[8] = "test";
    char* argv_[1] = {name_};
    // Qt allows one application object at a time. As a member it goes away with each test, which
    // lets the later tests build a QApplication of their own.
    QCoreApplication app_{argc_, argv_};
    core::Grant grant_;
    PluginHost plugins_;
    // Built from `grant_` and `plugins_`, so it must stay declared after them. Tests add commands
    // to `plugins_` once the bridge exists and expect them to be found.
    Bridge bridge_{"key", grant_, plugins_};
    std::vector<Settled> settled_;
};

TEST_F(BridgeTest, RoutesEachCallToOneReplyOnTheUiThread) {
    call("plugin:app|name", "{}", 1);
    call("no_such_command", "{}", 2);
    call("plugin:window|set_title", R"({"title":"x"})", 3);
    call("plugin:menu|new", "{}", 4);
    call("is_valid", "{}", 5);
    call("plugin:path|join", "{}", 6);
    call("plugin:app|name", "{not json", 7);
    wait_for(7);
    ASSERT_EQ(settled_.size(), 7u);
    // Replies may arrive in any order, so they are compared by call id. `emplace` reports false
    // for an id already present, which exposes a second reply.
    std::map<int, Settled> by_id;
    for (const auto& s : settled_) {
        EXPECT_TRUE(s.on_ui_thread) << s.id;
        EXPECT_TRUE(by_id.emplace(s.id, s).second) << "second reply for " << s.id;
    }
    // A failure settles with {code, message}: what kind, and why.
    const auto failed = [](const char* code, const char* message) {
        // The expected text must match byte for byte. nlohmann::json writes object keys in
        // alphabetical order, so `code` comes before `message` on both sides.
        return nlohmann::json{{"code", code}, {"message", message}}.dump();
    };
    // Replies are JSON text, hence the quotes inside the first one. Calls 3 and 4 differ in kind:
    // one is refused by the access list, the other is let through but has no support here. Call 7
    // fails on its malformed arguments although the `name` handler never looks at them.
    const struct {
        int id;
        bool ok;
        std::string text;
    } expected[] = {
        {1, true, "\"Tenurist\""},
        {2, false, failed("not_found", "Command no_such_command not found")},
        {3, false, failed("not_allowed", "Command plugin:window|set_title not allowed by ACL")},
        {4, false, failed("plugin_failed", "plugin:menu|new is not supported by this shell")},
        {5, false, failed("invalid_args",
                          "invalid args `szGeometry` for command `is_valid`: command is_valid missing required key szGeometry")},
        {6, false, failed("invalid_args", "invalid args `paths` for command `join`: command join missing required key paths")},
        {7, false, failed("invalid_args", "invalid JSON arguments for command plugin:app|name: malformed JSON")},
    };
    for (const auto& e : expected) {
        // Looking up an id that never settled creates an empty entry, whose text then differs from
        // every expected one.
        EXPECT_EQ(by_id[e.id].ok, e.ok) << e.id;
        EXPECT_EQ(by_id[e.id].text, e.text) << e.id;
    }
}

TEST_F(BridgeTest, CallsWhileThePageShowsAnotherOriginAreRefused) {
    bool app_origin = false;
    // The check reads the flag by reference, so changing the variable later changes the answer
    // without installing a new check.
    bridge_.set_origin_check([&app_origin] { return app_origin; });
    call("plugin:app|name", "{}", 1);
    // The arguments are complete, so only the origin can be the reason for the refusal.
    call("is_valid", R"({"szGeometry":"{}"})", 2);
    // Both refusals must be in before the flag flips, or they could be judged by the new value.
    wait_for(2);
    app_origin = true;
    call("plugin:app|name", "{}", 3);
    wait_for(3);
    ASSERT_EQ(settled_.size(), 3u);
    std::map<int, Settled> by_id;
    for (const auto& s : settled_) by_id.emplace(s.id, s);
    EXPECT_FALSE(by_id[1].ok);
    EXPECT_EQ(by_id[1].text, R"({"code":"not_allowed","message":"Command plugin:app|name not allowed by ACL"})");
    EXPECT_FALSE(by_id[2].ok);
    EXPECT_EQ(by_id[2].text, R"({"code":"not_allowed","message":"Command is_valid not allowed by ACL"})");
    EXPECT_TRUE(by_id[3].ok);
    EXPECT_EQ(by_id[3].text, "\"Tenurist\"");
}

TEST_F(BridgeTest, AReplyFromAnotherThreadSettlesOnce) {
    call("plugin:log|log", "{}", 9);
    call("plugin:app|name", "{}", 10);  // a later call, answered after it
    wait_for(2);
    // Delivers whatever is already queued, so that a second answer to call 9 would show up in the
    // count.
    QCoreApplication::processEvents();
    ASSERT_EQ(settled_.size(), 2u);
    // Found by id, so the check does not depend on which of the two replies came first.
    const auto first = std::find_if(settled_.begin(), settled_.end(), [](const Settled& s) { return s.id == 9; });
    ASSERT_NE(first, settled_.end());
    EXPECT_EQ(first->text, "1");
    EXPECT_TRUE(first->on_ui_thread);
}

TEST_F(BridgeTest, ACallWithAnotherKeyIsDroppedWithoutReply) {
    call("plugin:app|name", "{}", 1, "other");
    call("plugin:app|name", "{}", 2, "");
    // The call with the right key goes last. Once its reply is in, replies to the two before it
    // would have had their chance to arrive, and the count of one shows there were none.
    call("plugin:app|name", "{}", 3);
    wait_for(1);
    QCoreApplication::processEvents();
    ASSERT_EQ(settled_.size(), 1u);
    EXPECT_EQ(settled_[0].id, 3);
}

TEST_F(BridgeTest, RepliesAfterTheBridgeIsGoneAreDiscarded) {
    plugins_.add("app", "version", [](const PluginCall& call) { call.resolve("1.0.1"); });
    // A bridge of its own, because this test destroys it halfway, which the fixture's member does
    // not allow.
    auto bridge = std::make_unique<Bridge>("key", grant_, plugins_);
    int received = 0;
    QObject::connect(bridge.get(), &Bridge::settled, [&] { ++received; });
    bridge->attach("key", "page-1");
    bridge->invoke("plugin:app|version", "{}", false, "key", "page-1", 1);
    bridge.reset();  // the reply was posted but not yet delivered
    // Runs the queue after the bridge is gone; a reply still bound to it would be delivered here.
    QCoreApplication::processEvents();
    EXPECT_EQ(received, 0);
}

TEST_F(BridgeTest, RepliesCarryTheirPageAndAReplacedPageIsForgotten) {
    int page_changes = 0;
    // Set after the fixture attached page-1, so that first attach is not counted.
    bridge_.set_page_change_handler([&page_changes] { ++page_changes; });
    // In flight while the page reloads: its answer still names the old page,
    // so the new page, whose call numbers start at 1 again, drops it.
    plugins_.add("app", "version", [](const PluginCall& call) {
        // The timer can fire only once an event loop runs, which is in `wait_for`, when page-2 has
        // already replaced page-1. `respond` is copied because the handler has returned by then.
        QTimer::singleShot(50, [respond = call.respond] { respond({true, "\"late\""}); });
    });
    call("plugin:app|version", "{}", 1);
    bridge_.attach("other", "page-2");  // wrong key: no new page
    EXPECT_EQ(page_changes, 0);
    bridge_.attach("key", "page-2");
    bridge_.attach("key", "page-2");  // the same page again changes nothing
    EXPECT_EQ(page_changes, 1);
    EXPECT_EQ(bridge_.current_page(), "page-2");
    // Uses id 1 again on purpose: two replies now share that id, and only the page name tells them
    // apart.
    call("plugin:app|name", "{}", 1, "key", "page-2");
    call("plugin:app|name", "{}", 2, "key", "page-1");  // from the gone page: no work, no reply
    wait_for(2);
    // `wait_for` stops at the second reply. Another 200 ms of event loop gives a wrongly sent
    // third one time to arrive before the size is checked.
    QEventLoop settle;
    QTimer::singleShot(200, &settle, &QEventLoop::quit);
    settle.exec();
    ASSERT_EQ(settled_.size(), 2u);
    std::map<std::string, Settled> by_page;
    for (const auto& s : settled_) by_page.emplace(s.page, s);
    EXPECT_EQ(by_page["page-1"].id, 1);
    EXPECT_EQ(by_page["page-1"].text, "\"late\"");
    EXPECT_EQ(by_page["page-2"].id, 1);
    EXPECT_EQ(by_page["page-2"].text, "\"Tenurist\"");
}

TEST_F(BridgeTest, DeeplyNestedArgumentsAreRefusedWithoutTouchingTheCommand) {
    int ran = 0;
    plugins_.add("event", "emit", [&ran](const PluginCall&) { ++ran; });
    // The outer object plus 100000 arrays makes 100001 levels in well-formed JSON, so depth is the
    // only ground for refusal.
    const std::string deep = R"({"event":"e","payload":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
    bridge_.invoke("plugin:event|emit", QString::fromStdString(deep), false, "key", "page-1", 1);
    // Not valid JSON: a second brace cannot follow the first, and none is closed. The reply must
    // still name the depth, so the depth check has to come before the grammar is judged.
    const std::string geometry = R"({"szGeometry":)" + std::string(100000, '{') + "}";
    bridge_.invoke("is_valid", QString::fromStdString(geometry), false, "key", "page-1", 2);
    wait_for(2);
    ASSERT_EQ(settled_.size(), 2u);
    std::map<int, Settled> by_id;
    for (const auto& s : settled_) by_id.emplace(s.id, s);
    EXPECT_EQ(nlohmann::json::parse(by_id[1].text)["message"],
              "invalid JSON arguments for command plugin:event|emit: nested deeper than 128 levels");
    EXPECT_EQ(nlohmann::json::parse(by_id[2].text)["message"],
              "invalid JSON arguments for command is_valid: nested deeper than 128 levels");
    EXPECT_EQ(ran, 0);
}

// Counts what gets through to a widget after the application's filters.
class Reached : public QObject {
public:
    int count = 0;
    // Qt runs filters on the application before those on the receiving object, so the count rises
    // only for events the guard let through. Returning false passes the event on, leaving delivery
    // as it was.
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::KeyPress:
            case QEvent::Wheel:
            case QEvent::Drop:
            case QEvent::DragEnter:
                ++count;
                break;
            default:
                break;
        }
        return false;
    }
};

TEST(WindowInputGuard, KeepsZoomAndFileDropsFromThePage) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name};
    QApplication app(argc, argv);
    QWidget window;
    // A child, since the guard is given only the window and must also cover the widgets inside it.
    auto* inner = new QWidget(&window);
    // As the web view's own widget does; Qt delivers drags only to such widgets.
    inner->setAcceptDrops(true);
    // A separate top-level widget, to show that the guard leaves other windows alone.
    QWidget elsewhere;
    QStringList dropped;
    int drops = 0;
    WindowInputGuard guard(&window, [&](const QStringList& paths) {
        dropped = paths;
        ++drops;
    });
    Reached reached_inner;
    Reached reached_elsewhere;
    inner->installEventFilter(&reached_inner);
    elsewhere.installEventFilter(&reached_elsewhere);

    const auto key_passes = [&](QWidget* target, Reached& reached, int key, Qt::KeyboardModifiers modifiers) {
        // The counter keeps growing over the whole test, so each probe compares before and after.
        // `sendEvent` delivers before it returns, so no event loop is needed.
        const int before = reached.count;
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(target, &press);
        return reached.count > before;
    };
    // Control with plus, minus, zero or equals is held back, with Shift too for plus. The same
    // keys without Control, and Control with another key, must still reach the page for typing and
    // shortcuts.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool passes;
    } keys[] = {
        {Qt::Key_Plus, Qt::ControlModifier, false},  {Qt::Key_Minus, Qt::ControlModifier, false},
        {Qt::Key_0, Qt::ControlModifier, false},     {Qt::Key_Equal, Qt::ControlModifier, false},
        {Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, false},
        {Qt::Key_Plus, Qt::NoModifier, true},        {Qt::Key_A, Qt::ControlModifier, true},
        {Qt::Key_0, Qt::NoModifier, true},
    };
    for (const auto& k : keys) {
        EXPECT_EQ(key_passes(inner, reached_inner, k.key, k.modifiers), k.passes) << k.key << " " << k.modifiers;
    }
    EXPECT_TRUE(key_passes(&elsewhere, reached_elsewhere, Qt::Key_Plus, Qt::ControlModifier));

    const auto wheel_passes = [&](Qt::KeyboardModifiers modifiers) {
        const int before = reached_inner.count;
        QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(inner, &wheel);
        return reached_inner.count > before;
    };
    EXPECT_FALSE(wheel_passes(Qt::ControlModifier));
    EXPECT_TRUE(wheel_passes(Qt::NoModifier));

    QMimeData files;
    // Three URLs go in and two paths come out: the web address is left out and the local ones keep
    // their order.
    files.setUrls({QUrl::fromLocalFile("/tmp/parcel.shp"), QUrl("https://example.com/x"), QUrl::fromLocalFile("/tmp/dir")});
    const int before = reached_inner.count;
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(inner, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(inner, &drop);
    EXPECT_EQ(reached_inner.count, before) << "file drags never reach the page";
    // Qt sends a drop only to a widget that accepted the drag, so the guard has to accept what it
    // keeps from the page.
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(drops, 1);
    EXPECT_EQ(dropped, (QStringList{"/tmp/parcel.shp", "/tmp/dir"}));

    QMimeData text;
    text.setText("plain text");
    QDragEnterEvent text_enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(inner, &text_enter);
    EXPECT_EQ(reached_inner.count, before + 1) << "other drags go to the page as usual";
    EXPECT_EQ(drops, 1);
}

TEST(ApplicationIcon, HasEverySizeTheSystemMayAskFor) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name};
    QApplication app(argc, argv);
    const QIcon icon = application_icon();
    ASSERT_FALSE(icon.isNull());
    // QIcon returns a smaller pixmap when it has none large enough, so an exact size match shows
    // that each size is really covered.
    for (const int size : {16, 24, 32, 48, 64, 256}) {
        const QImage image = icon.pixmap(QSize(size, size)).toImage();
        EXPECT_EQ(image.size(), QSize(size, size));
        // The tree's green at the middle of the crown, not an empty picture.
        const QColor crown = image.pixelColor(size / 2, size * 5 / 12);
        // A blank picture fails here, as 0 is not greater than twice 0.
        EXPECT_GT(crown.green(), 2 * crown.red()) << size;
        EXPECT_EQ(crown.alpha(), 255) << size;
    }
}

TEST(QtTranslations, DialogTextsAndStandardButtonsSpeakTheUsersLanguage) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name};
    QApplication app(argc, argv);
    // Builds a new box for each call, because the button takes its text when it is created.
    const auto cancel_text = [] {
        QMessageBox box;
        return box.addButton(QMessageBox::Cancel)->text();
    };
    // Pins the English texts first, so the Chinese ones below can only come from the installed
    // translator.
    ASSERT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), "Look in:");
    ASSERT_EQ(cancel_text(), "Cancel");
    EXPECT_FALSE(install_qt_translations(app, QLocale(QLocale::English, QLocale::UnitedStates)));
    ASSERT_TRUE(install_qt_translations(app, QLocale(QLocale::Chinese, QLocale::China)))
        << "Qt's translations are not installed";
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QString::fromUtf8("查找范围："));
    EXPECT_EQ(cancel_text(), QString::fromUtf8("取消"));
}

TEST(QtTranslations, TheFileFieldsDialogNamesItsFilterInChinese) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name};
    QApplication app(argc, argv);
    // `arg` fills the placeholder after translation, so a translated text must keep its `%1`.
    ASSERT_EQ(QObject::tr("Accepted types (%1)").arg("*.png"), "Accepted types (*.png)");
    install_web_engine_texts(app);
    EXPECT_EQ(QObject::tr("Accepted types (%1)").arg("*.png"), QString::fromUtf8("可选的文件类型 (*.png)"));
    // Another context with the same source text gives the same answer, because the translator
    // ignores the context.
    EXPECT_EQ(QCoreApplication::translate("FilePickerController", "Accepted types (%1)"), QString::fromUtf8("可选的文件类型 (%1)"));
    // Every other text is left to Qt's own translations.
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), "Look in:");
}

TEST(LogWriter, AppendsFormattedLinesAndRestartsAnOversizedFile) {
    const fs::path dir = scratch("log");
    // `scratch` creates only the outer folder, so the writer has to create `logs` itself.
    const fs::path file = dir / "logs" / "Tenurist.log";
    {
        LogWriter writer(file.string());
        writer.write("webview", core::LogLevel::Warn, "first");
    }
    {
        // The first writer is destroyed before this one opens the file, so finding both lines
        // proves that opening appends.
        LogWriter writer(file.string());
        writer.write("asset", core::LogLevel::Debug, "second");
    }
    const std::string kept = read_file(file);
    EXPECT_NE(kept.find("[webview][WARN] first\n"), std::string::npos) << kept;
    EXPECT_NE(kept.find("[asset][DEBUG] second\n"), std::string::npos) << kept;
    EXPECT_EQ(kept.front(), '[');

    // One byte over the limit. The temporary stream closes at the end of this statement, so the
    // full size is on disk before the next writer opens the file.
    std::ofstream(file, std::ios::trunc) << std::string(core::kLogFileMaxBytes + 1, 'x');
    {
        LogWriter writer(file.string());
        writer.write("webview", core::LogLevel::Info, "fresh");
    }
    const std::string restarted = read_file(file);
    // Looks for a run of eleven x, which only the old filler could contain.
    EXPECT_EQ(restarted.find('x' + std::string(10, 'x')), std::string::npos);
    EXPECT_NE(restarted.find("[webview][INFO] fresh"), std::string::npos);
    fs::remove_all(dir);
}

TEST(ContextThread, RunsTheWorkWithTheRequestedStack) {
    std::size_t stack = 0;
    bool other_thread = false;
    const auto caller = std::this_thread::get_id();
    std::string error;
    // The lambda writes to locals of this function and they are read without a lock, so the call
    // must not return before the work is done.
    const bool ran = run_on_thread_with_stack(
        kContextStackBytes,
        [&] {
            pthread_attr_t attributes;
            // Asks for the attributes of the running thread, so this measures the stack it really
            // got, not the one requested.
            pthread_getattr_np(pthread_self(), &attributes);
            pthread_attr_getstacksize(&attributes, &stack);
            pthread_attr_destroy(&attributes);
            other_thread = std::this_thread::get_id() != caller;
        },
        error);
    ASSERT_TRUE(ran) << error;
    EXPECT_TRUE(other_thread);
    // At least 8 MiB, not an exact figure, as the system may give more than was asked for.
    EXPECT_GE(stack, std::size_t{8} * 1024 * 1024);
}

TEST(ShellOpenPattern, AcceptsMailPhoneAndWebAddressesOnly) {
    // A scheme with nothing after it is refused, and so is a leading space: the match has to begin
    // at the first character.
    const struct {
        const char* address;
        bool allowed;
    } cases[] = {
        {"https://example.com/a", true}, {"http://x.y", true},       {"mailto:someone@example.com", true},
        {"tel:12345", true},             {"https://", false},        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},  {"ftp://example.com", false}, {"mailto:", false},
        {"/usr/bin/xterm", false},       {" https://example.com", false},
    };
    for (const auto& c : cases) EXPECT_EQ(shell_open_allowed(c.address), c.allowed) << c.address;
}

}  // namespace
}  // namespace tenurist::shell
