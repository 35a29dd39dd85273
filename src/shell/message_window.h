#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;

namespace tarnwell {

// `msgx`: the small non-modal message window. It closes itself ten ticks after it was
// created, counting down on its button; closing it deletes it, so the next message gets a
// fresh window.
class MessageWindow : public QWidget {
    Q_OBJECT
  public:
    explicit MessageWindow(int tickMs = 1000);

    // Picture by kind (1 stop, 2 esclamation, 3 spunta; other kinds leave the pictures as
    // they are), then the text; shows the window and brings it to the front.
    void showMessage(const QString &text, int kind);
    int closeCountdown() const { return CloseCountdown; }

    QLabel *Label1;
    QLabel *stop;
    QLabel *esclamation;
    QLabel *spunta;
    QPushButton *Command1;
    QTimer *endauto;

  signals:
    // The window is closing and will be deleted; it must not be shown again.
    void closing();

  protected:
    void closeEvent(QCloseEvent *event) override;

  private:
    void tick();

    int CloseCountdown = 10;
};

// Owns the one message window: creates it on first use and after it was closed.
class MessageCenter : public QObject {
    Q_OBJECT
  public:
    explicit MessageCenter(int tickMs = 1000, QObject *parent = nullptr);
    ~MessageCenter() override;

    void ShowMessage(const QString &text, int kind);
    MessageWindow *window() const { return window_; }

  signals:
    void windowCreated(tarnwell::MessageWindow *window);

  private:
    int tickMs_;
    QPointer<MessageWindow> window_;
};

} // namespace tarnwell
