#include "ui/main_window.h"

#include "common/icons/icons.h"
#include "common/settings/settings_store.h"
#include "common/twips.h"
#include "core/connection_state.h"
#include "protocol/formatting.h"
#include "tarnwell_config.h"
#include "ui/about_box.h"
#include "ui/banner_strip.h"
#include "ui/browser_view.h"
#include "ui/controls.h"
#include "ui/web_tab_view.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDataStream>
#include <QDir>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <functional>

namespace tarnwell::ui {

namespace {

QString s(const char *latin1)
{
    return QString::fromLatin1(latin1);
}

QTreeView *torrentList(const char *name, const char *accessibleName, int filenameTwips)
{
    auto *view = named(new QTreeView, name);
    view->setAccessibleName(s(accessibleName));
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setIconSize(QSize(18, 18));
    view->setMinimumSize(120, 60);

    // Placeholder model with the columns only; the catalogue work sets its own model.
    auto *model = new QStandardItemModel(0, 5, view);
    const char *headers[] = {"Filename", "Size", "Rating", "Hits", "View"};
    for (int c = 0; c < 5; ++c) {
        model->setHeaderData(c, Qt::Horizontal, s(headers[c]));
        model->setHeaderData(c, Qt::Horizontal, QVariant::fromValue(c < 2 ? Qt::AlignLeft : Qt::AlignHCenter),
                             Qt::TextAlignmentRole);
    }
    view->setModel(model);
    view->header()->setStretchLastSection(false);
    view->header()->resizeSection(0, px(filenameTwips));
    for (int c = 1; c < 5; ++c)
        view->header()->resizeSection(c, px(1340));
    // The name takes whatever width the other columns leave.
    view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    view->header()->setMinimumSectionSize(40);
    // A page that fills the list and the empty list between two pages have the same width, so
    // the columns stay put and the window is not laid out again at every page.
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return view;
}

// Holds a label whose text changes often, without a layout: a new text is painted and never
// lays the page (and with it the whole window) out again, one turn of the event loop per level.
// Takes the room of the longest text it expects when there is room, and gives it up when not.
class LabelSlot : public QWidget {
  public:
    LabelSlot(QLabel *label, QSize room) : label_(label), room_(room)
    {
        label_->setParent(this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return room_; }
    QSize minimumSizeHint() const override { return {0, room_.height()}; }

  protected:
    void resizeEvent(QResizeEvent *) override { label_->setGeometry(rect()); }

  private:
    QLabel *label_;
    QSize room_;
};

} // namespace

Form1::Form1(const core::ConnectionState &connection, Installation installation, QWidget *parent)
    : QMainWindow(parent), connection_(connection), installation_(std::move(installation))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Form1"));
    setWindowIcon(QIcon(s(icons::kWindowIcon)));
    // 7980 by 5952 twips.
    setMinimumSize(532, 397);
    resize(px(9132), px(7488));

    buildMenus();

    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildToolbar(central);

