/*
 * Builds the Torrents tab as one widget: a row of buttons with the position label, the filter bar
 * over the torrent list, and the description box beside the tips. The view keeps no catalogue
 * state of its own. Its buttons are enabled only as setRefreshEnabled, setPrevious, setNext and
 * the others last left them, and reloadNow, canGoBack and the go...Now methods read that state
 * back for the keyboard. Button clicks go out again as the view's own signals, while the filter
 * bar and the list are wired to each other directly.
 */
#include "ui/catalog_view.h"

#include "common/twips.h"
#include "ui/controls.h"
#include "ui/list_filter_bar.h"
#include "ui/torrent_list_view.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwell::ui {

// The widgets are made in the initializer list, in member order; the layouts below take them as
// children of this view.
CatalogView::CatalogView(QWidget *parent)
    : QWidget(parent), refreshButton_(commandButton("Command2", "Refresh Torrents", "Reload Page", 1332)),
      prevButton_(commandButton("Command4", "<-- Prev ", "Prev Page", 1092)),
      nextButton_(commandButton("Command5", "Next -->", "Next Page", 1092)),
      position_(named(new QLabel, "pagePosition")),
      commentButton_(
          commandButton("commen", "View/Add Comment", "View Add comment to the torrent selected", 1812)),
      rateButton_(commandButton("rate", "Rate Torrent", "Rate torrent selected", 1215)),
      filter_(new ListFilterBar("torrent", QStringLiteral("Torrents"), true)),
      list_(new TorrentListView("torrent", "Torrents", 4940)),
      description_(descriptionBox("descrizione", "Description Torrent"))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(refreshButton_);
    buttons->addSpacing(px(348));
    buttons->addWidget(prevButton_);
    buttons->addWidget(nextButton_);
    // Its text is its name: a screen reader reads the position, then what it is.
    position_->setAccessibleDescription(QStringLiteral("Position in the catalogue"));
    // The slot is given the width of the sample text "00000–00000 of 000000" in the label's font,
    // and the label's hinted height.
    buttons->addWidget(new LabelSlot(position_, QSize(position_->fontMetrics().horizontalAdvance(
                                                          QStringLiteral("00000\u201300000 of 000000")),
                                                      position_->sizeHint().height())));
    buttons->addSpacing(px(228));
    buttons->addWidget(commentButton_);
    buttons->addWidget(rateButton_);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    layout->addWidget(filter_);
    // The list has stretch 3 and the frames row (below) has stretch 1, so the list takes three
    // quarters of any extra height; the filter bar takes none.
    layout->addWidget(list_, 3);
    // The filter's changes narrow the list, the list reports back what it shows, and a filter
    // request from the list puts the focus in the filter's words box.
    connect(filter_, &ListFilterBar::filterChanged, list_, &TorrentListView::setFilter);
    connect(list_, &TorrentListView::shownChanged, filter_, &ListFilterBar::showShown);
    connect(list_, &TorrentListView::filterRequested, this, &CatalogView::focusFilter);

    auto *descriptionFrame = named(new QGroupBox(QStringLiteral("Description Torrent")), "Frame2");
    // Its design height at the least; a taller window gives it a share of the height.
    description_->setMinimumHeight(px(612));
    (new QVBoxLayout(descriptionFrame))->addWidget(description_);

    auto *tipsFrame = named(new QGroupBox(QStringLiteral("Tips")), "Frame7");
    auto *tips = new QVBoxLayout(tipsFrame);
    tips->addWidget(
        named(new QLabel(QStringLiteral("One click in the list to view description.")), "Label5"));
    tips->addWidget(named(new QLabel(QStringLiteral("Double click to run torrent.")), "Label7"));
    tips->addStretch(1);

    auto *frames = new QHBoxLayout;
    // The stretch factors 4212 and 3252 split the row's spare width between the two frames in that
    // ratio.
    frames->addWidget(descriptionFrame, 4212);
    frames->addSpacing(px(228));
    frames->addWidget(tipsFrame, 3252);
    layout->addLayout(frames, 1);

    // The start state: nothing to page through, no catalogue commands.
    for (QPushButton *b : {prevButton_, nextButton_, refreshButton_, commentButton_, rateButton_})
        b->setEnabled(false);

    // The presenter connects to these view signals and not to the buttons, so the keyboard methods
    // below take the same path as a mouse click.
    connect(refreshButton_, &QPushButton::clicked, this, &CatalogView::refreshClicked);
    connect(prevButton_, &QPushButton::clicked, this, &CatalogView::previousClicked);
    connect(nextButton_, &QPushButton::clicked, this, &CatalogView::nextClicked);
    connect(commentButton_, &QPushButton::clicked, this, &CatalogView::commentClicked);
    connect(rateButton_, &QPushButton::clicked, this, &CatalogView::rateClicked);
}

// F5 tests the Refresh button's enabled state and then emits reloadRequested, not refreshClicked,
// so a listener can tell a reload of the listed page from a Refresh click.
bool CatalogView::reloadNow()
{
    if (!refreshButton_->isEnabled())
        return false;
    emit reloadRequested();
    return true;
}

bool CatalogView::canGoBack() const
{
    return prevButton_->isEnabled();
}

bool CatalogView::canGoForward() const
{
    return nextButton_->isEnabled();
}

void CatalogView::goBackNow()
{
    // click() emits clicked like a mouse click would, so the keyboard reaches previousClicked
    // through the same connection.
    if (canGoBack())
        prevButton_->click();
}

void CatalogView::goForwardNow()
{
    // Same as goBackNow for the Next button; nothing happens while Next is disabled.
    if (canGoForward())
        nextButton_->click();
}

void CatalogView::focusFilter()
{
    // Reached from Ctrl+Shift+F and from the list's filterRequested signal.
    filter_->focusWords();
}

void CatalogView::setRefreshEnabled(bool enabled)
{
    refreshButton_->setEnabled(enabled);
}

// The tooltip is set together with the enabled state, so a disabled button still shows the
// controls' text.
void CatalogView::setPrevious(bool enabled, const QString &toolTip)
{
    prevButton_->setEnabled(enabled);
    prevButton_->setToolTip(toolTip);
}

void CatalogView::setNext(bool enabled, const QString &toolTip)
{
    nextButton_->setEnabled(enabled);
    nextButton_->setToolTip(toolTip);
}

void CatalogView::setCommentEnabled(bool enabled)
{
    commentButton_->setEnabled(enabled);
}

void CatalogView::setRateEnabled(bool enabled)
{
    rateButton_->setEnabled(enabled);
}

void CatalogView::showDescription(const QString &text)
{
    // Only a new text resets the box's scroll position.
    if (description_->toPlainText() != text)
        description_->setPlainText(text);
}

void CatalogView::showPosition(const QString &text)
{
    // An empty text clears the label, which is how the presenter shows an empty list.
    position_->setText(text);
}

} // namespace tarnwell::ui
