#include "shell/scheme_handler.h"

#include <QBuffer>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "shell/log_writer.h"

namespace tenurist::shell {

void register_app_scheme() {
    QWebEngineUrlScheme scheme(kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Secure + CORS-enabled makes the page a secure context (WebCrypto,
    // IndexedDB, module workers) that may load its own modules and workers.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled |
                    QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}

AssetSchemeHandler::AssetSchemeHandler(const core::AssetTable& assets, LogWriter& log, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), assets_(assets), log_(log) {}

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    if (url.host() != QLatin1String(kAppHost)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The lookup decodes percent escapes itself, so it gets the path as sent.
    const auto resolution = core::resolve_asset(assets_, url.path(QUrl::FullyEncoded).toStdString());
    for (const auto& record : resolution.debug_records) log_.write("asset", core::LogLevel::Debug, record);

    const core::AssetEntry* entry = assets_.find(resolution.key);
    const auto bytes = entry ? core::decompress_asset(*entry) : std::nullopt;
    if (!bytes) {
        log_.write("asset", core::LogLevel::Error, "corrupt embedded file " + resolution.key);
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    auto* buffer = new QBuffer(job);
    buffer->setData(bytes->data(), static_cast<qsizetype>(bytes->size()));
    job->reply(QByteArray::fromStdString(std::string(core::content_type_for(resolution.key))), buffer);
}

}  // namespace tenurist::shell
