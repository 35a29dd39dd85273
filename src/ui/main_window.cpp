/*
 * Builds the application's main window and sends the user's input out as signals. The constructor
 * puts together the menus, a toolbar row with the banner, the hand-off bar, five tabs in a fixed
 * order, the status bar and window-wide keyboard shortcuts. Presenters drive the parts through the
 * accessors and slots, and hear back through toolbarClicked, tabSelected, the menu signals and
 * closeRefused. The tab order is also the Tab enumeration, because showTab and currentTab convert
 * between a Tab and a tab index by casting. fitSecondaryWindow sees each window that windows_
 * reports as created. All secondary windows are closed before the window reports closing.
 */
#include "ui/main_window.h"

#include "common/icons/icons.h"
#include "common/settings/settings_store.h"
#include "common/twips.h"
#include "ui/about_box.h"
#include "ui/banner_strip.h"
#include "ui/browser_view.h"
#include "ui/catalog_view.h"
#include "ui/controls.h"
#include "ui/hand_off_bar.h"
#include "ui/search_view.h"
#include "ui/torrent_list_view.h"
#include "ui/web_tab_view.h"
#include "ui/window_owner.h"

#include <QAction>
#include <QCloseEvent>
#include <QDataStream>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QShortcut>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace tarnwell::ui {

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent), handOffBar_(new HandOffBar), tabs_(named(new QTabWidget, "tabs")),
      catalogView_(new CatalogView),
      uploadView_(new WebTabView(QStringLiteral("webuploadHost"), QStringLiteral("Upload page"))),
      searchView_(new SearchView),
      newsView_(new WebTabView(QStringLiteral("corvaHost"), QStringLiteral("News page"))),
      browserView_(new BrowserView)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowIcon(QIcon(QString::fromLatin1(icons::kWindowIcon)));
    setWindowTitle(QStringLiteral("Tarnwell ver ") + settings::appVersion());
    // Sizes are given in twips and turned into pixels by px. This is only the starting size;
    // fitMinimumSize sets the floor.
    resize(px(9132), px(7488));

    buildMenus();

    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildToolbarRow());
    layout->addWidget(handOffBar_);

    // Tabs must be added in the order of Tab's values, because showTab and currentTab use the
    // enumerator directly as the tab index.
    tabs_->addTab(catalogView_, QStringLiteral("Torrents"));
    tabs_->addTab(uploadView_, QStringLiteral("Upload"));
    tabs_->addTab(searchView_, QStringLiteral("Search"));
    tabs_->addTab(newsView_, QStringLiteral("# New Corva #"));
    tabs_->addTab(browserView_, QStringLiteral("Web Browser"));
    tabs_->setCurrentIndex(int(Tab::Torrents));
    // This is connected only after the tabs were added and the first one selected, so building the
    // window emits no tabSelected. From then on, each change of index is forwarded as a Tab.
    connect(tabs_, &QTabWidget::currentChanged, this,
            [this](int index) { emit tabSelected(static_cast<Tab>(index)); });
    // Stretch 1 gives the tabs all the height that the toolbar row and the hand-off bar leave.
    layout->addWidget(tabs_, 1);
    setCentralWidget(central);

    buildStatusBar();
    buildShortcuts();
    // A first minimum, from the size hints known before polishing. showEvent and changeEvent
    // compute it again later.
    fitMinimumSize();
    // Every secondary window created through windows_ goes through fitSecondaryWindow, whichever
    // part of the program opened it.
    connect(&windows_, &SecondaryWindows::created, this, &MainWindow::fitSecondaryWindow);
    new WindowOwnerKeeper(this);
}

MainWindow::~MainWindow() = default;

