#pragma once

#include <QSize>
#include <QWidget>

class QWebEngineView;

namespace tarnwell::browsing {

// A small window holding one web view at its top left corner, one pixel short of the inner
// size: the rating window `ratinga` and the comment window `comm`. Sizable, without a
// minimize button; it opens at its least size and is destroyed when closed.
class BrowserWindow : public QWidget {
    Q_OBJECT
  public:
    BrowserWindow(const QString &name, const QString &browserName, const QString &accessibleName,
                  QSize leastSize);

    QWebEngineView *browser() const { return browser_; }

  protected:
    void resizeEvent(QResizeEvent *event) override;

  private:
    QWebEngineView *browser_;
};

} // namespace tarnwell::browsing
