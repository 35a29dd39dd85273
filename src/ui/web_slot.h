// One web view of the main window as its presenter drives it. The view is the web module's,
// made when it is first needed; until then a local page is only remembered as the one it starts
// with, so a tab that shows nothing but local pages costs nothing.
#pragma once

#include "browsing/web_module.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>

namespace tarnwell::ui {

class WebModuleHost;

class WebSlot : public QObject {
    Q_OBJECT
  public:
    // startPage: what the view shows when it is made without a page of its own.
    WebSlot(WebModuleHost &module, browsing::WebViewIdentity identity, QUrl startPage,
            QObject *parent = nullptr);
    ~WebSlot() override;

    bool exists() const { return view_ != nullptr; }
    // The address shown; empty while no view exists.
    QUrl url() const;

    // Without a view, a local page or the empty page becomes the start page and nothing is
    // made; any other page makes the view and loads it straight away.
    void navigate(const QUrl &url);
    // Nothing without a view.
    void reload();
    void back();
    void forward();

    // Makes the view now, on its start page; false when the module cannot be loaded.
    bool create();
    // Makes the view one turn of the event loop later, if it is still wanted then: a tab shown
    // because the user selected it is often given its real page in the same turn, and then
    // the start page is never loaded.
    void createSoon(std::function<bool()> stillWanted);

    // Local files and about:blank: pages that never need a view of their own.
    static bool isLocalPage(const QUrl &url);

  signals:
    // The view was made: its place is the presenter's to give.
    void created(QWidget *view);
    // navigate() was called; the page loads later.
    void navigationRequested(const QUrl &url);
    void loadEnded(tarnwell::browsing::LoadEnd end, const QUrl &url);
    void historyChanged(bool canGoBack, bool canGoForward);

  private:
    // The view's reports, said as this slot's signals.
    class Events : public browsing::WebViewEvents {
      public:
        explicit Events(WebSlot &slot) : slot_(slot) {}
        void loadEnded(browsing::LoadEnd end, const QUrl &url) override { emit slot_.loadEnded(end, url); }
        void historyChanged(bool canGoBack, bool canGoForward) override
        {
            emit slot_.historyChanged(canGoBack, canGoForward);
        }

      private:
        WebSlot &slot_;
    };

    bool make();

    WebModuleHost &module_;
    browsing::WebViewIdentity identity_;
    QUrl startPage_;
    Events events_{*this};
    std::unique_ptr<browsing::WebView> view_;
    bool creationQueued_ = false;
};

} // namespace tarnwell::ui
