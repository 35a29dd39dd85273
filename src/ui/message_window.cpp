#include "ui/message_window.h"

#include "common/clock.h"
#include "common/widgets/secondary_windows.h"

#include "common/icons/icons.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace tarnwell {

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

MessageWindow::MessageWindow(Clock &clock, int tickMs)
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("msgx"));
    setWindowTitle(QStringLiteral("Message"));
    setWindowIcon(QIcon(QString::fromLatin1(icons::kWindowIcon)));

    // The three pictures lie on top of each other in the top left corner.
    auto *pictures = new QWidget(this);
    pictures->setFixedSize(40, 38);
    stop = picture(pictures, icons::kMessageStop, "stop");
    esclamation = picture(pictures, icons::kMessageEsclamation, "esclamation");
    spunta = picture(pictures, icons::kMessageSpunta, "spunta");

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    Label1->setTextFormat(Qt::PlainText);
    Label1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored); // long texts are cut, not grown

    Command1 = new QPushButton(QStringLiteral("OK"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setFixedSize(97, 25);
    Command1->setDefault(true);
    connect(Command1, &QPushButton::clicked, this, [this] {
        endauto->stop();
        close();
    });

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->addWidget(pictures, 0, 0, Qt::AlignTop | Qt::AlignLeft);
    grid->addWidget(Label1, 0, 1);
    grid->addWidget(Command1, 1, 0, 1, 2, Qt::AlignHCenter);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(0, 1);
    setFixedSize(350, 170);

    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    move(screen.center() - rect().center());

    endauto = clock.createTicker(tickMs, this);
    endauto->setObjectName(QStringLiteral("endauto"));
    connect(endauto, &Ticker::timeout, this, &MessageWindow::tick);
    endauto->start();
}

void MessageWindow::showMessage(const QString &text, int kind)
{
    if (kind >= 1 && kind <= 3) {
        esclamation->setVisible(kind == 2);
        stop->setVisible(kind == 1);
        spunta->setVisible(kind == 3);
    }
    Label1->setText(text);
    show();
    raise();
    activateWindow();
    repaint();
}

void MessageWindow::tick()
{
    --CloseCountdown;
    Command1->setText(QStringLiteral("OK (") + QString::number(CloseCountdown) + QStringLiteral(" sec)"));
    if (CloseCountdown == 0) {
        endauto->stop();
        close();
    }
}

void MessageWindow::closeEvent(QCloseEvent *event)
{
    endauto->stop();
    event->accept();
}

MessageCenter::MessageCenter(SecondaryWindows &windows, Clock &clock, int tickMs, QObject *parent)
    : QObject(parent), windows_(windows), clock_(clock), tickMs_(tickMs)
{
}

MessageWindow *MessageCenter::window() const
{
    return windows_.window<MessageWindow>("msgx");
}

void MessageCenter::ShowMessage(const QString &text, int kind)
{
    windows_.open<MessageWindow>("msgx", [this] { return new MessageWindow(clock_, tickMs_); })
        ->showMessage(text, kind);
}

} // namespace tarnwell
