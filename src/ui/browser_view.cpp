/*
 * Builds the Web Browser tab's widgets: back, forward and refresh buttons, a hint label, the
 * address box and Go in one row, above a host widget that receives the web page through setPage.
 * The view only reports what the user does as signals and shows what it is told through
 * showAddress and setHistory. Return in the box and the Go button both send the box's current text
 * unchanged. The Now methods click a button only while it is enabled, so a shortcut follows the
 * same state as the mouse.
 */
#include "ui/browser_view.h"

#include "common/icons/icons.h"
#include "common/twips.h"
#include "ui/controls.h"
#include "ui/web_tab_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace tarnwell::ui {

BrowserView::BrowserView(QWidget *parent)
    : QWidget(parent), backButton_(squareButton("back", "Back", "Back")),
      forwardButton_(squareButton("forward", "Forward", "Forward")),
      refreshButton_(squareButton("pulrefresh", "Refresh document", "Refresh document")),
      addressBox_(named(new QLineEdit, "urlbox")), goButton_(squareButton("pulsgo", "Go...", "Go")),
      host_(makeWebHost(QStringLiteral("webroserHost"), QStringLiteral("Web page")))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 6, 3, 3);

    // Until the page has a history to move through.
    backButton_->setEnabled(false);
    forwardButton_->setEnabled(false);
    // The arrows come from the icon theme, whose first lookup reads the theme's folders: that
    // waits until the tab is first shown rather than holding back the first window.
    onFirstShow(this, [this] {
        backButton_->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
        forwardButton_->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    });
    // The refresh and Go icons are loaded from the program's own files, so unlike the arrows they
    // are set at once.
    refreshButton_->setIcon(QIcon(QString::fromLatin1(icons::kRefresh)));
    refreshButton_->setIconSize(QSize(20, 20));

    auto *hint = named(new QLabel(QStringLiteral("Insert URL or string to search   -->")), "Label11");
    hint->setWordWrap(true);
    hint->setFixedWidth(px(1452) + 28); // two lines in today's fonts

    addressBox_->setToolTip(QStringLiteral("Insert URL or string to search"));
    addressBox_->setAccessibleName(QStringLiteral("Address"));
    addressBox_->setMinimumWidth(px(5172) / 2); // grows with the window; half leaves room at the least size
    // Ties the hint to the address box as its label.
    hint->setBuddy(addressBox_);

    goButton_->setIcon(QIcon(QString::fromLatin1(icons::kGo)));
    goButton_->setIconSize(QSize(16, 16));

    auto *row = new QHBoxLayout;
    row->addWidget(backButton_);
    row->addWidget(forwardButton_);
    row->addWidget(refreshButton_);
    row->addSpacing(px(468) - 28);
    row->addWidget(hint);
    // Stretch 1 gives the address box all spare width in the row.
    row->addWidget(addressBox_, 1);
    row->addWidget(goButton_);
    layout->addLayout(row);
    // Stretch 1 gives the page host all spare height under the row.
    layout->addWidget(host_, 1);

    connect(addressBox_, &QLineEdit::returnPressed, this,
            [this] { emit addressEntered(addressBox_->text()); });
    // textEdited fires only when the user edits the text, not on setText, so showAddress never
    // marks the box as edited.
    connect(addressBox_, &QLineEdit::textEdited, this, &BrowserView::addressEdited);
    connect(goButton_, &QPushButton::clicked, this, [this] { emit goClicked(addressBox_->text()); });
    connect(refreshButton_, &QPushButton::clicked, this, &BrowserView::refreshClicked);
    connect(backButton_, &QPushButton::clicked, this, &BrowserView::backClicked);
    connect(forwardButton_, &QPushButton::clicked, this, &BrowserView::forwardClicked);
}

void BrowserView::setPage(QWidget *page)
{
    placeWebPage(host_, page);
}

void BrowserView::refreshNow()
{
    // The click goes through the button itself, so a shortcut and the mouse take one path and emit
    // the same signal.
    if (refreshButton_->isEnabled())
        refreshButton_->click();
}

void BrowserView::backNow()
{
    if (backButton_->isEnabled())
        backButton_->click();
}

void BrowserView::forwardNow()
{
    if (forwardButton_->isEnabled())
        forwardButton_->click();
}

void BrowserView::focusAddress()
{
    addressBox_->setFocus(Qt::ShortcutFocusReason);
    // Selecting all means that typing replaces the whole address.
    addressBox_->selectAll();
}

void BrowserView::showAddress(const QString &text, bool caretAtEnd)
{
    addressBox_->setText(text);
    if (caretAtEnd)
        addressBox_->setCursorPosition(int(text.size()));
}

void BrowserView::setHistory(bool canGoBack, bool canGoForward)
{
    // Driven by the page's historyChanged through the presenter; both buttons start disabled.
    backButton_->setEnabled(canGoBack);
    forwardButton_->setEnabled(canGoForward);
}

void BrowserView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Emitted after the base handling on every show, including a return to this tab, and the
    // presenter answers it by asking for the page.
    emit shown();
}

} // namespace tarnwell::ui
