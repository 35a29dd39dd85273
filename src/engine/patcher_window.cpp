/*
 * Builds the patcher's fixed-size window and drives it from a PatchSession. load runs prepare: on
 * Ready it puts the patch version into the title and description, and on any other outcome it
 * reports at once. Next disables itself and calls apply, and the session's finished signal leads
 * to showEnd. showEnd turns each final outcome into one modal message box, then closes through
 * closeForGood, the only way closeEvent lets the window close. Outcomes that are not final return
 * without a box and leave the window open.
 */
#include "engine/patcher_window.h"

#include "common/twips.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSvgRenderer>
#include <QVBoxLayout>

// Q_INIT_RESOURCE cannot be used inside a namespace, so the engine resources holding the SVG are
// registered through this free function.
static void initEngineResources()
{
    Q_INIT_RESOURCE(engine);
}

namespace tarnwell::engine {

using namespace Qt::Literals::StringLiterals;

PatcherWindow::PatcherWindow(core::PatchSession &session, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint), session_(session)
{
    initEngineResources();
    setObjectName(u"main"_s);
    setWindowTitle(u"Tarnwell Patcher"_s);

    pictureLabel_ = new QLabel(this);
    pictureLabel_->setObjectName(u"Image1"_s);
    const QSize pictureSize(px(1440), px(3600));
    // The pixmap is sized in device pixels and tagged with the ratio, so the SVG renders sharp on
    // dense screens while the label keeps pictureSize in logical pixels. The transparent fill
    // keeps the parts the SVG leaves unpainted see-through.
    QPixmap picture(pictureSize * devicePixelRatio());
    picture.setDevicePixelRatio(devicePixelRatio());
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        QSvgRenderer(u":/engine/patcher.svg"_s).render(&painter, QRectF(QPointF(0, 0), pictureSize));
    }
    pictureLabel_->setPixmap(picture);
    pictureLabel_->setFixedSize(pictureSize);
    pictureLabel_->setAccessibleName(u"Tarnwell Patcher picture"_s);

    // Placeholder texts: load replaces the title and the description only when the session is
    // Ready.
    titleLabel_ = new QLabel(u"titolo"_s, this);
    titleLabel_->setObjectName(u"titolo"_s);
    titleLabel_->setMinimumWidth(px(3972));

    descriptionLabel_ = new QLabel(u"descrizione"_s, this);
    descriptionLabel_->setObjectName(u"Label1"_s);
    descriptionLabel_->setMinimumSize(px(4452), px(2292));
    descriptionLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    descriptionLabel_->setWordWrap(true);

    promptLabel_ = new QLabel(u"Click Next to continue..."_s, this);
    promptLabel_->setObjectName(u"Label2"_s);

    nextButton_ = new QPushButton(u"Next ->"_s, this);
    nextButton_->setObjectName(u"Command1"_s);
    nextButton_->setAccessibleName(u"Next"_s);
    // As the focused auto-default button, Next is pressed by Enter.
    nextButton_->setAutoDefault(true);
    nextButton_->setMinimumWidth(px(732));
    connect(nextButton_, &QPushButton::clicked, this, &PatcherWindow::next);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(promptLabel_);
    bottom->addStretch(1);
    bottom->addWidget(nextButton_);

    auto *right = new QVBoxLayout;
    right->setContentsMargins(px(120), px(120), px(150), px(120));
    right->setSpacing(0);
    right->addWidget(titleLabel_);
    right->addSpacing(px(600 - 120 - 252));
    right->addWidget(descriptionLabel_, 1);
    right->addSpacing(px(3120 - 600 - 2292));
    right->addLayout(bottom);

    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(pictureLabel_, 0, Qt::AlignTop);
    root->addLayout(right, 1);
    // The window takes exactly its layout's size hint and cannot be resized.
    root->setSizeConstraint(QLayout::SetFixedSize);

    nextButton_->setFocus();
    // finished arrives only after apply, and it ends in the same showEnd that load uses for
    // outcomes that stop early.
    connect(&session_, &core::PatchSession::finished, this, &PatcherWindow::showEnd);
}

PatcherWindow::~PatcherWindow() = default;

QString PatcherWindow::programTitle()
{
    return u"engine"_s;
}

