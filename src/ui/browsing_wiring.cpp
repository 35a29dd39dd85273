#include "ui/browsing_wiring.h"

#include "common/clock.h"
#include "common/log.h"
#include "ui/main_window.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QLibrary>
#include <QLineEdit>
#include <QOpenGLContext>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>

// QtGui's own set-up of the global share context (exported by every Qt 6; its header is private).
Q_GUI_EXPORT void
qt_gl_set_global_share_context(QOpenGLContext *context); // NOLINT(readability-identifier-naming)

namespace tarnwell::ui {

namespace {

// Should the list never repaint, the banner page comes after this all the same.
constexpr int kBannerPageLatestMs = 250;

// The web engine composes with OpenGL contexts that share with one global context. Qt makes it
// while the application starts when asked to, and that loads the OpenGL driver (with a
// software renderer, a compiler) before the first window: it is made here instead, when the
// web module is first needed, before any OpenGL context exists.
void shareOpenGlContexts()
{
    if (QOpenGLContext::globalShareContext())
        return;
    // Qt warns that the attribute comes late: it does, on purpose, and the context it would have
    // made at the start is made just below.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qInstallMessageHandler(previous);
    // Kept until the program ends: the engine's contexts share with it to the last.
    auto *context = new QOpenGLContext;
    context->setFormat(QSurfaceFormat::defaultFormat());
    if (!context->create()) {
        delete context;
        return; // the engine composes without OpenGL then
    }
    qt_gl_set_global_share_context(context);
}

} // namespace

BrowsingWiring::BrowsingWiring(Form1 &form, const core::ConnectionState &connection,
                               const Installation &installation, const QString &installId,
                               const protocol::Endpoints &endpoints,
                               std::function<std::optional<protocol::TorrentRecord>()> selected, Loader load,
                               QObject *parent)
    : QObject(parent), form_(form), load_(load ? std::move(load) : moduleLoader(installation.webModule()))
{
    setup_.browserHost = form.ui.browserHost;
    setup_.uploadHost = form.ui.uploadHost;
    setup_.newsHost = form.ui.newsHost;
    setup_.bannerHost = form.ui.bannerHost;
    setup_.bannerReloadTimer = form.ui.bannerReloadTimer;
    setup_.addressBox = form.ui.addressBox;
    setup_.goButton = form.ui.goButton;
    setup_.browserRefreshButton = form.ui.browserRefreshButton;
    setup_.backButton = form.ui.backButton;
    setup_.forwardButton = form.ui.forwardButton;
    setup_.windows = &form.secondaryWindows();
    setup_.connection = &connection;
    setup_.installation = installation;
    setup_.installId = installId;
    setup_.endpoints = endpoints;
    setup_.selected = std::move(selected);

    for (QWidget *host : {form.ui.browserHost, form.ui.uploadHost, form.ui.newsHost})
        host->installEventFilter(this);

    connect(form.ui.rateButton, &QPushButton::clicked, this, [this] {
        if (setup_.selected && setup_.selected() && pages())
            pages_->showRating();
    });
    connect(form.ui.commentButton, &QPushButton::clicked, this, [this] {
        if (setup_.selected && setup_.selected() && pages())
            pages_->showComments();
    });
    connect(form.ui.tabs, &QTabWidget::currentChanged, this, [this](int index) {
        // Without a connection a tab loads nothing of its own; showing it is enough.
        if ((pages_ || setup_.connection->isConnected()) && pages())
            pages_->showTab(index);
    });
    connect(&form, &Form1::createTorrentRequested, this, &BrowsingWiring::createTorrent);
    connect(&form, &Form1::homePageRequested, this, [this] {
        if (pages())
            pages_->showHomePage();
    });
}

BrowsingWiring::~BrowsingWiring() = default;

BrowsingWiring::Loader BrowsingWiring::moduleLoader(const QString &file)
{
    return [file](const browsing::PageSetup &setup) -> browsing::WebPages * {
        shareOpenGlContexts();
        // Never unloaded: its views and their engine live until the program ends.
        QLibrary module(file);
        auto create =
            reinterpret_cast<browsing::CreateWebPages>(module.resolve(browsing::kCreateWebPagesSymbol));
        if (!create) {
            qCWarning(lcWeb, "no web pages: %s", qUtf8Printable(module.errorString()));
            return nullptr;
        }
        return create(setup);
    };
}

browsing::WebPages *BrowsingWiring::pages()
{
    if (!pages_ && !loadFailed_) {
        pages_.reset(load_(setup_));
        loadFailed_ = !pages_;
        if (pages_)
            emit loaded(pages_.get());
    }
    return pages_.get();
}

void BrowsingWiring::showBanner(bool show)
{
    bannerPagePending_ = false;
    if (show && pages()) {
        pages_->showBanner(true);
        return;
    }
    if (pages_) {
        pages_->showBanner(false);
        return;
    }
    form_.ui.bannerHost->setVisible(show);
    if (show)
        form_.ui.bannerReloadTimer->start();
    else
        form_.ui.bannerReloadTimer->stop();
}

void BrowsingWiring::bannerShown(bool show)
{
    if (!show || pages_) {
        showBanner(show);
        return;
    }
    form_.ui.bannerHost->show();
    form_.ui.bannerReloadTimer->start();
    bannerPagePending_ = true;
}

void BrowsingWiring::connectFinished()
{
    if (!bannerPagePending_)
        return;
    QWidget *list = form_.ui.torrentList->viewport();
    if (list->isVisible())
        list->installEventFilter(this);
    else
        QTimer::singleShot(0, this, &BrowsingWiring::loadBannerPage);
    QTimer::singleShot(kBannerPageLatestMs, this, &BrowsingWiring::loadBannerPage);
}

void BrowsingWiring::loadBannerPage()
{
    form_.ui.torrentList->viewport()->removeEventFilter(this);
    if (!bannerPagePending_)
        return;
    bannerPagePending_ = false;
    if (pages())
        pages_->loadBanner();
}

void BrowsingWiring::stopped()
{
    if (pages_)
        pages_->stopped();
}

bool BrowsingWiring::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint && watched == form_.ui.torrentList->viewport()) {
        // One turn later, once the painted rows have reached the screen.
        watched->removeEventFilter(this);
        QTimer::singleShot(0, this, &BrowsingWiring::loadBannerPage);
    } else if (event->type() == QEvent::Show && !pages_ && watched != form_.ui.torrentList->viewport()) {
        // A web tab came to the front: its view is made one turn later, when it is still there.
        auto *host = qobject_cast<QWidget *>(watched);
        QTimer::singleShot(0, this, [this, host = QPointer<QWidget>(host)] {
            if (host && host->isVisible())
                pages();
        });
    }
    return QObject::eventFilter(watched, event);
}

void BrowsingWiring::createTorrent()
{
    const QString path = setup_.installation.torrentMakerProgram();
    if (!QFileInfo(path).isFile()) {
        emit form_.message(QStringLiteral("Torrent maker not found..."), core::MessageKind::Error);
        return;
    }
    if (!QProcess::startDetached(path, {})) {
        qCWarning(lcWeb, "%s could not be started", qUtf8Printable(path));
        emit form_.message(QStringLiteral("Torrent maker cannot be started..."), core::MessageKind::Error);
    }
}

} // namespace tarnwell::ui
