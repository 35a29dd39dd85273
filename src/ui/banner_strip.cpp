#include "ui/banner_strip.h"

#include "common/twips.h"
#include "ui/web_tab_view.h"

#include <QVBoxLayout>

namespace tarnwell::ui {

BannerStrip::BannerStrip(QWidget *parent) : QWidget(parent)
{
    // The strip is the page's host: tests and assistive technology know it by this name.
    setObjectName(QStringLiteral("advHost"));
    setAccessibleName(QStringLiteral("Banner"));
    setToolTip(QStringLiteral("Find Out More..."));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setFixedSize(px(5640), px(744));
    hide();
}

void BannerStrip::setPage(QWidget *page)
{
    placeWebPage(this, page);
}

} // namespace tarnwell::ui