    ui.handOffBar = named(new QFrame, "handOffBar");
    ui.handOffBar->setFrameShape(QFrame::StyledPanel);
    ui.handOffBar->setAutoFillBackground(true);
    {
        QPalette palette = ui.handOffBar->palette();
        palette.setColor(QPalette::Window, QColor(0xfd, 0xf1, 0xc9));
        palette.setColor(QPalette::WindowText, QColor(0x3a, 0x2c, 0x00));
        ui.handOffBar->setPalette(palette);
    }
    ui.handOffText = named(new QLabel, "handOffText");
    ui.handOffText->setWordWrap(true);
    ui.handOffText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ui.openFolderButton = named(new QPushButton(QStringLiteral("Open folder")), "openFolder");
    ui.saveAsButton = named(new QPushButton(QStringLiteral("Save as\u2026")), "saveAs");
    ui.getClientButton = named(new QPushButton(QStringLiteral("Get a BitTorrent client")), "getClient");
    ui.getClientButton->setToolTip(QString::fromLatin1(config::ClientDownloadAddress));
    ui.handOffCloseButton = named(new QToolButton, "handOffClose");
    ui.handOffCloseButton->setText(QStringLiteral("\u2715"));
    ui.handOffCloseButton->setAutoRaise(true);
    ui.handOffCloseButton->setToolTip(QStringLiteral("Close"));
    ui.handOffCloseButton->setAccessibleName(QStringLiteral("Close"));
    auto *barLayout = new QHBoxLayout(ui.handOffBar);
    barLayout->setContentsMargins(8, 4, 4, 4);
    barLayout->addWidget(ui.handOffText, 1);
    barLayout->addWidget(ui.openFolderButton);
    barLayout->addWidget(ui.saveAsButton);
    barLayout->addWidget(ui.getClientButton);
    barLayout->addWidget(ui.handOffCloseButton);
    ui.handOffBar->hide();
    connect(ui.handOffCloseButton, &QToolButton::clicked, ui.handOffBar, &QWidget::hide);
    layout->addWidget(ui.handOffBar);

    ui.tabs = named(new QTabWidget, "tabs");
    ui.tabs->setDocumentMode(false);
    ui.tabs->addTab(buildTorrentsTab(), QStringLiteral("Torrents"));
    ui.uploadView = new WebTabView(QStringLiteral("webuploadHost"), QStringLiteral("Upload page"));
    ui.tabs->addTab(ui.uploadView, QStringLiteral("Upload"));
    ui.tabs->addTab(buildSearchTab(), QStringLiteral("Search"));
    ui.newsView = new WebTabView(QStringLiteral("corvaHost"), QStringLiteral("News page"));
    ui.tabs->addTab(ui.newsView, QStringLiteral("# New Corva #"));
    ui.browserView = new BrowserView;
    ui.tabs->addTab(ui.browserView, QStringLiteral("Web Browser"));
    connect(ui.tabs, &QTabWidget::currentChanged, this,
            [this](int index) { emit tabSelected(static_cast<Tab>(index)); });
    layout->addWidget(ui.tabs, 1);
    setCentralWidget(central);

    buildStatusBar();
    buildShortcuts();
    enterStartState();
    connect(&windows_, &SecondaryWindows::created, this, &Form1::fitSecondaryWindow);
}

Form1::~Form1() = default;

void Form1::buildMenus()
{
    ui.aboutAction = named(new QAction(QStringLiteral("&About"), this), "about");
    menuBar()->addAction(ui.aboutAction);
    connect(ui.aboutAction, &QAction::triggered, this, &Form1::showAbout);

    ui.toolsMenu = named(menuBar()->addMenu(QStringLiteral("&Tools")), "toolss");
    ui.createTorrentAction = named(ui.toolsMenu->addAction(QStringLiteral("&Create Torrent")), "creto");
    connect(ui.createTorrentAction, &QAction::triggered, this, &Form1::createTorrentRequested);

    ui.helpMenu = named(menuBar()->addMenu(QStringLiteral("&Help")), "helps");
    ui.homePageAction = named(ui.helpMenu->addAction(QStringLiteral("&Homepage Tarnwell")), "homepag");
    connect(ui.homePageAction, &QAction::triggered, this, &Form1::openHomePage);
}

void Form1::buildToolbar(QWidget *central)
{
    auto *row = new QWidget;
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);

