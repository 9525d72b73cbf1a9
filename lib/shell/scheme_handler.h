// Serves tenurist://app/... from the embedded front end.
#pragma once

#include <QByteArray>
#include <QWebEngineUrlSchemeHandler>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "core/assets.h"

namespace tenurist::shell {

class LogWriter;

inline constexpr const char* kScheme = "tenurist";
inline constexpr const char* kAppHost = "app";

// Must run before the QApplication exists.
void register_app_scheme();

// The embedded files as served: each stored stream is decoded on its first request
// and kept for the run, because a page load asks for the same modules again on
// every reload and the decoding runs on the UI thread. Entries that share one
// stored stream share one decoded copy. Corrupt streams are not kept.
class DecodedAssets {
public:
    using Decoder = std::function<std::optional<std::string>(const core::AssetEntry&)>;
    explicit DecodedAssets(Decoder decode = core::decompress_asset);
    std::optional<QByteArray> bytes(const core::AssetEntry& entry);

private:
    Decoder decode_;
    std::map<std::pair<const std::uint8_t*, std::size_t>, QByteArray> decoded_;
};

class AssetSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    AssetSchemeHandler(const core::AssetTable& assets, LogWriter& log, QObject* parent = nullptr);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    const core::AssetTable& assets_;
    LogWriter& log_;
    DecodedAssets decoded_;
};

}  // namespace tenurist::shell
