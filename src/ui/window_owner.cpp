#include "ui/window_owner.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

namespace tarnwell::ui {

WindowOwnerKeeper::WindowOwnerKeeper(QWidget *owner) : QObject(owner), owner_(owner)
{
    owner_->installEventFilter(this);
}

bool WindowOwnerKeeper::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == owner_ && event->type() == QEvent::WinIdChange)
        repointOwnedWindows();
    return false;
}

void WindowOwnerKeeper::repointOwnedWindows()
{
    // Nothing to mend elsewhere: other platforms keep the owner by its window object.
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    const WId owner = owner_->internalWinId();
    if (!x11 || !x11->connection() || owner == 0)
        return;
    const auto ownerId = static_cast<xcb_window_t>(owner);
    bool changed = false;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w == owner_ || w->parentWidget() != owner_ || w->internalWinId() == 0)
            continue;
        // Qt's own record, for modality and placement; X's record is written here since Qt
        // writes it only when a window is shown.
        if (w->windowHandle())
            w->windowHandle()->setTransientParent(owner_->windowHandle());
        xcb_change_property(x11->connection(), XCB_PROP_MODE_REPLACE,
                            static_cast<xcb_window_t>(w->internalWinId()), XCB_ATOM_WM_TRANSIENT_FOR,
                            XCB_ATOM_WINDOW, 32, 1, &ownerId);
        changed = true;
    }
    if (changed)
        xcb_flush(x11->connection());
}

} // namespace tarnwell::ui
