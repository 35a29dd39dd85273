#include "ui/web_module_host.h"

#include "common/log.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QOpenGLContext>

// QtGui's own set-up of the global share context (exported by every Qt 6; its header is private).
Q_GUI_EXPORT void
qt_gl_set_global_share_context(QOpenGLContext *context); // NOLINT(readability-identifier-naming)

namespace tarnwell::ui {

namespace {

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

WebModuleHost::WebModuleHost(Loader load, QObject *parent) : QObject(parent), load_(std::move(load)) {}

WebModuleHost::~WebModuleHost() = default;

WebModuleHost::Loader WebModuleHost::moduleLoader(const QString &file)
{
    return [file]() -> std::unique_ptr<browsing::WebModule> {
        shareOpenGlContexts();
        QLibrary library(file);
        auto create =
            reinterpret_cast<browsing::CreateWebModule>(library.resolve(browsing::kCreateWebModuleSymbol));
        if (!create) {
            qCWarning(lcWeb, "no web views: %s", qUtf8Printable(library.errorString()));
            return nullptr;
        }
        return std::unique_ptr<browsing::WebModule>(create());
    };
}

void WebModuleHost::setDownloadHandlers(browsing::WebModule::OpenTorrent openTorrent,
                                        browsing::WebModule::ChooseSavePath chooseSavePath)
{
    openTorrent_ = std::move(openTorrent);
    chooseSavePath_ = std::move(chooseSavePath);
    if (module_)
        module_->setDownloadHandlers(openTorrent_, chooseSavePath_);
}

void WebModuleHost::setExtraAuthorities(const QByteArray &pem)
{
    trust_.extraAuthorities = pem;
    if (module_)
        module_->setTrust(trust_);
}

void WebModuleHost::setHttpsOnlyHosts(const QStringList &hosts)
{
    trust_.httpsOnlyHosts = hosts;
    if (module_)
        module_->setTrust(trust_);
}

browsing::WebModule *WebModuleHost::module()
{
    if (!module_ && !failed_) {
        module_ = load_();
        failed_ = !module_;
        if (module_) {
            module_->setTrust(trust_);
            module_->setDownloadHandlers(openTorrent_, chooseSavePath_);
            emit loaded();
        }
    }
    return module_.get();
}

} // namespace tarnwell::ui
