#include "ui/update_window.h"

#include "common/clock.h"
#include "common/icons/icons.h"
#include "common/twips.h"
#include "core/update_client.h"
#include "ui/vocabulary.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwell::ui {

UpdateWindow::UpdateWindow(UpdateClient &client, Clock &clock, int progressIntervalMs, QWidget *parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint),
      client_(client)
{
    icons::init();
    setObjectName(windowName(SecondaryWindow::Update));
    // Replaced by the offer's caption before the window is shown.
    setWindowTitle(objectName());

    picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setPixmap(QIcon(QString::fromLatin1(icons::kUpdatePicture)).pixmap(QSize(48, 48)));
    picture->setAccessibleName(QStringLiteral("Update picture"));

    noticeLabel = new QLabel(noticeText(), this);
    noticeLabel->setObjectName(QStringLiteral("Label1"));
    noticeLabel->setTextFormat(Qt::PlainText);
    noticeLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    noticeLabel->setMinimumSize(px(4212), px(1452));
    QFont bold = noticeLabel->font();
    bold.setBold(true);
    noticeLabel->setFont(bold);

    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("sbarra"));
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->setAccessibleName(QStringLiteral("Download progress"));
    progressBar->setVisible(false);
    // The hidden bar keeps its room, so showing it does not resize the fixed window.
    QSizePolicy keep = progressBar->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    progressBar->setSizePolicy(keep);

    progressTicker = clock.createTicker(progressIntervalMs, this);
    progressTicker->setObjectName(QStringLiteral("timersbarra"));

    downloadButton = new QPushButton(QStringLiteral("Download"), this);
    downloadButton->setObjectName(QStringLiteral("Command1"));
    downloadButton->setDefault(true);
    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("Command2"));

    auto *top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignLeft | Qt::AlignTop);
    top->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(downloadButton);
    buttons->addWidget(cancelButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(noticeLabel);
    layout->addWidget(progressBar);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(downloadButton, &QPushButton::clicked, this, &UpdateWindow::startDownload);
    connect(cancelButton, &QPushButton::clicked, this, &UpdateWindow::close);
    connect(progressTicker, &Ticker::timeout, this, &UpdateWindow::progressTick);
    connect(&client_, &UpdateClient::downloadFetched, this, &UpdateWindow::fetched);
    connect(&client_, &UpdateClient::downloadSucceeded, this, &UpdateWindow::succeeded);
    connect(&client_, &UpdateClient::downloadFailed, this, &UpdateWindow::failed);
}

UpdateWindow::~UpdateWindow()
{
    client_.dismiss();
}

QString UpdateWindow::noticeText()
{
    return QStringLiteral("Has been relased the new version of the software,\r\n"
                          "have been resolved various bug and problems\r\n"
                          "we advise you to download the new version.");
}

QString UpdateWindow::progressText()
{
    return QStringLiteral("Contact server and download patch please wait...");
}

void UpdateWindow::showOffer(const QString &version)
{
    setWindowTitle(QStringLiteral("Update Tarnwell to ver: ") + version);
}

void UpdateWindow::reject() {}

void UpdateWindow::closeEvent(QCloseEvent *event)
{
    // The window system's close (close box, Alt+F4) is refused; the program's own close
    // (Cancel, success, the main window at exit) is not.
    if (event->spontaneous()) {
        event->ignore();
        return;
    }
    progressTicker->stop();
    client_.dismiss();
    event->accept();
}

void UpdateWindow::startDownload()
{
    downloadButton->setEnabled(false);
    cancelButton->setEnabled(false);
    progressBar->setVisible(true);
    progressTicker->start();
    noticeLabel->setText(progressText());
    client_.startDownload();
}

void UpdateWindow::progressTick()
{
    progressBar->setValue(qMin(progressBar->value() + 5, 100));
    if (progressBar->value() >= 100)
        progressTicker->stop();
}

void UpdateWindow::fetched()
{
    progressTicker->stop();
    progressBar->setValue(100);
}

void UpdateWindow::succeeded()
{
    fetched();
    downloadButton->setEnabled(true);
    cancelButton->setEnabled(true);
    close();
}

void UpdateWindow::failed()
{
    progressTicker->stop();
    downloadButton->setEnabled(true);
    cancelButton->setEnabled(true);
}

} // namespace tarnwell::ui
