// Qt's own texts (file dialogs, message-box buttons) in the user's language.
#pragma once

#include <QCoreApplication>
#include <QLocale>

namespace tenurist::shell {

// Loads and installs Qt's base translations for `locale` from the system's Qt
// translation folder; false when there are none for it (English stays).
bool install_qt_translations(QCoreApplication& app, const QLocale& locale);

// Chinese for the web engine's own text in the file dialog of a page's file
// field ("Accepted types (...)"), which no translation Qt ships covers.
void install_web_engine_texts(QCoreApplication& app);

}  // namespace tenurist::shell
