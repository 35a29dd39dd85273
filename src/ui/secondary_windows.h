// The life cycle every secondary window shares: made on first use, one instance of each,
// deleted when closed, and closed in a fixed order when the program ends.
#pragma once

#include "ui/vocabulary.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>

namespace tarnwell::ui {

// Centres window over owner (over the screen when owner is null or hidden), kept on the screen.
void centreOver(QWidget *window, const QWidget *owner);

class SecondaryWindows : public QObject {
    Q_OBJECT
  public:
    explicit SecondaryWindows(QObject *parent = nullptr);
    ~SecondaryWindows() override;

    // The open window; null when there is none or it is closing.
    QWidget *window(SecondaryWindow which) const;
    template <typename W> W *window(SecondaryWindow which) const { return qobject_cast<W *>(window(which)); }

    // The open window, or a new one from make(). A window that is closing but not yet deleted
    // is never handed out again.
    template <typename W> W *open(SecondaryWindow which, const std::function<W *()> &make)
    {
        if (W *open = window<W>(which))
            return open;
        W *made = make();
        if (made)
            adopt(which, made);
        return made;
    }

    // Closes the open windows in kSecondaryWindowsInCloseOrder.
    void closeAll();

  signals:
    void created(tarnwell::ui::SecondaryWindow which, QWidget *window);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void adopt(SecondaryWindow which, QWidget *window);

    QPointer<QWidget> &slot(SecondaryWindow which) { return open_[static_cast<std::size_t>(which)]; }

    std::array<QPointer<QWidget>, kSecondaryWindowsInCloseOrder.size()> open_;
};

} // namespace tarnwell::ui
