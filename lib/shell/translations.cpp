/*
 * Puts translators on the application, one loaded from Qt's installed catalogues and one answering
 * a single text by itself, both parented to the application so that, once installed, they live as
 * long as it does.
 */
#include "shell/translations.h"

#include <QLibraryInfo>
#include <QTranslator>

namespace tenurist::shell {
namespace {

// Matched by source text alone: the engine's context for it is its own affair.
class WebEngineTexts final : public QTranslator {
public:
    using QTranslator::QTranslator;

    QString translate(const char*, const char* source, const char*, int) const override {
        if (qstrcmp(source, "Accepted types (%1)") == 0) return QString::fromUtf8("可选的文件类型 (%1)");
        // A null string tells Qt to go on to the next translator.
        return {};
    }

    // A QTranslator with nothing loaded counts as empty, and `installTranslator` reports failure
    // for that.
    bool isEmpty() const override { return false; }
};

}  // namespace

bool install_qt_translations(QCoreApplication& app, const QLocale& locale) {
    auto* translator = new QTranslator(&app);
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

void install_web_engine_texts(QCoreApplication& app) {
    QCoreApplication::installTranslator(new WebEngineTexts(&app));
}

}  // namespace tenurist::shell
