// The banner strip `adv` above the tabs: hidden until the connection shows it, with the banner
// page in it. It neither moves nor changes size with the window.
#pragma once

#include <QWidget>

namespace tarnwell::ui {

class BannerStrip : public QWidget {
    Q_OBJECT
  public:
    explicit BannerStrip(QWidget *parent = nullptr);

    // The banner page, made elsewhere: the strip takes it.
    void setPage(QWidget *page);
};

} // namespace tarnwell::ui