void MainWindow::buildMenus()
{
    auto *about = named(new QAction(QStringLiteral("&About"), this), "about");
    menuBar()->addAction(about);
    connect(about, &QAction::triggered, this, &MainWindow::showAbout);

    QMenu *tools = named(menuBar()->addMenu(QStringLiteral("&Tools")), "toolss");
    QAction *createTorrent = named(tools->addAction(QStringLiteral("&Create Torrent")), "creto");
    connect(createTorrent, &QAction::triggered, this, &MainWindow::createTorrentRequested);
    QAction *preferences = named(tools->addAction(QStringLiteral("&Preferences\u2026")), "preferences");
    connect(preferences, &QAction::triggered, this, &MainWindow::preferencesRequested);

    QMenu *help = named(menuBar()->addMenu(QStringLiteral("&Help")), "helps");
    QAction *homePage = named(help->addAction(QStringLiteral("&Homepage Tarnwell")), "homepag");
    connect(homePage, &QAction::triggered, this, &MainWindow::homePageRequested);
}

// Lays out the toolbar and the banner side by side in one row with no margins. Along the way it
// fills connectAction_, stopAction_ and banner_, which the slots below rely on.
QWidget *MainWindow::buildToolbarRow()
{
    auto *row = new QWidget;
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);

    auto *toolbar = named(new QToolBar(QStringLiteral("toolbar")), "toolbar");
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setIconSize(QSize(24, 24));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Each button is named by its key.
    connectAction_ = toolbar->addAction(icons::connetti(), QStringLiteral("Connect"));
    connectAction_->setObjectName(toolbarKey(ToolbarButton::Connect));
    connectAction_->setToolTip(QStringLiteral("Connect to Network"));
    // The key is also stored as the action's data, which the actionTriggered handler below reads
    // back to tell the buttons apart.
    connectAction_->setData(toolbarKey(ToolbarButton::Connect));
    stopAction_ = toolbar->addAction(icons::stop(), QStringLiteral("Stop"));
    stopAction_->setObjectName(toolbarKey(ToolbarButton::Stop));
    stopAction_->setToolTip(QStringLiteral("Stop tracker..."));
    stopAction_->setData(toolbarKey(ToolbarButton::Stop));
    // Stop starts disabled until a presenter calls setStopEnabled.
    stopAction_->setEnabled(false);
    // The toolbar reports a button by its key; any other key does nothing.
    connect(toolbar, &QToolBar::actionTriggered, this, [this](QAction *action) {
        if (const std::optional<ToolbarButton> button = toolbarButton(action->data().toString()))
            emit toolbarClicked(*button);
    });
    // Reachable with Tab like every other command.
    for (QAction *action : {connectAction_, stopAction_})
        if (QWidget *w = toolbar->widgetForAction(action))
            w->setFocusPolicy(Qt::TabFocus);
    // The banner starts where the original put it, 4680 twips from the left.
    toolbar->setFixedWidth(px(4680));
    rowLayout->addWidget(toolbar, 0, Qt::AlignTop);

    banner_ = new BannerStrip;
    rowLayout->addWidget(banner_, 0, Qt::AlignTop);
    // The stretch takes the rest of the row, so the toolbar and banner stay packed at the left.
    rowLayout->addStretch(1);
    // Fixed height, so showing the banner does not move the tabs.
    row->setFixedHeight(px(744) + 4);
    return row;
}

