/*
 * Shows short messages in a small tool window that closes itself after a countdown, and gives the
 * program one shared entry point for such messages. MessageWindow stacks three hidden pictures in
 * one corner and shows the one that matches the message kind. A Ticker from the injected Clock
 * drives the countdown shown on the OK button. MessageCenter asks SecondaryWindows for the message
 * window, creating one through its factory only when none is open, and hands it each message.
 */
#include "ui/message_window.h"

#include "common/clock.h"
#include "ui/secondary_windows.h"

#include "common/icons/icons.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace tarnwell::ui {

namespace {

// Each picture starts hidden; showMessage decides which of them becomes visible.
QLabel *picture(QWidget *parent, const char *path, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setPixmap(QIcon(QString::fromLatin1(path)).pixmap(QSize(40, 38)));
    label->setFixedSize(40, 38);
    label->hide();
    return label;
}

} // namespace

MessageWindow::MessageWindow(Clock &clock, int tickMs, QWidget *owner)
    : QWidget(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(windowName(SecondaryWindow::Message));
    setWindowTitle(QStringLiteral("Message"));
    setWindowIcon(QIcon(QString::fromLatin1(icons::kWindowIcon)));

    // The three pictures lie on top of each other in the top left corner.
    auto *pictures = new QWidget(this);
    // The holder has no layout, so all three pictures sit at its origin and only the visible one
    // is seen.
    pictures->setFixedSize(40, 38);
    stopPicture_ = picture(pictures, icons::kMessageStop, "stop");
    noticePicture_ = picture(pictures, icons::kMessageEsclamation, "esclamation");
    successPicture_ = picture(pictures, icons::kMessageSpunta, "spunta");

    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("Label1"));
    text_->setAlignment(Qt::AlignCenter);
    text_->setWordWrap(true);
    text_->setTextFormat(Qt::PlainText);
    text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored); // long texts are cut, not grown

    okButton_ = new QPushButton(QStringLiteral("OK"), this);
    okButton_->setObjectName(QStringLiteral("Command1"));
    okButton_->setFixedSize(97, 25);
    okButton_->setDefault(true);
    // The ticker is stopped before closing. closeEvent stops it as well, for closes that come from
    // the title bar.
    connect(okButton_, &QPushButton::clicked, this, [this] {
        closeTicker_->stop();
        close();
    });

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->addWidget(pictures, 0, 0, Qt::AlignTop | Qt::AlignLeft);
    grid->addWidget(text_, 0, 1);
    grid->addWidget(okButton_, 1, 0, 1, 2, Qt::AlignHCenter);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(0, 1);
    setFixedSize(350, 170);

    // Over the main window, so a message is seen where the user looks; above it for as long as
    // it counts down, since a Tool window with an owner stays in front of it.
    centreOver(this, owner);

    closeTicker_ = clock.createTicker(tickMs, this);
    closeTicker_->setObjectName(QStringLiteral("endauto"));
    connect(closeTicker_, &Ticker::timeout, this, &MessageWindow::tick);
    closeTicker_->start();
}

void MessageWindow::showMessage(const QString &text, core::MessageKind kind)
{
    // A Plain message leaves whichever picture an earlier message chose; the other kinds show
    // exactly one picture.
    if (kind != core::MessageKind::Plain) {
        noticePicture_->setVisible(kind == core::MessageKind::Notice);
        stopPicture_->setVisible(kind == core::MessageKind::Error);
        successPicture_->setVisible(kind == core::MessageKind::Success);
    }
    text_->setText(text);
    show();
    raise();
    activateWindow();
    // repaint draws the window at once instead of waiting for the event loop.
    repaint();
}

void MessageWindow::tick()
{
    // The count starts at 10. With the default 1000 ms tick, the button reads "OK (9 sec)" after
    // one second, and the window closes on the tenth tick.
    --closeCountdown_;
    okButton_->setText(QStringLiteral("OK (") + QString::number(closeCountdown_) + QStringLiteral(" sec)"));
    if (closeCountdown_ == 0) {
        closeTicker_->stop();
        close();
    }
}

void MessageWindow::closeEvent(QCloseEvent *event)
{
    closeTicker_->stop();
    event->accept();
}

MessageCenter::MessageCenter(SecondaryWindows &windows, Clock &clock, int tickMs, QWidget *owner,
                             QObject *parent)
    : QObject(parent), windows_(windows), clock_(clock), tickMs_(tickMs), owner_(owner)
{
}

MessageWindow *MessageCenter::window() const
{
    return windows_.window<MessageWindow>(SecondaryWindow::Message);
}

void MessageCenter::showMessage(const QString &text, core::MessageKind kind)
{
    // An already open window is reused, so its countdown keeps running instead of starting over. A
    // closed window is replaced by a new one with the same clock, tick and owner.
    windows_
        .open<MessageWindow>(SecondaryWindow::Message,
                             [this] { return new MessageWindow(clock_, tickMs_, owner_); })
        ->showMessage(text, kind);
}

} // namespace tarnwell::ui
