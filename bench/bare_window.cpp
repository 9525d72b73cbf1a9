// The reference of the start benchmark: the least a Qt WebEngine program does to
// show one page from a custom scheme. One window of the program's size with a
// persistent profile, one small page with a login form served from memory.
#include <QApplication>
#include <QBuffer>
#include <QStandardPaths>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

namespace {

// The page carries its style inline and names no script, image or font, so what is measured does
// not include loading further files from the scheme.
constexpr char kPage[] = R"(<!doctype html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>bare</title>
<style>
  body { margin: 0; font-family: sans-serif; background: #f4f6f8; }
  form { width: 360px; margin: 160px auto; padding: 32px; background: #fff; border-radius: 8px; }
  input, button { display: block; width: 100%; box-sizing: border-box; margin: 12px 0; padding: 10px; }
  button { background: #01A463; color: #fff; border: 0; }
</style></head>
<body><form id="login-form">
  <h1>登录</h1>
  <input id="login-phone" placeholder="请输入手机号">
  <input id="login-code" placeholder="请输入验证码">
  <button type="button">登录</button>
</form></body></html>
)";

class PageHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        // The job is the buffer's parent: the data has to outlive this function, because the reply
        // is read from the buffer later, and it is freed together with the job.
        auto* buffer = new QBuffer(job);
        // sizeof counts the literal's closing NUL, so one is taken off to keep a stray zero byte
        // out of the page.
        buffer->setData(QByteArray(kPage, sizeof kPage - 1));
        job->reply("text/html; charset=utf-8", buffer);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Qt WebEngine wants custom schemes registered before the application object exists. The name
    // must match the one the handler is installed under further down.
    QWebEngineUrlScheme scheme("bare");
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled |
                    QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("bare-webengine"));
    // AppDataLocation contains the application name, so the name has to be set before this call.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QWebEngineProfile profile(QStringLiteral("bare-webengine"));
    profile.setPersistentStoragePath(data + "/webview");
    profile.setCachePath(data + "/webview-cache");
    // Installing a handler does not hand over ownership; the profile as parent frees it.
    profile.installUrlSchemeHandler("bare", new PageHandler(&profile));

    auto* view = new QWebEngineView;
    auto* page = new QWebEnginePage(&profile, view);
    view->setPage(page);
    view->resize(1200, 800);
    view->show();
    page->load(QUrl(QStringLiteral("bare://app/")));
    const int code = app.exec();
    // The page is a child of the view and must go before its profile. The profile is a local
    // destroyed when main returns, so the view is deleted by hand first.
    delete view;
    return code;
}
