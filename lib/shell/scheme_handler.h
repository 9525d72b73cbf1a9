// Serves tenurist://app/... from the embedded front end.
#pragma once

#include <QWebEngineUrlSchemeHandler>

#include "core/assets.h"

namespace tenurist::shell {

class LogWriter;

inline constexpr const char* kScheme = "tenurist";
inline constexpr const char* kAppHost = "app";

// Must run before the QApplication exists.
void register_app_scheme();

class AssetSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    AssetSchemeHandler(const core::AssetTable& assets, LogWriter& log, QObject* parent = nullptr);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    const core::AssetTable& assets_;
    LogWriter& log_;
};

}  // namespace tenurist::shell
