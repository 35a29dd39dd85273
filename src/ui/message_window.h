#pragma once

#include "core/message_kind.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
namespace tarnwell {
class Clock;
class Ticker;
} // namespace tarnwell

namespace tarnwell::ui {

class SecondaryWindows;

// `msgx`: the small non-modal message window. It closes itself ten ticks after it was
// created, counting down on its button; closing it deletes it, so the next message gets a
// fresh window.
class MessageWindow : public QWidget {
    Q_OBJECT
  public:
    // owner: the window it stays above and opens over (the main window); null: the screen.
    MessageWindow(Clock &clock, int tickMs = 1000, QWidget *owner = nullptr);

    // The picture of the kind (a plain message leaves the pictures as they are), then the text;
    // shows the window and brings it to the front.
    void showMessage(const QString &text, core::MessageKind kind);
    int closeCountdown() const { return closeCountdown_; }

  protected:
    void closeEvent(QCloseEvent *event) override;

  private:
    void tick();

    QLabel *text_;
    QLabel *stopPicture_;
    QLabel *noticePicture_;
    QLabel *successPicture_;
    QPushButton *okButton_;
    Ticker *closeTicker_;
    int closeCountdown_ = 10;
};

// Shows messages in the one message window: made on first use and after it was closed.
class MessageCenter : public QObject {
    Q_OBJECT
  public:
    MessageCenter(SecondaryWindows &windows, Clock &clock, int tickMs = 1000, QWidget *owner = nullptr,
                  QObject *parent = nullptr);

    void showMessage(const QString &text, core::MessageKind kind);
    MessageWindow *window() const;

  private:
    SecondaryWindows &windows_;
    Clock &clock_;
    int tickMs_;
    QPointer<QWidget> owner_;
};

} // namespace tarnwell::ui