// Creates the four status panels and the activity label. Each panel's minimum width is the larger
// of its twips width and the width its longest possible text needs in the current font.
void MainWindow::buildStatusBar()
{
    QStatusBar *bar = named(statusBar(), "status");
    bar->setSizeGripEnabled(true);
    const struct {
        QLabel **label;
        const char *name;
        int twips;
    } panels[] = {
        {&trackerPanel_, "panel1", 2172},
        {&usersPanel_, "panel2", 1440},
        {&torrentsPanel_, "panel3", 1440},
        {&browserPanel_, "panel4", 1848},
    };
    // The longest text each panel shows, for its width.
    const QStringList longest[] = {
        {QStringLiteral("Tracker BitTorrent: Stopped..."), QStringLiteral("Tracker BitTorrent: Running...")},
        {QStringLiteral("Total Users: 000000")},
        {QStringLiteral("Total Torrents: 000000")},
        {QStringLiteral("Web Browser: Not Active"), QStringLiteral("Web Browser: Active")},
    };
    for (std::size_t i = 0; i < std::size(panels); ++i) {
        const auto &p = panels[i];
        *p.label = named(new QLabel, p.name);
        (*p.label)->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        (*p.label)->setContentsMargins(3, 0, 3, 0);
        // Example: if px(1440) gives 96 and "Total Users: 000000" needs 120 pixels, that panel's
        // minimum width becomes 120.
        int width = px(p.twips);
        for (const QString &text : longest[i]) {
            (*p.label)->setText(text);
            width = std::max(width, (*p.label)->sizeHint().width());
        }
        (*p.label)->setMinimumWidth(width);
        bar->addWidget(*p.label);
    }
    // This must come after the loop, because showPanels writes through the four label pointers the
    // loop has just filled.
    showPanels({QStringLiteral("Tracker BitTorrent: Stopped..."), QStringLiteral("Total Users: 0"),
                QStringLiteral("Total Torrents: 0"), QStringLiteral("Web Browser: Not Active")});
    activity_ = named(new QLabel, "activity");
    activity_->setContentsMargins(6, 0, 6, 0);
    // What is left beside the four panels: they keep their texts whole in a narrow window.
    activity_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // addPermanentWidget with stretch 1 puts the activity text at the bar's right end, in the
    // width the panels leave.
    bar->addPermanentWidget(activity_, 1);
}

void MainWindow::buildShortcuts()
{
    // Each shortcut is an action added to the window itself with WindowShortcut context, so its
    // keys work whichever child of this window has focus, even though no menu shows it.
    const auto shortcut = [this](const char *name, const QString &text, const QKeySequence &keys) {
        auto *action = named(new QAction(text, this), name);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
        return action;
    };
    // F5 reloads what the current tab shows: the web page, or the catalogue page listed now.
    connect(shortcut("refreshKey", QStringLiteral("Refresh"), QKeySequence(Qt::Key_F5)), &QAction::triggered,
            this, [this] {
                if (currentTab() == Tab::WebBrowser)
                    browserView_->refreshNow();
                else
                    catalogView_->reloadNow();
            });
    connect(shortcut("prevKey", QStringLiteral("Previous page"), QKeySequence(Qt::ALT | Qt::Key_Left)),
            &QAction::triggered, this, [this] {
                if (currentTab() == Tab::WebBrowser) {
                    browserView_->backNow();
                    return;
                }
                // On the other tabs, Alt+Left acts on the catalogue only when it has history.
                // Otherwise the key does nothing and the current tab stays in front.
                if (!catalogView_->canGoBack())
                    return;
                showTab(Tab::Torrents);
                catalogView_->goBackNow();
            });
    connect(shortcut("nextKey", QStringLiteral("Next page"), QKeySequence(Qt::ALT | Qt::Key_Right)),
            &QAction::triggered, this, [this] {
                if (currentTab() == Tab::WebBrowser) {
                    browserView_->forwardNow();
                    return;
                }
                // Same rule as Alt+Left, using forward history.
                if (!catalogView_->canGoForward())
                    return;
                showTab(Tab::Torrents);
                catalogView_->goForwardNow();
            });
    connect(shortcut("findKey", QStringLiteral("Search"), QKeySequence::Find), &QAction::triggered, this,
            [this] {
                // The Search tab is brought forward first, so the query field that gets focus next
                // is the one in front.
                showTab(Tab::Search);
                searchView_->focusQuery();
            });
    // The filter over the list in front: the search results' on the Search tab, the
    // catalogue's everywhere else.
    connect(shortcut("filterKey", QStringLiteral("Filter rows"), TorrentListView::filterKeys()),
            &QAction::triggered, this, [this] {
                if (currentTab() == Tab::Search) {
                    searchView_->focusFilter();
                    return;
                }
                showTab(Tab::Torrents);
                catalogView_->focusFilter();
            });
    connect(shortcut("addressKey", QStringLiteral("Address"), QKeySequence(Qt::CTRL | Qt::Key_L)),
            &QAction::triggered, this, [this] {
                showTab(Tab::WebBrowser);
                browserView_->focusAddress();
            });
}

