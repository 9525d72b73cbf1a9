// The window "main": its size rules, and the input it keeps from the page
// (zoom hot keys and wheel zoom; files dropped from outside).
#pragma once

#include <functional>

#include <QObject>
#include <QStringList>
#include <QWebEngineView>

namespace tenurist::shell {

class MainWindow : public QWebEngineView {
    Q_OBJECT
public:
    using DropHandler = std::function<void(const QStringList& local_paths)>;

    MainWindow(QWebEnginePage* page, DropHandler on_drop);
    ~MainWindow() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool inside(QObject* object) const;
    DropHandler on_drop_;
};

}  // namespace tenurist::shell