    ui.toolbar = named(new QToolBar(QStringLiteral("toolbar")), "toolbar");
    ui.toolbar->setMovable(false);
    ui.toolbar->setFloatable(false);
    ui.toolbar->setIconSize(QSize(24, 24));
    ui.toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Each button is named by its key.
    ui.connectAction = ui.toolbar->addAction(icons::connetti(), QStringLiteral("Connect"));
    ui.connectAction->setObjectName(toolbarKey(ToolbarButton::Connect));
    ui.connectAction->setToolTip(QStringLiteral("Connect to Network"));
    ui.connectAction->setData(toolbarKey(ToolbarButton::Connect));
    ui.stopAction = ui.toolbar->addAction(icons::stop(), QStringLiteral("Stop"));
    ui.stopAction->setObjectName(toolbarKey(ToolbarButton::Stop));
    ui.stopAction->setToolTip(QStringLiteral("Stop tracker..."));
    ui.stopAction->setData(toolbarKey(ToolbarButton::Stop));
    // The toolbar reports a button by its key; any other key does nothing.
    connect(ui.toolbar, &QToolBar::actionTriggered, this, [this](QAction *action) {
        if (const std::optional<ToolbarButton> button = toolbarButton(action->data().toString()))
            emit toolbarClicked(*button);
    });
    // Reachable with Tab like every other command.
    for (QAction *action : {ui.connectAction, ui.stopAction})
        if (QWidget *w = ui.toolbar->widgetForAction(action))
            w->setFocusPolicy(Qt::TabFocus);
    // The banner starts where the original put it, 4680 twips from the left.
    ui.toolbar->setFixedWidth(px(4680));
    rowLayout->addWidget(ui.toolbar, 0, Qt::AlignTop);

    ui.banner = new BannerStrip;
    rowLayout->addWidget(ui.banner, 0, Qt::AlignTop);
    rowLayout->addStretch(1);
    // Fixed height, so showing the banner does not move the tabs.
    row->setFixedHeight(px(744) + 4);
    central->layout()->addWidget(row);
}

void Form1::buildStatusBar()
{
    ui.statusBar = named(statusBar(), "status");
    ui.statusBar->setSizeGripEnabled(true);
    const struct {
        QLabel **label;
        const char *name;
        const char *text;
        int twips;
    } panels[] = {
        {&ui.trackerPanel, "panel1", "Tracker BitTorrent: Stopped...", 2172},
        {&ui.usersPanel, "panel2", "Total Users: 0", 1440},
        {&ui.torrentsPanel, "panel3", "Total Torrents: 0", 1440},
        {&ui.browserPanel, "panel4", "Web Browser: Not Active", 1848},
    };
    for (const auto &p : panels) {
        *p.label = named(new QLabel(s(p.text)), p.name);
        (*p.label)->setMinimumWidth(px(p.twips));
        (*p.label)->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        (*p.label)->setContentsMargins(3, 0, 3, 0);
        ui.statusBar->addWidget(*p.label);
    }
    ui.activityLabel = named(new QLabel, "activity");
    ui.activityLabel->setContentsMargins(6, 0, 6, 0);
    // What is left beside the four panels: they keep their texts whole in a narrow window.
    ui.activityLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ui.statusBar->addPermanentWidget(ui.activityLabel, 1);
}

void Form1::buildShortcuts()
{
    const auto shortcut = [this](const char *name, const QString &text, const QKeySequence &keys) {
        auto *action = named(new QAction(text, this), name);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
        return action;
    };
    // F5 reloads what the current tab shows.
    ui.refreshShortcut = shortcut("refreshKey", QStringLiteral("Refresh"), QKeySequence(Qt::Key_F5));
    connect(ui.refreshShortcut, &QAction::triggered, this, [this] {
        if (ui.tabs->currentIndex() == int(Tab::WebBrowser))
            ui.browserView->refreshNow();
        else if (ui.refreshButton->isEnabled())
            ui.refreshButton->click();
    });
    ui.prevShortcut =
        shortcut("prevKey", QStringLiteral("Previous page"), QKeySequence(Qt::ALT | Qt::Key_Left));
    ui.nextShortcut = shortcut("nextKey", QStringLiteral("Next page"), QKeySequence(Qt::ALT | Qt::Key_Right));
    for (auto [action, button] :
         {std::pair{ui.prevShortcut, ui.prevPageButton}, {ui.nextShortcut, ui.nextPageButton}})
        connect(action, &QAction::triggered, this, [this, button = button] {
            if (!button->isEnabled())
                return;
            ui.tabs->setCurrentIndex(int(Tab::Torrents));
            button->click();
        });
    ui.findShortcut = shortcut("findKey", QStringLiteral("Search"), QKeySequence::Find);
    connect(ui.findShortcut, &QAction::triggered, this, [this] {
        ui.tabs->setCurrentIndex(int(Tab::Search));
        ui.queryBox->setFocus(Qt::ShortcutFocusReason);
        ui.queryBox->selectAll();
    });
    ui.addressShortcut =
        shortcut("addressKey", QStringLiteral("Address"), QKeySequence(Qt::CTRL | Qt::Key_L));
    connect(ui.addressShortcut, &QAction::triggered, this, [this] {
        ui.tabs->setCurrentIndex(int(Tab::WebBrowser));
        ui.browserView->focusAddress();
    });
}

