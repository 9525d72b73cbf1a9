/*
 * Builds the main window, restores and saves its geometry, and filters its input. A close first
 * passes the close check; only an accepted one saves the place and goes on to the web view. The
 * input guard sits on the application, so it sees events before the widgets do and swallows zoom
 * input and local file drags aimed at this window.
 */
#include "shell/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScreen>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>
#include <QWheelEvent>

#include "core/window_state.h"
#include "shell/app_context.h"

namespace tenurist::shell {
namespace {

// Returns an empty list when nothing local is carried, which callers take as a drag to leave to
// the page. In a mixed drag the web addresses are left out.
QStringList local_files(const QMimeData* mime) {
    QStringList paths;
    if (!mime || !mime->hasUrls()) return paths;
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile()) paths << url.toLocalFile();
    }
    return paths;
}

// Equal and underscore are here because on many keyboards they share their keys with plus and
// minus.
bool is_zoom_key(const QKeyEvent* key) {
    if (!(key->modifiers() & Qt::ControlModifier)) return false;
    switch (key->key()) {
        case Qt::Key_Plus:
        case Qt::Key_Minus:
        case Qt::Key_Equal:
        case Qt::Key_0:
        case Qt::Key_Underscore:
            return true;
        default:
            return false;
    }
}

}  // namespace

QIcon application_icon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 256}) icon.addFile(QStringLiteral(":/tenurist/tenurist-%1.png").arg(size), QSize(size, size));
    return icon;
}

MainWindow::MainWindow(QWebEnginePage* page, DropHandler on_drop) : guard_(this, std::move(on_drop)) {
    setPage(page);
    setWindowTitle(QString::fromUtf8(kProductName.data(), static_cast<qsizetype>(kProductName.size())));
    setWindowIcon(application_icon());
    resize(kWindowWidth, kWindowHeight);
    setMinimumSize(kWindowMinWidth, kWindowMinHeight);
    setAcceptDrops(true);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Without a check installed, the window closes at once.
    if (may_close_ && !may_close_()) {
        event->ignore();
        return;
    }
    save_place();
    QWebEngineView::closeEvent(event);
}

// Remembers the file even when it is missing or unreadable, so the first run still saves its place
// on closing. Each early return leaves the constructor's default size.
void MainWindow::keep_place_in(const QString& file) {
    place_file_ = file;
    QFile saved(file);
    if (!saved.open(QIODevice::ReadOnly)) return;
    const auto state = core::parse_window_state(saved.read(4096).toStdString());
    if (!state) return;
    std::vector<core::ScreenRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        // The available area leaves out task bars and docks.
        const QRect area = screen->availableGeometry();
        screens.push_back({area.x(), area.y(), area.width(), area.height()});
    }
    const auto opening = core::opening_for(*state, screens, kWindowMinWidth, kWindowMinHeight);
    if (!opening) return;
    // With no usable place only the kept size is applied, and the position is left to the window
    // system.
    if (opening->place) {
        setGeometry(opening->place->first, opening->place->second, opening->width, opening->height);
    } else {
        resize(opening->width, opening->height);
    }
    // Comes after the normal geometry is set, so that leaving the maximized state returns to that
    // size.
    if (opening->maximized) setWindowState(windowState() | Qt::WindowMaximized);
}

// Written whole or not at all; a place that cannot be kept is not worth a failed close.
void MainWindow::save_place() const {
    if (place_file_.isEmpty()) return;
    const bool maximized = isMaximized();
    // While maximized, `geometry()` is the screen-filling rectangle; saving that would lose the
    // size to return to.
    const QRect normal = maximized ? normalGeometry() : geometry();
    const std::string text =
        core::window_state_text({normal.x(), normal.y(), normal.width(), normal.height(), maximized});
    // `QSaveFile` doesn't create missing folders.
    QDir().mkpath(QFileInfo(place_file_).absolutePath());
    QSaveFile file(place_file_);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(text.data(), static_cast<qint64>(text.size()));
    file.commit();
}

WindowInputGuard::WindowInputGuard(QWidget* window, DropHandler on_drop)
    : window_(window), on_drop_(std::move(on_drop)) {
    qApp->installEventFilter(this);
}

WindowInputGuard::~WindowInputGuard() { qApp->removeEventFilter(this); }

// Objects that aren't widgets don't count, nor do widgets in a separate window such as a dialog,
// because `isAncestorOf` stops at window borders.
bool WindowInputGuard::inside(QObject* object) const {
    auto* widget = qobject_cast<QWidget*>(object);
    return widget && (widget == window_ || window_->isAncestorOf(widget));
}

bool WindowInputGuard::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        // Qt sends ShortcutOverride ahead of the key press. Both are swallowed, so neither step
        // reaches the web view.
        case QEvent::ShortcutOverride:
            if (inside(watched) && is_zoom_key(static_cast<QKeyEvent*>(event))) {
                event->accept();
                return true;
            }
            break;
        case QEvent::Wheel:
            if (inside(watched) && (static_cast<QWheelEvent*>(event)->modifiers() & Qt::ControlModifier)) {
                event->accept();
                return true;
            }
            break;
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // The enter and move events both derive from `QDropEvent`, so one cast serves the two.
            auto* drag = static_cast<QDropEvent*>(event);
            if (inside(watched) && !local_files(drag->mimeData()).isEmpty()) {
                drag->acceptProposedAction();
                return true;
            }
            break;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            // A drop outside the window, or one without local files, such as text dragged within
            // the page, takes its normal course.
            if (!inside(watched)) break;
            const QStringList paths = local_files(drop->mimeData());
            if (paths.isEmpty()) break;
            drop->acceptProposedAction();
            if (on_drop_) on_drop_(paths);
            return true;
        }
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace tenurist::shell
