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

    auto *picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setPixmap(QIcon(QString::fromLatin1(icons::kUpdatePicture)).pixmap(QSize(48, 48)));
    picture->setAccessibleName(QStringLiteral("Update picture"));

    notice_ = new QLabel(noticeText(), this);
    notice_->setObjectName(QStringLiteral("Label1"));
    notice_->setTextFormat(Qt::PlainText);
    notice_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    notice_->setMinimumSize(px(4212), px(1452));
    QFont bold = notice_->font();
    bold.setBold(true);
    notice_->setFont(bold);

    progressBar_ = new QProgressBar(this);
    progressBar_->setObjectName(QStringLiteral("sbarra"));
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    progressBar_->setAccessibleName(QStringLiteral("Download progress"));
    progressBar_->setVisible(false);
    // The hidden bar keeps its room, so showing it does not resize the fixed window.
    QSizePolicy keep = progressBar_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    progressBar_->setSizePolicy(keep);

    progressTicker_ = clock.createTicker(progressIntervalMs, this);
    progressTicker_->setObjectName(QStringLiteral("timersbarra"));

    downloadButton_ = new QPushButton(QStringLiteral("Download"), this);
    downloadButton_->setObjectName(QStringLiteral("Command1"));
    downloadButton_->setDefault(true);
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton_->setObjectName(QStringLiteral("Command2"));

    auto *top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignLeft | Qt::AlignTop);
    top->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(downloadButton_);
    buttons->addWidget(cancelButton_);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(notice_);
    layout->addWidget(progressBar_);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(downloadButton_, &QPushButton::clicked, this, &UpdateWindow::startDownload);
    connect(cancelButton_, &QPushButton::clicked, this, &UpdateWindow::close);
    connect(progressTicker_, &Ticker::timeout, this, &UpdateWindow::progressTick);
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
    progressTicker_->stop();
    client_.dismiss();
    event->accept();
}

void UpdateWindow::startDownload()
{
    downloadButton_->setEnabled(false);
    cancelButton_->setEnabled(false);
    progressBar_->setVisible(true);
    progressTicker_->start();
    notice_->setText(progressText());
    client_.startDownload();
}

void UpdateWindow::progressTick()
{
    progressBar_->setValue(qMin(progressBar_->value() + 5, 100));
    if (progressBar_->value() >= 100)
        progressTicker_->stop();
}

void UpdateWindow::fetched()
{
    progressTicker_->stop();
    progressBar_->setValue(100);
}

void UpdateWindow::succeeded()
{
    fetched();
    downloadButton_->setEnabled(true);
    cancelButton_->setEnabled(true);
    close();
}

void UpdateWindow::failed()
{
    progressTicker_->stop();
    downloadButton_->setEnabled(true);
    cancelButton_->setEnabled(true);
}

} // namespace tarnwell::ui