void Form1::fitSecondaryWindow(SecondaryWindow which, QWidget *window)
{
    // Escape closes the windows that only show something; `downtor` and `updat` stand for
    // work in progress and keep their own close box.
    const bool showsAPage = which == SecondaryWindow::Rating || which == SecondaryWindow::Comments;
    if (showsAPage || which == SecondaryWindow::About || which == SecondaryWindow::Message) {
        auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
        escape->setContext(Qt::WindowShortcut);
        connect(escape, &QShortcut::activated, window, &QWidget::close);
    }
    if (!showsAPage)
        return;
    // Over the main window, large enough for the page's form.
    const QSize least(qMin(width() - 40, 720), qMin(height() - 40, 600));
    window->resize(window->size().expandedTo(least));
    QRect frame(QPoint(), window->size());
    frame.moveCenter(geometry().center());
    window->move(frame.topLeft());
}

void Form1::showHandOffBar(const QString &storedPath, const QString &reason)
{
    handOffPath_ = storedPath;
    ui.handOffText->setText(reason + QLatin1Char(' ') + QStringLiteral("The file is stored in ") +
                            QDir::toNativeSeparators(storedPath));
    ui.handOffBar->show();
}

void Form1::showActivity(const QString &text)
{
    ui.activityLabel->setText(text);
}

QByteArray Form1::saveLayout() const
{
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream << quint32(1) << saveGeometry() << ui.torrentList->header()->saveState()
           << ui.searchList->header()->saveState();
    return out;
}

void Form1::restoreLayout(const QByteArray &state)
{
    QDataStream stream(state);
    quint32 version = 0;
    QByteArray geometry, torrentColumns, searchColumns;
    stream >> version >> geometry >> torrentColumns >> searchColumns;
    if (stream.status() != QDataStream::Ok || version != 1)
        return;
    restoreGeometry(geometry);
    ui.torrentList->header()->restoreState(torrentColumns);
    ui.searchList->header()->restoreState(searchColumns);
}

