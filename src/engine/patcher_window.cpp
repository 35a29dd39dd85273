#include "engine/patcher_window.h"

#include "shell/settings/settings_store.h"

#include <QCloseEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSvgRenderer>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>

static void initEngineResources()
{
    Q_INIT_RESOURCE(engine);
}

namespace tarnwell {

using namespace Qt::Literals::StringLiterals;
namespace fs = std::filesystem;

namespace {

// 15 twips to the pixel.
constexpr int px(int twips)
{
    return twips / 15;
}

fs::path LocalPath(const QString &path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

QString PatchText(const std::string &bytes)
{
    return QString::fromStdString(patch::Windows1252ToUtf8(bytes));
}

} // namespace

PatcherWindow::PatcherWindow(QString programFolder, SettingsStore &store, std::string publicKeyHex,
                             QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      programFolder_(std::move(programFolder)), store_(store), publicKeyHex_(std::move(publicKeyHex))
{
    initEngineResources();
    setObjectName(u"main"_s);
    setWindowTitle(u"Tarnwell Patcher"_s);

    Image1_ = new QLabel(this);
    Image1_->setObjectName(u"Image1"_s);
    const QSize pictureSize(px(1440), px(3600));
    QPixmap picture(pictureSize * devicePixelRatio());
    picture.setDevicePixelRatio(devicePixelRatio());
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        QSvgRenderer(u":/engine/patcher.svg"_s).render(&painter, QRectF(QPointF(0, 0), pictureSize));
    }
    Image1_->setPixmap(picture);
    Image1_->setFixedSize(pictureSize);
    Image1_->setAccessibleName(u"Tarnwell Patcher picture"_s);

    titolo_ = new QLabel(u"titolo"_s, this);
    titolo_->setObjectName(u"titolo"_s);
    titolo_->setMinimumWidth(px(3972));

    Label1_ = new QLabel(u"descrizione"_s, this);
    Label1_->setObjectName(u"Label1"_s);
    Label1_->setMinimumSize(px(4452), px(2292));
    Label1_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1_->setWordWrap(true);

    Label2_ = new QLabel(u"Click Next to continue..."_s, this);
    Label2_->setObjectName(u"Label2"_s);

    Command1_ = new QPushButton(u"Next ->"_s, this);
    Command1_->setObjectName(u"Command1"_s);
    Command1_->setAccessibleName(u"Next"_s);
    Command1_->setAutoDefault(true);
    Command1_->setMinimumWidth(px(732));
    connect(Command1_, &QPushButton::clicked, this, &PatcherWindow::next);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(Label2_);
    bottom->addStretch(1);
    bottom->addWidget(Command1_);

    auto *right = new QVBoxLayout;
    right->setContentsMargins(px(120), px(120), px(150), px(120));
    right->setSpacing(0);
    right->addWidget(titolo_);
    right->addSpacing(px(600 - 120 - 252));
    right->addWidget(Label1_, 1);
    right->addSpacing(px(3120 - 600 - 2292));
    right->addLayout(bottom);

    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(Image1_, 0, Qt::AlignTop);
    root->addLayout(right, 1);
    root->setSizeConstraint(QLayout::SetFixedSize);

    Command1_->setFocus();
}

PatcherWindow::~PatcherWindow() = default;

QString PatcherWindow::programTitle()
{
    return u"engine"_s;
}

QString PatcherWindow::patchPath() const
{
    return programFolder_ + u"/Tarnwell.upd"_s;
}

QString PatcherWindow::signaturePath() const
{
    return patchPath() + u".sig"_s;
}

bool PatcherWindow::Load()
{
    installPath_ = store_.RegReadString(QString::fromLatin1(kPathKey), u"String"_s);
    installedVersion_ = store_.RegReadString(QString::fromLatin1(kVerKey), u"String"_s);
    if (installedVersion_.isEmpty() || installPath_.isEmpty()) {
        message(u"Tarnwell not found..."_s, QMessageBox::Critical);
        return false;
    }

    const auto patchNotFound = [this](const patch::PatchError &error) {
        qWarning("engine: %s", error.message.c_str());
        message(u"Patch not found..."_s, QMessageBox::Critical);
        chiudi();
        return false;
    };
    auto opened = patch::PatchFile::Open(LocalPath(patchPath()));
    if (!opened)
        return patchNotFound(opened.error());
    patchFile_ = std::move(*opened);
    // Nothing of an unsigned patch is acted on, not even its version.
    const patch::Status signature = patchFile_.VerifySignature(LocalPath(signaturePath()), publicKeyHex_);
    if (!signature)
        return patchNotFound(signature.error());

    const auto versionOnly = patchFile_.ReadHeader(patch::HeaderScope::VersionOnly);
    if (!versionOnly)
        return patchNotFound(versionOnly.error());
    patchVersion_ = PatchText(versionOnly->Version);
    if (installedVersion_ == patchVersion_) {
        message(u"Tarnwell is already patched to ver "_s + patchVersion_, QMessageBox::NoIcon);
        patchFile_.Close();
        removePatch();
        chiudi();
        return false;
    }

    auto whole = patchFile_.ReadHeader(patch::HeaderScope::Whole);
    if (!whole)
        return patchNotFound(whole.error());
    header_ = std::move(*whole);

    titolo_->setText(u"Upgrade to version "_s + patchVersion_);
    Label1_->setText(u"This program update Tarnwell\r\nto version "_s + patchVersion_ +
                     u", some program critical BUGS were deleted\r\n\r\n"_s);
    return true;
}

void PatcherWindow::next()
{
    Command1_->setEnabled(false);
    patch::ApplyOptions options;
    options.recordVersion = [this] {
        store_.RegWriteString(QString::fromLatin1(kVerKey), u"string"_s, patchVersion_);
        // The store never reports a failed write; reading it back does.
        return store_.RegReadString(QString::fromLatin1(kVerKey), u"String"_s) == patchVersion_;
    };
    apply_ =
        std::make_unique<patch::PatchApply>(patchFile_, header_, LocalPath(installPath_), std::move(options));
    QTimer::singleShot(0, this, &PatcherWindow::applyStep);
}

// One bounded piece of the apply per turn of the event loop, so the window keeps painting.
void PatcherWindow::applyStep()
{
    if (apply_->Step() == patch::PatchApply::State::Running)
        QTimer::singleShot(0, this, &PatcherWindow::applyStep);
    else
        applyFinished();
}

void PatcherWindow::applyFinished()
{
    if (apply_->state() == patch::PatchApply::State::Succeeded) {
        message(u"Update succesfull..."_s, QMessageBox::NoIcon);
        patchFile_.Close();
        removePatch();
    } else {
        qWarning("engine: %s", apply_->error().message.c_str());
        message(u"Patch not applied, Tarnwell unchanged..."_s, QMessageBox::Critical);
    }
    chiudi();
}

void PatcherWindow::removePatch()
{
    QFile::remove(patchPath());
    QFile::remove(signaturePath());
}

void PatcherWindow::chiudi()
{
    patchFile_.Close();
    mayClose_ = true;
    close();
}

void PatcherWindow::message(const QString &text, QMessageBox::Icon icon)
{
    QMessageBox box(icon, programTitle(), text, QMessageBox::Ok, isVisible() ? this : nullptr);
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
    if (!centred_ && screen()) {
        centred_ = true;
        QRect frame = frameGeometry();
        frame.moveCenter(screen()->availableGeometry().center());
        move(frame.topLeft());
    }
}

} // namespace tarnwell
