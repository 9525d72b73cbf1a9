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

DecodedAssets::DecodedAssets(Decoder decode) : decode_(std::move(decode)) {}

std::optional<QByteArray> DecodedAssets::bytes(const core::AssetEntry& entry) {
    const auto stream = std::make_pair(entry.data, entry.size);
    if (const auto found = decoded_.find(stream); found != decoded_.end()) return found->second;
    const auto text = decode_(entry);
    if (!text) return std::nullopt;
    // Replies share this copy; QBuffer takes it without copying.
    return decoded_.emplace(stream, QByteArray(text->data(), static_cast<qsizetype>(text->size()))).first->second;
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
    const auto bytes = entry ? decoded_.bytes(*entry) : std::nullopt;
    if (!bytes) {
        log_.write("asset", core::LogLevel::Error, "corrupt embedded file " + resolution.key);
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    auto* buffer = new QBuffer(job);
    buffer->setData(*bytes);
    job->reply(QByteArray::fromStdString(std::string(core::content_type_for(resolution.key))), buffer);
}

}  // namespace tenurist::shell