QWidget *Form1::buildTorrentsTab()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(8, 6, 8, 6);

    ui.refreshButton = commandButton("Command2", "Refresh Torrents", "Reload Page", 1332);
    ui.prevPageButton = commandButton("Command4", "<-- Prev ", "Prev Page", 1092);
    ui.nextPageButton = commandButton("Command5", "Next -->", "Next Page", 1092);
    ui.commentButton =
        commandButton("commen", "View/Add Comment", "View Add comment to the torrent selected", 1812);
    ui.rateButton = commandButton("rate", "Rate Torrent", "Rate torrent selected", 1215);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(ui.refreshButton);
    buttons->addSpacing(px(348));
    buttons->addWidget(ui.prevPageButton);
    buttons->addWidget(ui.nextPageButton);
    ui.pagePosition = named(new QLabel, "pagePosition");
    ui.pagePosition->setAccessibleName(QStringLiteral("Position in the catalogue"));
    buttons->addWidget(new LabelSlot(ui.pagePosition, QSize(ui.pagePosition->fontMetrics().horizontalAdvance(
                                                                QStringLiteral("00000\u201300000 of 000000")),
                                                            ui.pagePosition->sizeHint().height())));
    buttons->addSpacing(px(228));
    buttons->addWidget(ui.commentButton);
    buttons->addWidget(ui.rateButton);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    ui.torrentList = torrentList("torrent", "Torrents", 4940);
    layout->addWidget(ui.torrentList, 3);

    ui.descriptionFrame = named(new QGroupBox(QStringLiteral("Description Torrent")), "Frame2");
    ui.descriptionBox = descriptionBox("descrizione", "Description Torrent");
    // Its design height at the least; a taller window gives it a share of the height.
    ui.descriptionBox->setMinimumHeight(px(612));
    (new QVBoxLayout(ui.descriptionFrame))->addWidget(ui.descriptionBox);

    ui.tipsFrame = named(new QGroupBox(QStringLiteral("Tips")), "Frame7");
    ui.descriptionTip =
        named(new QLabel(QStringLiteral("One click in the list to view description.")), "Label5");
    ui.openTip = named(new QLabel(QStringLiteral("Double click to run torrent.")), "Label7");
    auto *tips = new QVBoxLayout(ui.tipsFrame);
    tips->addWidget(ui.descriptionTip);
    tips->addWidget(ui.openTip);
    tips->addStretch(1);

    auto *frames = new QHBoxLayout;
    frames->addWidget(ui.descriptionFrame, 4212);
    frames->addSpacing(px(228));
    frames->addWidget(ui.tipsFrame, 3252);
    layout->addLayout(frames, 1);
    return page;
}

QWidget *Form1::buildSearchTab()
{
    auto *page = new QWidget;
    auto *layout = new QHBoxLayout(page);
    layout->setContentsMargins(8, 6, 8, 6);

    auto *column = new QWidget;
    column->setMinimumWidth(px(2052) + 2);
    auto *left = new QVBoxLayout(column);
    left->setContentsMargins(0, 0, 0, 0);

    ui.queryLabel = named(new QLabel(QStringLiteral("Search Query")), "Label1");
    ui.queryBox = named(new QLineEdit, "query");
    ui.queryBox->setAccessibleName(QStringLiteral("Search Query"));
    ui.queryLabel->setBuddy(ui.queryBox);
    ui.categoryLabel = named(new QLabel(QStringLiteral("Select Category")), "Label2");
    ui.categoryBox = named(new QComboBox, "cat");
    ui.categoryBox->setAccessibleName(QStringLiteral("Select Category"));
    ui.categoryBox->setIconSize(QSize(18, 18));
    ui.categoryLabel->setBuddy(ui.categoryBox);
    ui.searchButton = commandButton("Command1", "Search...", nullptr, 972);

    ui.resultFrame = named(new QGroupBox(QStringLiteral("Result")), "Frame1");
    ui.resultCaption = named(new QLabel(QStringLiteral("Total Torrents:")), "Label3");
    ui.resultCount = named(new QLabel(QStringLiteral("0")), "Label4");
    auto *result = new QHBoxLayout(ui.resultFrame);
    result->addWidget(ui.resultCaption);
    result->addWidget(ui.resultCount, 1);

    ui.searchDescriptionFrame = named(new QGroupBox(QStringLiteral("Description Torrent")), "Frame6");
    ui.searchDescriptionBox = descriptionBox("descr", "Search result description");
    ui.searchDescriptionBox->setPlainText(QStringLiteral("Text1"));
    ui.searchDescriptionBox->setMinimumHeight(px(2052));
    (new QVBoxLayout(ui.searchDescriptionFrame))->addWidget(ui.searchDescriptionBox);

    left->addWidget(ui.queryLabel);
    left->addWidget(ui.queryBox);
    left->addSpacing(px(192));
    left->addWidget(ui.categoryLabel);
    left->addWidget(ui.categoryBox);
    left->addSpacing(px(180));
    left->addWidget(ui.searchButton, 0, Qt::AlignLeft);
    left->addSpacing(px(228));
    left->addWidget(ui.resultFrame);
    left->addWidget(ui.searchDescriptionFrame, 1);
    // In a small window the column scrolls instead of squeezing its frames.
    auto *scroller = new QScrollArea;
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setWidgetResizable(true);
    scroller->setWidget(column);
    // The column takes a third of the width, never less than its design width.
    scroller->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    scroller->setMinimumWidth(column->minimumWidth() + scroller->verticalScrollBar()->sizeHint().width() + 2);
    layout->addWidget(scroller, 1);

    ui.searchList = torrentList("search", "Search results", 3440);
    ui.noResultsNote = named(new QLabel(QStringLiteral("No torrents match this search.")), "noResults");
    ui.noResultsNote->setAlignment(Qt::AlignCenter);
    ui.noResultsNote->setContentsMargins(6, 6, 6, 6);
    ui.noResultsNote->hide();
    auto *results = new QVBoxLayout;
    results->setSpacing(0);
    results->addWidget(ui.noResultsNote);
    results->addWidget(ui.searchList, 1);
    layout->addLayout(results, 2);
    return page;
}

