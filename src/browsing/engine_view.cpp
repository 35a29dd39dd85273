#include "browsing/engine_view.h"

#include "browsing/web_trust.h"
#include "common/log.h"

#include <QAction>
#include <QWebEngineCertificateError>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace tarnwell::browsing {

EngineView::EngineView(const WebViewSpec &spec, WebViewEvents *events, const WebTrustGuard *trust,
                       QWidget *parent)
    : view_(new QWebEngineView(parent)), events_(events), trust_(trust)
{
    view_->setObjectName(spec.objectName);
    view_->setAccessibleName(spec.accessibleName);
    view_->setToolTip(spec.toolTip);
    trimContextMenu(view_);
    connect(view_->page(), &QWebEnginePage::loadingChanged, this, &EngineView::loadingChanged);
    connect(view_, &QWebEngineView::urlChanged, this, &EngineView::tellHistory);
    connect(view_->page(), &QWebEnginePage::certificateError, this,
            [this](const QWebEngineCertificateError &error) {
                if (trust_) {
                    trust_->decide(error);
                    return;
                }
                QWebEngineCertificateError answer = error;
                answer.rejectCertificate();
            });
}

EngineView::~EngineView()
{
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
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        tellHistory();
        if (events_)
            events_->loadEnded(LoadEnd::Succeeded, info.url());
        return;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        if (events_)
            events_->loadEnded(LoadEnd::Stopped, info.url());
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