void MainWindow::fitSecondaryWindow(SecondaryWindow which, QWidget *window)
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
    // expandedTo only grows the window. Example: with the main window at 1000 by 500, least is 720
    // by 460. A 400 by 300 window becomes 720 by 460, while a 900 by 700 window keeps its size.
    window->resize(window->size().expandedTo(least));
    QRect frame(QPoint(), window->size());
    // The frame is centred on the main window's geometry, and then only its top-left corner is
    // applied as the window's position.
    frame.moveCenter(geometry().center());
    window->move(frame.topLeft());
}

void MainWindow::setConnectEnabled(bool enabled)
{
    connectAction_->setEnabled(enabled);
}

void MainWindow::setStopEnabled(bool enabled)
{
    stopAction_->setEnabled(enabled);
}

void MainWindow::showPanels(const StatusPanels &panels)
{
    trackerPanel_->setText(panels.tracker);
    usersPanel_->setText(panels.users);
    torrentsPanel_->setText(panels.torrents);
    browserPanel_->setText(panels.browser);
}

void MainWindow::showActivity(const QString &text)
{
    activity_->setText(text);
}

QString MainWindow::activity() const
{
    return activity_->text();
}

void MainWindow::setClosable(bool closable)
{
    closable_ = closable;
}

void MainWindow::showTab(Tab tab)
{
    tabs_->setCurrentIndex(int(tab));
}

Tab MainWindow::currentTab() const
{
    // Relies on the same index-to-Tab order as showTab; the cast itself checks no range.
    return static_cast<Tab>(tabs_->currentIndex());
}

QByteArray MainWindow::saveLayout() const
{
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    // The blob holds the version number 1, then the window geometry, then the header states of the
    // catalogue list and the search list, in that order. restoreLayout reads them back in the same
    // order.
    stream << quint32(1) << saveGeometry() << catalogView_->list().headerState()
           << searchView_->list().headerState();
    return out;
}

void MainWindow::restoreLayout(const QByteArray &state)
{
    QDataStream stream(state);
    quint32 version = 0;
    QByteArray geometry, torrentColumns, searchColumns;
    stream >> version >> geometry >> torrentColumns >> searchColumns;
    // A blob that is short, unreadable or of another version is ignored as a whole, so nothing is
    // half restored.
    if (stream.status() != QDataStream::Ok || version != 1)
        return;
    restoreGeometry(geometry);
    catalogView_->list().restoreHeaderState(torrentColumns);
    searchView_->list().restoreHeaderState(searchColumns);
}

QWidget *MainWindow::secondaryWindow(SecondaryWindow which) const
{
    return windows_.window(which);
}

AboutBox *MainWindow::aboutBox() const
{
    return windows_.window<AboutBox>(SecondaryWindow::About);
}

void MainWindow::showAbout()
{
    // open creates the box through the factory only when none is open; otherwise it returns the
    // open one. Either way the box is shown, raised and activated.
    AboutBox *box = windows_.open<AboutBox>(SecondaryWindow::About, [] { return new AboutBox; });
    box->show();
    box->raise();
    box->activateWindow();
}

void MainWindow::fitMinimumSize()
{
    // 7980 by 5952 twips, or more: every caption whole in the font in use. The window's own
    // hint leaves out the status bar's width, so the panels are measured apart.
    setMinimumSize(QSize(532, 397)
                       .expandedTo(minimumSizeHint())
                       .expandedTo(QSize(statusBar()->minimumSizeHint().width(), 0)));
}

void MainWindow::showEvent(QShowEvent *event)
{
    // Polished by now: the style's margins and frames count too.
    fitMinimumSize();
    QMainWindow::showEvent(event);
}

void MainWindow::changeEvent(QEvent *event)
{
    // A new font or style changes the width of every caption, so the minimum is computed again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fitMinimumSize();
    QMainWindow::changeEvent(event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // A refused close leaves the window open and tells the presenters through closeRefused.
    if (!closable_) {
        event->ignore();
        emit closeRefused();
        return;
    }
    // Secondary windows are closed first, so listeners of closing find them gone already.
    windows_.closeAll();
    emit closing();
    event->accept();
}

} // namespace tarnwell::ui
