/*
 * Builds the fixed-size `updat` dialog and drives one patch download from it. Download disables
 * both buttons, shows the progress bar, starts a timer that moves it forward, and passes the patch
 * name kept in Label3 to the PatchDownload. The download's fetched, succeeded and failed signals
 * stop the timer. On success the window sets PatchPending and closes itself; on failure it enables
 * the buttons again for another try. Only a close the program asks for gets through closeEvent,
 * which cancels the download, and the window deletes itself once closed.
 */
#include "update/update_window.h"

#include "catalog/icons/icons.h"
#include "update/patch_download.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tarnwell {

namespace {

// Twips at 15 per pixel, truncated by integer division: 4212 gives 280 and 1452 gives 96.
constexpr int px(int twips)
{
    return twips / 15;
}

} // namespace

UpdateWindow::UpdateWindow(AppState &state, PatchDownload &download, int progressIntervalMs, QWidget *parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint),
      state_(state), download_(download)
{
    icons::init();
    setObjectName(QStringLiteral("updat"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("updat"));

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(QIcon(QString::fromLatin1(icons::kUpdatePicture)).pixmap(QSize(48, 48)));
    Image1->setAccessibleName(QStringLiteral("Update picture"));

    // Plain text, so the notice's "\r\n" breaks are never read as rich-text markup.
    Label1 = new QLabel(noticeText(), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextFormat(Qt::PlainText);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setMinimumSize(px(4212), px(1452));
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);

    // Hidden for good. Its text is the patch name set by setOffer and read back by startDownload
    // as the download's argument.
    Label3 = new QLabel(this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setTextFormat(Qt::PlainText);
    Label3->setVisible(false);

    sbarra = new QProgressBar(this);
    sbarra->setObjectName(QStringLiteral("sbarra"));
    sbarra->setRange(0, 100);
    sbarra->setValue(0);
    sbarra->setAccessibleName(QStringLiteral("Download progress"));
    sbarra->setVisible(false);
    // The hidden bar keeps its room, so showing it does not resize the fixed window.
    QSizePolicy keep = sbarra->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    sbarra->setSizePolicy(keep);

    timersbarra = new QTimer(this);
    timersbarra->setObjectName(QStringLiteral("timersbarra"));
    // The bar gains 5 per tick, so it fills after 20 ticks: 54 s at the default 2700 ms. After
    // that the timer stops even if the download is still running.
    timersbarra->setInterval(progressIntervalMs);

    Command1 = new QPushButton(QStringLiteral("Download"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setDefault(true);
    Command2 = new QPushButton(QStringLiteral("Cancel"), this);
    Command2->setObjectName(QStringLiteral("Command2"));

    auto *top = new QHBoxLayout;
    top->addWidget(Image1, 0, Qt::AlignLeft | Qt::AlignTop);
    top->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(Label1);
    layout->addWidget(Label3);
    layout->addWidget(sbarra);
    layout->addLayout(buttons);
    // The dialog takes its layout's size hint and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(Command1, &QPushButton::clicked, this, &UpdateWindow::startDownload);
    connect(Command2, &QPushButton::clicked, this, &UpdateWindow::close);
    connect(timersbarra, &QTimer::timeout, this, &UpdateWindow::progressTick);
    connect(&download_, &PatchDownload::fetched, this, &UpdateWindow::fetched);
    connect(&download_, &PatchDownload::succeeded, this, &UpdateWindow::succeeded);
    connect(&download_, &PatchDownload::failed, this, &UpdateWindow::failed);
}

UpdateWindow::~UpdateWindow()
{
    // Deletion can also happen without closeEvent, so the download is cancelled here as well.
    download_.cancel();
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

QString UpdateWindow::successText()
{
    return QStringLiteral(
        "Download patch successfull,\r\nthe patch be applied when it will come closed the program");
}

QString UpdateWindow::failureText()
{
    return QStringLiteral("Error server has timed out, retry again later...");
}

void UpdateWindow::setOffer(const QString &version, const QString &patchName)
{
    setWindowTitle(QStringLiteral("Update Tarnwell to ver: ") + version);
    Label3->setText(patchName);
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
    // Cancel and the program's close at exit both end a running download and the bar's timer
    // before the window goes.
    timersbarra->stop();
    download_.cancel();
    event->accept();
}

void UpdateWindow::startDownload()
{
    // Both buttons stay disabled until succeeded or failed, so no second start or Cancel can come
    // in during a download.
    Command1->setEnabled(false);
    Command2->setEnabled(false);
    sbarra->setVisible(true);
    timersbarra->start();
    Label1->setText(progressText());
    download_.start(Label3->text());
}

void UpdateWindow::progressTick()
{
    // qMin caps the bar at 100 (95 + 5 = 100), and the timer then stops.
    sbarra->setValue(qMin(sbarra->value() + 5, 100));
    if (sbarra->value() >= 100)
        timersbarra->stop();
}

void UpdateWindow::fetched()
{
    // The patch has arrived, so the bar jumps to full whatever the timer had reached.
    timersbarra->stop();
    sbarra->setValue(100);
}

void UpdateWindow::succeeded()
{
    fetched();
    emit message(successText(), 3);
    // Set before close(), because closing deletes the window.
    state_.PatchPending = true;
    Command1->setEnabled(true);
    Command2->setEnabled(true);
    close();
}

void UpdateWindow::failed()
{
    // The bar keeps its value and Label1 keeps the progress text, so a retry starts the timer from
    // where the bar stopped.
    timersbarra->stop();
    Command1->setEnabled(true);
    Command2->setEnabled(true);
    emit message(failureText(), 1);
}

} // namespace tarnwell
