#include "ui/secondary_windows.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

namespace tarnwell::ui {

void centreOver(QWidget *window, const QWidget *owner)
{
    QScreen *screen = owner && owner->isVisible() ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QRect over = owner && owner->isVisible() ? owner->frameGeometry() : area;
    QRect frame = window->frameGeometry();
    frame.moveCenter(over.center());
    // Never partly off the screen, whatever the owner's position.
    frame.moveLeft(qBound(area.left(), frame.left(), qMax(area.left(), area.right() - frame.width() + 1)));
    frame.moveTop(qBound(area.top(), frame.top(), qMax(area.top(), area.bottom() - frame.height() + 1)));
    window->move(frame.topLeft());
}

SecondaryWindows::SecondaryWindows(QObject *parent) : QObject(parent) {}

SecondaryWindows::~SecondaryWindows()
{
    // Windows have no parent; those still open go with their owner.
    for (const QPointer<QWidget> &w : std::as_const(open_))
        delete w.data();
}

QWidget *SecondaryWindows::window(SecondaryWindow which) const
{
    return open_[static_cast<std::size_t>(which)].data();
}

void SecondaryWindows::adopt(SecondaryWindow which, QWidget *window)
{
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->installEventFilter(this);
    slot(which) = window;
    emit created(which, window);
}

bool SecondaryWindows::eventFilter(QObject *watched, QEvent *event)
{
    // A close hides the window before its deletion is due; from then on it is gone for us,
    // so whatever asks for the window meanwhile gets a fresh one.
    if (event->type() == QEvent::Hide && !event->spontaneous()) {
        for (QPointer<QWidget> &open : open_) {
            if (open == watched) {
                auto *w = static_cast<QWidget *>(watched);
                w->removeEventFilter(this);
                open.clear();
                // Hidden without a close: it would otherwise stay, unseen and unreachable.
                w->deleteLater();
                break;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

void SecondaryWindows::closeAll()
{
    for (SecondaryWindow which : kSecondaryWindowsInCloseOrder)
        if (QWidget *w = window(which))
            w->close();
}

} // namespace tarnwell::ui