bool PatcherWindow::load()
{
    const core::PatchSession::Outcome outcome = session_.prepare();
    // Here the window is not shown yet, so message opens its box without a parent.
    if (outcome != core::PatchSession::Outcome::Ready) {
        showEnd(outcome);
        return false;
    }
    const QString version = session_.patchVersion();
    titleLabel_->setText(u"Upgrade to version "_s + version);
    descriptionLabel_->setText(u"This program update Tarnwell\r\nto version "_s + version +
                               u", some program critical BUGS were deleted\r\n\r\n"_s);
    return true;
}

void PatcherWindow::next()
{
    // Disabling first keeps a second press from calling apply while the session is already
    // running.
    nextButton_->setEnabled(false);
    session_.apply();
}

void PatcherWindow::showEnd(core::PatchSession::Outcome outcome)
{
    using Outcome = core::PatchSession::Outcome;
    switch (outcome) {
    case Outcome::NotInstalled:
        message(u"Tarnwell not found..."_s, QMessageBox::Critical);
        break;
    case Outcome::PatchNotFound:
        message(u"Patch not found..."_s, QMessageBox::Critical);
        break;
    case Outcome::AlreadyPatched:
        message(u"Tarnwell is already patched to ver "_s + session_.patchVersion(), QMessageBox::NoIcon);
        break;
    case Outcome::Older:
        message(u"Tarnwell is already at ver "_s + session_.installedVersion() + u", newer than ver "_s +
                    session_.patchVersion() + u" of the patch: patch not applied and removed..."_s,
                QMessageBox::Critical);
        break;
    case Outcome::Unordered:
        message(u"The patch to ver "_s + session_.patchVersion() + u" is not newer than Tarnwell ver "_s +
                    session_.installedVersion() + u": patch not applied and removed..."_s,
                QMessageBox::Critical);
        break;
    case Outcome::Refused:
        message(u"The patch to ver "_s + session_.patchVersion() + u" cannot be applied ("_s + failureText() +
                    u"): patch not applied and removed..."_s,
                QMessageBox::Critical);
        break;
    case Outcome::Recovered:
        message(u"Update to ver "_s + session_.patchVersion() + u" was interrupted and is now completed..."_s,
                QMessageBox::NoIcon);
        break;
    case Outcome::RecoveryFailed:
        message(u"An interrupted update could not be repaired, retry again later..."_s, QMessageBox::Critical,
                failureText());
        break;
    case Outcome::Applied:
        message(u"Update succesfull..."_s, QMessageBox::NoIcon);
        break;
    case Outcome::NotApplied:
        message(u"Patch not applied, Tarnwell unchanged..."_s, QMessageBox::Critical, failureText());
        break;
    // These are not endings. Returning before closeForGood keeps the window open and waiting.
    case Outcome::NotPrepared:
    case Outcome::Ready:
    case Outcome::Applying:
        return;
    }
    closeForGood();
}

void PatcherWindow::closeForGood()
{
    // closeEvent refuses any close while this flag is false, so it is set just before closing.
    mayClose_ = true;
    close();
}

QString PatcherWindow::failureText() const
{
    // When the session holds no failure, the text is empty and the box shows no informative line.
    return session_.failure() ? QString::fromStdString(session_.failure()->message) : QString();
}

void PatcherWindow::message(const QString &text, QMessageBox::Icon icon, const QString &why)
{
    // While the window is hidden during load, the box has no parent. exec blocks until Ok, so
    // showEnd closes the window only after the user has read the box.
    QMessageBox box(icon, programTitle(), text, QMessageBox::Ok, isVisible() ? this : nullptr);
    box.setInformativeText(why);
    box.exec();
}

void PatcherWindow::closeEvent(QCloseEvent *event)
{
    // No close box: the window ends only through its own paths.
    if (mayClose_)
        event->accept();
    else
        event->ignore();
}

void PatcherWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Centring happens only on the first show with a screen, so later shows keep the window where
    // it was. screen() may be null.
    if (!centred_ && screen()) {
        centred_ = true;
        // frameGeometry includes the title bar, so the whole frame is centred in the screen's
        // available area.
        QRect frame = frameGeometry();
        frame.moveCenter(screen()->availableGeometry().center());
        move(frame.topLeft());
    }
}

} // namespace tarnwell::engine
