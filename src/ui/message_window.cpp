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
    pictures->setFixedSize(40, 38);
    stopPicture = picture(pictures, icons::kMessageStop, "stop");
    noticePicture = picture(pictures, icons::kMessageEsclamation, "esclamation");
    successPicture = picture(pictures, icons::kMessageSpunta, "spunta");

    textLabel = new QLabel(this);
    textLabel->setObjectName(QStringLiteral("Label1"));
    textLabel->setAlignment(Qt::AlignCenter);
    textLabel->setWordWrap(true);
    textLabel->setTextFormat(Qt::PlainText);
    textLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored); // long texts are cut, not grown

    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("Command1"));
    okButton->setFixedSize(97, 25);
    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, [this] {
        closeTicker->stop();
        close();
    });

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->addWidget(pictures, 0, 0, Qt::AlignTop | Qt::AlignLeft);
    grid->addWidget(textLabel, 0, 1);
    grid->addWidget(okButton, 1, 0, 1, 2, Qt::AlignHCenter);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(0, 1);
    setFixedSize(350, 170);

    // Over the main window, so a message is seen where the user looks; above it for as long as
    // it counts down, since a Tool window with an owner stays in front of it.
    centreOver(this, owner);

    closeTicker = clock.createTicker(tickMs, this);
    closeTicker->setObjectName(QStringLiteral("endauto"));
    connect(closeTicker, &Ticker::timeout, this, &MessageWindow::tick);
    closeTicker->start();
}

void MessageWindow::showMessage(const QString &text, core::MessageKind kind)
{
    if (kind != core::MessageKind::Plain) {
        noticePicture->setVisible(kind == core::MessageKind::Notice);
        stopPicture->setVisible(kind == core::MessageKind::Error);
        successPicture->setVisible(kind == core::MessageKind::Success);
    }
    textLabel->setText(text);
    show();
    raise();
    activateWindow();
    repaint();
}

void MessageWindow::tick()
{
    --closeCountdown_;
    okButton->setText(QStringLiteral("OK (") + QString::number(closeCountdown_) + QStringLiteral(" sec)"));
    if (closeCountdown_ == 0) {
        closeTicker->stop();
        close();
    }
}

void MessageWindow::closeEvent(QCloseEvent *event)
{
    closeTicker->stop();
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
    windows_
        .open<MessageWindow>(SecondaryWindow::Message,
                             [this] { return new MessageWindow(clock_, tickMs_, owner_); })
        ->showMessage(text, kind);
}

} // namespace tarnwell::ui
