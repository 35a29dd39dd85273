// The "Upload" and "# New Corva #" tabs: a web page and nothing else.
#pragma once

#include <QWidget>

namespace tarnwell::ui {

class WebTabView : public QWidget {
    Q_OBJECT
  public:
    // hostName, accessibleName: of the place the page goes ("webuploadHost", "Upload page").
    WebTabView(const QString &hostName, const QString &accessibleName, QWidget *parent = nullptr);

    // The web page, made elsewhere: the view takes it.
    void setPage(QWidget *page);

  signals:
    // The tab came to the front.
    void shown();

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    QWidget *host_;
};

// Where a web page goes: an empty widget that gives the page all of its room.
QWidget *makeWebHost(const QString &name, const QString &accessibleName);
// Puts page into a host made by makeWebHost().
void placeWebPage(QWidget *host, QWidget *page);

} // namespace tarnwell::ui
