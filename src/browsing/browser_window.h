#pragma once

#include "browsing/engine_view.h"

#include <QSize>
#include <QWidget>

namespace tarnwell::browsing {

// A small window holding one web view at its top left corner, one pixel short of the inner
// size: the rating window `ratinga` and the comment window `comm`. Sizable, without a
// minimize button; it opens at its least size.
class BrowserWindow : public QWidget {
    Q_OBJECT
  public:
    // trust: as EngineView takes it.
    BrowserWindow(const QString &name, const WebViewIdentity &view, QSize leastSize,
                  const WebTrustGuard *trust);

    EngineView &page() { return *page_; }

  protected:
    void resizeEvent(QResizeEvent *event) override;

  private:
    EngineView *page_;
};

} // namespace tarnwell::browsing
