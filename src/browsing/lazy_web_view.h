#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QWebEngineView;
class QWidget;

namespace tarnwell::browsing {

// A web view that costs nothing until it is needed. It is created inside its host widget when
// the host is first shown, or when it is asked to load a page that needs the network; until
// then a local page or the empty page is only remembered as the page it starts with.
class LazyWebView : public QObject {
    Q_OBJECT
  public:
    // host: an empty widget; the view fills it. startPage: what the view shows when created.
    LazyWebView(QWidget *host, QString accessibleName, QUrl startPage, QObject *parent = nullptr);
    ~LazyWebView() override;

    QWidget *host() const { return host_; }
    // Null until the view exists.
    QWebEngineView *view() const;

    // The view, created now (loading the start page) when it does not exist yet.
    QWebEngineView *ensureView();

    // Loads url. Without a view, a local page or the empty page becomes the start page and
    // nothing is created; any other page creates the view and loads it straight away.
    void navigate(const QUrl &url);

    // Save page and View page source have nowhere to go in this program: not offered.
    static void trimContextMenu(QWebEngineView *view);

    // Local files and about:blank: pages that never need a view of their own.
    static bool isLocalPage(const QUrl &url);

  signals:
    void created(QWebEngineView *view);
    // navigate() was called; the page loads later.
    void navigationRequested(const QUrl &url);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    QWebEngineView *create(const QUrl &firstPage);
    void queueCreation();

    QPointer<QWidget> host_;
    QString accessibleName_;
    QUrl startPage_;
    QPointer<QWebEngineView> view_;
    bool creationQueued_ = false;
};

} // namespace tarnwell::browsing
