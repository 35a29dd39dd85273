// X records an owned window's owner (WM_TRANSIENT_FOR) by the owner's native window at the
// moment the owned window is shown. Qt replaces the main window's native window when the first
// web view needs an OpenGL surface; a window shown before then would stay owned by one that no
// longer exists, and the window manager could leave it behind the main window for good. This
// points the owned windows at the owner's current native window whenever it changes.
#pragma once

#include <QObject>

class QWidget;

namespace tarnwell::ui {

class WindowOwnerKeeper : public QObject {
    Q_OBJECT
  public:
    // For the windows whose parent is owner; lives as owner's child.
    explicit WindowOwnerKeeper(QWidget *owner);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void repointOwnedWindows();

    QWidget *owner_;
};

} // namespace tarnwell::ui
