/*
 * The bar stays hidden until showFor gives it a reason and a stored path. It keeps the path for
 * the presenter to read when a button signal arrives. Each button only re-emits its signal, and
 * the close button just hides the bar.
 */
#include "ui/hand_off_bar.h"

#include "tarnwell_config.h"
#include "ui/controls.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace tarnwell::ui {

// text_ is created in the initializer list because it is a member set up before the body runs.
HandOffBar::HandOffBar(QWidget *parent) : QFrame(parent), text_(named(new QLabel, "handOffText"))
{
    setObjectName(QStringLiteral("handOffBar"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    QPalette colours = palette();
    // Fixed colours and an auto-filled background make the bar look the same whatever the desktop
    // theme.
    colours.setColor(QPalette::Window, QColor(0xfd, 0xf1, 0xc9));
    colours.setColor(QPalette::WindowText, QColor(0x3a, 0x2c, 0x00));
    setPalette(colours);

    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *openFolder = named(new QPushButton(QStringLiteral("Open folder")), "openFolder");
    auto *saveAs = named(new QPushButton(QStringLiteral("Save as\u2026")), "saveAs");
    auto *openWithDesktop =
        named(new QPushButton(QStringLiteral("Open with the desktop's application")), "openWithDesktop");
    // Only the desktop button is kept, so that showFor can show or hide it.
    openWithDesktop_ = openWithDesktop;
    auto *getClient = named(new QPushButton(QStringLiteral("Get a BitTorrent client")), "getClient");
    getClient->setToolTip(QString::fromLatin1(config::ClientDownloadAddress));
    auto *close = named(new QToolButton, "handOffClose");
    close->setText(QStringLiteral("\u2715"));
    close->setAutoRaise(true);
    close->setToolTip(QStringLiteral("Close"));
    close->setAccessibleName(QStringLiteral("Close"));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 4, 4);
    layout->addWidget(text_, 1);
    layout->addWidget(openWithDesktop);
    layout->addWidget(openFolder);
    layout->addWidget(saveAs);
    layout->addWidget(getClient);
    layout->addWidget(close);
    // The bar starts hidden until the first showFor.
    hide();

    connect(close, &QToolButton::clicked, this, &QWidget::hide);
    connect(openFolder, &QPushButton::clicked, this, &HandOffBar::openFolderClicked);
    connect(saveAs, &QPushButton::clicked, this, &HandOffBar::saveAsClicked);
    connect(getClient, &QPushButton::clicked, this, &HandOffBar::getClientClicked);
    connect(openWithDesktop, &QPushButton::clicked, this, &HandOffBar::openWithDesktopClicked);
}

void HandOffBar::showFor(const QString &storedPath, const QString &reason, bool offerDesktop)
{
    // Each call replaces the path, and the desktop button is hidden again unless offerDesktop is
    // true.
    storedPath_ = storedPath;
    openWithDesktop_->setVisible(offerDesktop);
    // A reason "X." gives "X. The file is stored in " followed by the path in native separators.
    text_->setText(reason + QLatin1Char(' ') + QStringLiteral("The file is stored in ") +
                   QDir::toNativeSeparators(storedPath));
    show();
}

} // namespace tarnwell::ui
