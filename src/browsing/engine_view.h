// A web view on Qt WebEngine, as the module hands it out.
#pragma once

#include "browsing/web_module.h"

#include <QObject>
#include <QPointer>
#include <QWebEngineView>

class QWebEngineLoadingInfo;

namespace tarnwell::browsing {

class WebTrustGuard;

class EngineView : public QObject, public WebView {
    Q_OBJECT
  public:
    // trust decides the page's certificate errors, and refuses them all once it is gone. parent:
    // the widget the view belongs to from the start (a page window); null for one the window
    // layer places.
    EngineView(const WebViewIdentity &identity, WebViewEvents *events, const WebTrustGuard *trust,
               QWidget *parent = nullptr);
    ~EngineView() override;

    QWidget *widget() const override;
    QWebEngineView *view() const { return view_.data(); }
    void load(const QUrl &url) override;
    void reload() override;
    void back() override;
    void forward() override;
    QUrl url() const override;

    // Save page and View page source have nowhere to go in this program: not offered.
    static void trimContextMenu(QWebEngineView *view);

  private:
    void loadingChanged(const QWebEngineLoadingInfo &info);
    void tellHistory();

    QPointer<QWebEngineView> view_;
    WebViewEvents *events_;
    QPointer<const WebTrustGuard> trust_;
    bool redirectRefused_ = false; // in the load under way
};

} // namespace tarnwell::browsing
