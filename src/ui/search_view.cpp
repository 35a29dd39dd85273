/*
 * Lays out the Search tab. A left column holding the query, the category, the Search button, the
 * count with its caption and the description scrolls as one, beside the filter bar and the results
 * list, which get twice its stretch. The view shows only what its slots are told, and it reports a
 * search through searchRequested; the button and Enter in the query box make the same request. The
 * filter bar and the list are wired to each other here, so the bar's filter narrows the list and
 * the list's shown count returns to the bar.
 */
#include "ui/search_view.h"

#include "common/icons/icons.h"
#include "common/twips.h"
#include "protocol/formatting.h"
#include "ui/controls.h"
#include "ui/list_filter_bar.h"
#include "ui/torrent_list_view.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tarnwell::ui {

// count_ reads "0" until the first showCount().
SearchView::SearchView(QWidget *parent)
    : QWidget(parent), queryBox_(named(new QLineEdit, "query")), categoryBox_(named(new QComboBox, "cat")),
      searchButton_(commandButton("Command1", "Search...", nullptr, 972)),
      count_(named(new QLabel(QStringLiteral("0")), "Label4")),
      resultsCaption_(named(new QLabel, "resultsCaption")),
      nothingFound_(named(new QLabel(QStringLiteral("No torrents match this search.")), "noResults")),
      description_(descriptionBox("descr", "Search result description")),
      filter_(new ListFilterBar("search", QStringLiteral("Search results"), false)),
      list_(new TorrentListView("search", "Search results", 3440))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);

    auto *column = new QWidget;
    column->setMinimumWidth(px(2052) + 2);
    auto *left = new QVBoxLayout(column);
    left->setContentsMargins(0, 0, 0, 0);

    auto *queryLabel = named(new QLabel(QStringLiteral("Search Query")), "Label1");
    queryBox_->setAccessibleName(QStringLiteral("Search Query"));
    queryLabel->setBuddy(queryBox_);
    auto *categoryLabel = named(new QLabel(QStringLiteral("Select Category")), "Label2");
    categoryBox_->setAccessibleName(QStringLiteral("Select Category"));
    // Category icons are drawn at 18 by 18 pixels, whatever the style's default is.
    categoryBox_->setIconSize(QSize(18, 18));
    categoryLabel->setBuddy(categoryBox_);
    // Items follow the order of kSearchCategoryItems. Names with a nonzero categoryCode get that
    // category's icon; the others are text only.
    for (const std::string_view name : protocol::kSearchCategoryItems) {
        // A string_view need not end in a null, so its size is passed along with its data.
        const QString text = QString::fromLatin1(name.data(), qsizetype(name.size()));
        if (const int number = protocol::categoryCode(name))
            categoryBox_->addItem(icons::category(number), text);
        else
            categoryBox_->addItem(text);
    }
    // No category is selected at start. currentText() is therefore empty until the user picks one,
    // and a search made before that carries an empty category.
    categoryBox_->setCurrentIndex(-1);

    auto *resultFrame = named(new QGroupBox(QStringLiteral("Result")), "Frame1");
    auto *resultLines = new QVBoxLayout(resultFrame);
    auto *result = new QHBoxLayout;
    result->addWidget(named(new QLabel(QStringLiteral("Total Torrents:")), "Label3"));
    result->addWidget(count_, 1);
    resultLines->addLayout(result);
    // The query box is emptied after a search; this keeps what was asked. A long query is cut
    // at the frame's edge rather than widening the column (the tool tip holds it whole).
    resultsCaption_->setWordWrap(true);
    // The Ignored horizontal policy keeps the caption's text width out of the column's size hint,
    // which is how a long query gets cut.
    resultsCaption_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    resultsCaption_->hide();
    resultLines->addWidget(resultsCaption_);

    auto *descriptionFrame = named(new QGroupBox(QStringLiteral("Description Torrent")), "Frame6");
    description_->setMinimumHeight(px(2052));
    (new QVBoxLayout(descriptionFrame))->addWidget(description_);

    left->addWidget(queryLabel);
    left->addWidget(queryBox_);
    left->addSpacing(px(192));
    left->addWidget(categoryLabel);
    left->addWidget(categoryBox_);
    left->addSpacing(px(180));
    // AlignLeft keeps the button at its own width instead of stretching it across the column.
    left->addWidget(searchButton_, 0, Qt::AlignLeft);
    left->addSpacing(px(228));
    left->addWidget(resultFrame);
    // Stretch 1 gives the description frame whatever height the rows above leave.
    left->addWidget(descriptionFrame, 1);
    // In a small window the column scrolls instead of squeezing its frames.
    auto *scroller = new QScrollArea;
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setWidgetResizable(true);
    scroller->setWidget(column);
    // The column takes a third of the width, never less than its design width.
    scroller->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    // The minimum width adds the vertical scroll bar's width to the column's. The column keeps its
    // width when the bar appears, and with the horizontal bar off it is never squeezed below that
    // width.
    scroller->setMinimumWidth(column->minimumWidth() + scroller->verticalScrollBar()->sizeHint().width() + 2);
    layout->addWidget(scroller, 1);

    nothingFound_->setAlignment(Qt::AlignCenter);
    nothingFound_->setContentsMargins(6, 6, 6, 6);
    nothingFound_->hide();
    auto *results = new QVBoxLayout;
    // Zero spacing stacks the filter bar, the note and the list flush against each other.
    results->setSpacing(0);
    results->addWidget(filter_);
    results->addWidget(nothingFound_);
    results->addWidget(list_, 1);
    // The filter bar narrows the list, and the list reports its shown rows back to the bar for
    // display.
    connect(filter_, &ListFilterBar::filterChanged, list_, &TorrentListView::setFilter);
    connect(list_, &TorrentListView::shownChanged, filter_, &ListFilterBar::showShown);
    connect(list_, &TorrentListView::filterRequested, this, &SearchView::focusFilter);
    // With the scroller at stretch 1 and the results at 2, the results take about two thirds of
    // any width beyond the minimums.
    layout->addLayout(results, 2);

    // The start state: no search without a connection.
    searchButton_->setEnabled(false);

    const auto requestSearch = [this] {
        // The query is sent as typed, untrimmed; any checks happen in whoever receives the signal.
        emit searchRequested(queryBox_->text(), categoryBox_->currentText());
    };
    connect(searchButton_, &QPushButton::clicked, this, requestSearch);
    // Enter in the query box is the button, with its checks; not while the button is off.
    connect(queryBox_, &QLineEdit::returnPressed, this, [this, requestSearch] {
        // returnPressed fires even while the button is disabled; this test keeps Enter from
        // searching then.
        if (searchButton_->isEnabled())
            requestSearch();
    });
}

void SearchView::focusQuery()
{
    // Focus is given as if by a shortcut, and selecting everything lets new typing replace the old
    // query.
    queryBox_->setFocus(Qt::ShortcutFocusReason);
    queryBox_->selectAll();
}

void SearchView::focusFilter()
{
    filter_->focusWords();
}

void SearchView::setSearchEnabled(bool enabled)
{
    searchButton_->setEnabled(enabled);
}

void SearchView::showQuery(const QString &text)
{
    queryBox_->setText(text);
}

void SearchView::showCount(const QString &count)
{
    count_->setText(count);
}

void SearchView::showDescription(const QString &text)
{
    // setPlainText resets the cursor and the scroll position, so the text is only replaced when it
    // differs.
    if (description_->toPlainText() != text)
        description_->setPlainText(text);
}

void SearchView::showNothingFound(bool shown)
{
    nothingFound_->setVisible(shown);
}

void SearchView::showResultsCaption(const QString &text)
{
    resultsCaption_->setText(text);
    resultsCaption_->setToolTip(text);
    // An empty caption hides the label, so no blank line is left under the count.
    resultsCaption_->setVisible(!text.isEmpty());
}

} // namespace tarnwell::ui
