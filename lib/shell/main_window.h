// The window "main": its size rules, the place and size it keeps between runs,
// and the input it keeps from the page (zoom hot keys and wheel zoom; files
// dropped from outside).
#pragma once

#include <functional>

#include <QIcon>
#include <QObject>
#include <QStringList>
#include <QWebEngineView>

namespace tenurist::shell {

using DropHandler = std::function<void(const QStringList& local_paths)>;

// The application icon in every size the system may ask for (16 to 256 pixels).
QIcon application_icon();

// Watches every event of the application and keeps from `window` and all its
// children (the web view replaces its inner widgets at will): zoom keys and
// ctrl + wheel, and drags of local files, whose drop goes to `on_drop`.
class WindowInputGuard : public QObject {
    Q_OBJECT
public:
    WindowInputGuard(QWidget* window, DropHandler on_drop);
    ~WindowInputGuard() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool inside(QObject* object) const;
    QWidget* window_;
    DropHandler on_drop_;
};

class MainWindow : public QWebEngineView {
    Q_OBJECT
public:
    MainWindow(QWebEnginePage* page, DropHandler on_drop);

    // Asked on every close of the window; false keeps it open for now.
    void set_close_check(std::function<bool()> may_close) { may_close_ = std::move(may_close); }

    // Takes the place and size kept in `file` (when they still fit the
    // screens) and keeps them there when the window closes. Before show().
    void keep_place_in(const QString& file);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void save_place() const;

    WindowInputGuard guard_;
    std::function<bool()> may_close_;
    QString place_file_;
};

}  // namespace tenurist::shell