// The load of the window: the Disconnected state, the start-up values and the caption.
void Form1::enterStartState()
{
    for (QPushButton *b : {ui.prevPageButton, ui.nextPageButton, ui.refreshButton, ui.searchButton,
                           ui.commentButton, ui.rateButton})
        b->setEnabled(false);
    ui.searchDescriptionBox->clear();
    ui.stopAction->setEnabled(false);

    setWindowTitle(QStringLiteral("Tarnwell ver ") + settings::appVersion());

    for (const std::string_view name : protocol::kSearchCategoryItems) {
        const QString text = QString::fromLatin1(name.data(), qsizetype(name.size()));
        if (const int number = protocol::categoryCode(name))
            ui.categoryBox->addItem(icons::category(number), text);
        else
            ui.categoryBox->addItem(text);
    }
    ui.categoryBox->setCurrentIndex(-1);
    ui.tabs->setCurrentIndex(int(Tab::Torrents));
}

QWidget *Form1::secondaryWindow(SecondaryWindow which) const
{
    return windows_.window(which);
}

QUrl Form1::helpPage(const QString &fileName) const
{
    return installation_.helpPageUrl(fileName);
}

AboutBox *Form1::aboutBox() const
{
    return windows_.window<AboutBox>(SecondaryWindow::About);
}

void Form1::showAbout()
{
    AboutBox *box = windows_.open<AboutBox>(SecondaryWindow::About, [] { return new AboutBox; });
    box->show();
    box->raise();
    box->activateWindow();
}

void Form1::openHomePage()
{
    if (connection_.isConnected()) {
        ui.tabs->setCurrentIndex(int(Tab::WebBrowser));
        emit homePageRequested();
    } else {
        emit message(QStringLiteral("Click button Connect to view homepage..."), core::MessageKind::Notice);
    }
}

void Form1::whenRowsPainted(std::function<void()> then)
{
    QWidget *rows = ui.torrentList->viewport();
    if (!rows->isVisible()) {
        QTimer::singleShot(0, this, std::move(then));
        return;
    }
    if (afterRowsPainted_.empty())
        rows->installEventFilter(this);
    afterRowsPainted_.push_back(std::move(then));
}

bool Form1::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint && watched == ui.torrentList->viewport()) {
        watched->removeEventFilter(this);
        // One turn later, once the painted rows have reached the screen.
        for (auto &then : std::exchange(afterRowsPainted_, {}))
            QTimer::singleShot(0, this, std::move(then));
    }
    return QMainWindow::eventFilter(watched, event);
}

void Form1::closeEvent(QCloseEvent *event)
{
    if (connection_.isConnected()) {
        event->ignore();
        emit message(QStringLiteral("Before closing the program click the push-button stop..."),
                     core::MessageKind::Notice);
        return;
    }
    windows_.closeAll();
    emit closing();
    event->accept();
}

} // namespace tarnwell::ui
