/*
 * Wraps a QWebEngineView as the module's WebView. It installs a GuardedPage that asks the
 * WebTrustGuard before each redirect is followed, hands certificate errors to that guard, and
 * turns the engine's loading changes into loadEnded and historyChanged calls on the optional
 * WebViewEvents. A refused redirect sets redirectRefused_; the next succeeded or stopped load
 * reads that flag and reports Failed instead, and the next started load clears it. The widget is
 * held through a QPointer, so the navigation calls do nothing once it is deleted.
 */
#include "browsing/engine_view.h"

#include "browsing/web_trust.h"
#include "common/log.h"

#include <QAction>
#include <QWebEngineCertificateError>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>

namespace tarnwell::browsing {

namespace {

// The request interceptor is not asked about every redirect of a page's own navigation; the page
// asks here before it follows one, so a redirect from https down to http stops before it leaves.
class GuardedPage : public QWebEnginePage {
  public:
    GuardedPage(std::function<bool(const QUrl &)> refuses, QObject *parent)
        : QWebEnginePage(parent), refuses_(std::move(refuses))
    {
    }

  protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (type == NavigationTypeRedirect && refuses_(url))
            return false;
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    }

  private:
    std::function<bool(const QUrl &)> refuses_;
};

} // namespace

EngineView::EngineView(const WebViewIdentity &identity, WebViewEvents *events, const WebTrustGuard *trust,
                       QWidget *parent)
    : view_(new QWebEngineView(parent)), events_(events), trust_(trust)
{
    view_->setPage(new GuardedPage(
        [this](const QUrl &url) {
            // With no guard, either never given or already deleted (trust_ is a QPointer), every
            // redirect is let through.
            if (!trust_ || !trust_->refuses(url))
                return false;
            qCWarning(lcWeb, "%s refused: the host is reached by https only",
                      qUtf8Printable(url.toDisplayString()));
            // The engine still reports this load as succeeded or stopped, so the flag carries the
            // refusal over to loadingChanged.
            redirectRefused_ = true;
            return true;
        },
        view_));
    view_->setObjectName(identity.objectName);
    view_->setAccessibleName(identity.accessibleName);
    view_->setToolTip(identity.toolTip);
    trimContextMenu(view_);
    connect(view_->page(), &QWebEnginePage::loadingChanged, this, &EngineView::loadingChanged);
    connect(view_, &QWebEngineView::urlChanged, this, &EngineView::tellHistory);
    connect(view_->page(), &QWebEnginePage::certificateError, this,
            [this](const QWebEngineCertificateError &error) {
                if (trust_) {
                    trust_->decide(error);
                    return;
                }
                // Without a guard every certificate error is rejected; rejectCertificate needs a
                // non-const object, hence the local copy.
                QWebEngineCertificateError answer = error;
                answer.rejectCertificate();
            });
}

EngineView::~EngineView()
{
    // The widget may sit in another parent's tree. If that parent already deleted it, the QPointer
    // yields null, and deleting null does nothing.
    delete view_.data();
}

QWidget *EngineView::widget() const
{
    return view_.data();
}

void EngineView::load(const QUrl &url)
{
    if (view_)
        view_->load(url);
}

void EngineView::reload()
{
    if (view_)
        view_->reload();
}

void EngineView::back()
{
    if (view_)
        view_->back();
}

void EngineView::forward()
{
    if (view_)
        view_->forward();
}

QUrl EngineView::url() const
{
    return view_ ? view_->url() : QUrl();
}

void EngineView::trimContextMenu(QWebEngineView *view)
{
    for (QWebEnginePage::WebAction action : {QWebEnginePage::SavePage, QWebEnginePage::ViewSource})
        if (QAction *a = view->pageAction(action))
            a->setVisible(false);
}

void EngineView::loadingChanged(const QWebEngineLoadingInfo &info)
{
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        // Each new load starts with no refusal recorded.
        redirectRefused_ = false;
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        if (redirectRefused_) {
            // The engine ends a refused redirect as if nothing had gone wrong.
            redirectRefused_ = false;
            if (events_)
                events_->loadEnded(LoadEnd::Failed, info.url());
            return;
        }
        // A stopped load is reported as Stopped, not as a failure, and history is not re-read for
        // it.
        if (info.status() == QWebEngineLoadingInfo::LoadStoppedStatus) {
            if (events_)
                events_->loadEnded(LoadEnd::Stopped, info.url());
            return;
        }
        // The back and forward state is re-read on success as well as on each urlChanged.
        tellHistory();
        if (events_)
            events_->loadEnded(LoadEnd::Succeeded, info.url());
        return;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        qCInfo(lcWeb, "%s failed: %s", qUtf8Printable(info.url().toDisplayString()),
               qUtf8Printable(info.errorString()));
        if (events_)
            events_->loadEnded(LoadEnd::Failed, info.url());
        return;
    }
}

void EngineView::tellHistory()
{
    if (events_ && view_)
        events_->historyChanged(view_->history()->canGoBack(), view_->history()->canGoForward());
}

} // namespace tarnwell::browsing
