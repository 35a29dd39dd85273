#include "ui/main_window.h"

#include "common/clock.h"
#include "common/icons/icons.h"
#include "common/twips.h"
#include "core/connection_state.h"
#include "ui/about_box.h"
#include "common/settings/settings_store.h"
#include "tarnwell_config.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace tarnwell {

namespace {

template <typename W> W *named(W *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QString s(const char *latin1)
{
    return QString::fromLatin1(latin1);
}

QPushButton *button(const char *name, const char *caption, const char *toolTip, int widthTwips)
{
    auto *b = named(new QPushButton(s(caption)), name);
    if (toolTip)
        b->setToolTip(s(toolTip));
    b->setMinimumWidth(px(widthTwips));
    return b;
}

QTreeView *torrentList(const char *name, const char *accessibleName, int filenameTwips)
{
    auto *view = named(new QTreeView, name);
    view->setAccessibleName(s(accessibleName));
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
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
    return view;
}

QPlainTextEdit *descriptionBox(const char *name, const char *accessibleName)
{
    auto *box = named(new QPlainTextEdit, name);
    box->setAccessibleName(s(accessibleName));
    box->setReadOnly(true);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setTabChangesFocus(true);
    return box;
}

// Where a web view is created on demand.
QWidget *webHost(const char *name, const char *accessibleName)
{
    auto *host = named(new QWidget, name);
    host->setAccessibleName(s(accessibleName));
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    host->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return host;
}

QWidget *webTab(QWidget *host)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->addWidget(host);
    return page;
}

} // namespace

Form1::Form1(const catalog::ConnectionState &connection, Installation installation, QWidget *parent)
    : Form1(connection, std::move(installation), Clock::system(), parent)
{
}

Form1::Form1(const catalog::ConnectionState &connection, Installation installation, Clock &clock, QWidget *parent)
    : QMainWindow(parent), connection_(connection), installation_(std::move(installation)),
      windows_({std::begin(kSecondaryWindows), std::end(kSecondaryWindows)})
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
    buildToolbar(central, clock);

    ui.tabs = named(new QTabWidget, "tabs");
    ui.tabs->setDocumentMode(false);
    ui.tabs->addTab(buildTorrentsTab(), QStringLiteral("Torrents"));
    ui.webuploadHost = webHost("webuploadHost", "Upload page");
    ui.tabs->addTab(webTab(ui.webuploadHost), QStringLiteral("Upload"));
    ui.tabs->addTab(buildSearchTab(), QStringLiteral("Search"));
    ui.corvaHost = webHost("corvaHost", "News page");
    ui.tabs->addTab(webTab(ui.corvaHost), QStringLiteral("# New Corva #"));
    ui.tabs->addTab(buildBrowserTab(), QStringLiteral("Web Browser"));
    layout->addWidget(ui.tabs, 1);
    setCentralWidget(central);

    buildStatusBar();
    enterStartState();
}

Form1::~Form1() = default;

void Form1::buildMenus()
{
    ui.about = named(new QAction(QStringLiteral("&About"), this), "about");
    menuBar()->addAction(ui.about);
    connect(ui.about, &QAction::triggered, this, &Form1::showAbout);

    ui.toolss = named(menuBar()->addMenu(QStringLiteral("&Tools")), "toolss");
    ui.creto = named(ui.toolss->addAction(QStringLiteral("&Create Torrent")), "creto");
    connect(ui.creto, &QAction::triggered, this, &Form1::createTorrentRequested);

    ui.helps = named(menuBar()->addMenu(QStringLiteral("&Help")), "helps");
    ui.homepag = named(ui.helps->addAction(QStringLiteral("&Homepage Tarnwell")), "homepag");
    connect(ui.homepag, &QAction::triggered, this, &Form1::openHomePage);
}

void Form1::buildToolbar(QWidget *central, Clock &clock)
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
    ui.connectAction = named(ui.toolbar->addAction(icons::connetti(), QStringLiteral("Connect")), "connect");
    ui.connectAction->setToolTip(QStringLiteral("Connect to Network"));
    ui.connectAction->setData(QStringLiteral("connect"));
    ui.stopAction = named(ui.toolbar->addAction(icons::stop(), QStringLiteral("Stop")), "stop");
    ui.stopAction->setToolTip(QStringLiteral("Stop tracker..."));
    ui.stopAction->setData(QStringLiteral("stop"));
    // Reachable with Tab like every other command.
    for (QAction *action : {ui.connectAction, ui.stopAction})
        if (QWidget *w = ui.toolbar->widgetForAction(action))
            w->setFocusPolicy(Qt::TabFocus);
    // The banner starts where the original put it, 4680 twips from the left.
    ui.toolbar->setFixedWidth(px(4680));
    rowLayout->addWidget(ui.toolbar, 0, Qt::AlignTop);

    ui.advHost = webHost("advHost", "Banner");
    ui.advHost->setToolTip(QStringLiteral("Find Out More..."));
    ui.advHost->setFixedSize(px(5640), px(744));
    ui.advHost->hide();
    rowLayout->addWidget(ui.advHost, 0, Qt::AlignTop);
    rowLayout->addStretch(1);
    // Fixed height, so showing the banner does not move the tabs.
    row->setFixedHeight(px(744) + 4);
    central->layout()->addWidget(row);

    ui.timeradv = named(clock.createTicker(65535, this), "timeradv");
}

void Form1::buildStatusBar()
{
    ui.status = named(statusBar(), "status");
    ui.status->setSizeGripEnabled(true);
    const struct {
        QLabel **label;
        const char *name;
        const char *text;
        int twips;
    } panels[] = {
        {&ui.panel1, "panel1", "Tracker BitTorrent: Stopped...", 2172},
        {&ui.panel2, "panel2", "Total Users: 0", 1440},
        {&ui.panel3, "panel3", "Total Torrents: 0", 1440},
        {&ui.panel4, "panel4", "Web Browser: Not Active", 1848},
    };
    for (const auto &p : panels) {
        *p.label = named(new QLabel(s(p.text)), p.name);
        (*p.label)->setMinimumWidth(px(p.twips));
        (*p.label)->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        (*p.label)->setContentsMargins(3, 0, 3, 0);
        ui.status->addWidget(*p.label);
    }
}

QWidget *Form1::buildTorrentsTab()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(8, 6, 8, 6);

    ui.Command2 = button("Command2", "Refresh Torrents", "Reload Page", 1332);
    ui.Command4 = button("Command4", "<-- Prev ", "Prev Page", 1092);
    ui.Command5 = button("Command5", "Next -->", "Next Page", 1092);
    ui.commen = button("commen", "View/Add Comment", "View Add comment to the torrent selected", 1812);
    ui.rate = button("rate", "Rate Torrent", "Rate torrent selected", 1215);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(ui.Command2);
    buttons->addSpacing(px(348));
    buttons->addWidget(ui.Command4);
    buttons->addWidget(ui.Command5);
    buttons->addSpacing(px(228));
    buttons->addWidget(ui.commen);
    buttons->addWidget(ui.rate);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    ui.torrent = torrentList("torrent", "Torrents", 4940);
    layout->addWidget(ui.torrent, 1);

    ui.Frame2 = named(new QGroupBox(QStringLiteral("Description Torrent")), "Frame2");
    ui.descrizione = descriptionBox("descrizione", "Description Torrent");
    ui.descrizione->setFixedHeight(px(612));
    (new QVBoxLayout(ui.Frame2))->addWidget(ui.descrizione);

    ui.Frame7 = named(new QGroupBox(QStringLiteral("Tips")), "Frame7");
    ui.Label5 = named(new QLabel(QStringLiteral("One click in the list to view description.")), "Label5");
    ui.Label7 = named(new QLabel(QStringLiteral("Double click to run torrent.")), "Label7");
    auto *tips = new QVBoxLayout(ui.Frame7);
    tips->addWidget(ui.Label5);
    tips->addWidget(ui.Label7);
    tips->addStretch(1);

    auto *frames = new QHBoxLayout;
    frames->addWidget(ui.Frame2, 4212);
    frames->addSpacing(px(228));
    frames->addWidget(ui.Frame7, 3252);
    layout->addLayout(frames);
    return page;
}

QWidget *Form1::buildSearchTab()
{
    auto *page = new QWidget;
    auto *layout = new QHBoxLayout(page);
    layout->setContentsMargins(8, 6, 8, 6);

    auto *column = new QWidget;
    column->setFixedWidth(px(2052) + 2);
    auto *left = new QVBoxLayout(column);
    left->setContentsMargins(0, 0, 0, 0);

    ui.Label1 = named(new QLabel(QStringLiteral("Search Query")), "Label1");
    ui.query = named(new QLineEdit, "query");
    ui.query->setAccessibleName(QStringLiteral("Search Query"));
    ui.Label1->setBuddy(ui.query);
    ui.Label2 = named(new QLabel(QStringLiteral("Select Category")), "Label2");
    ui.cat = named(new QComboBox, "cat");
    ui.cat->setAccessibleName(QStringLiteral("Select Category"));
    ui.cat->setIconSize(QSize(18, 18));
    ui.Label2->setBuddy(ui.cat);
    ui.Command1 = button("Command1", "Search...", nullptr, 972);

    ui.Frame1 = named(new QGroupBox(QStringLiteral("Result")), "Frame1");
    ui.Label3 = named(new QLabel(QStringLiteral("Total Torrents:")), "Label3");
    ui.Label4 = named(new QLabel(QStringLiteral("0")), "Label4");
    auto *result = new QHBoxLayout(ui.Frame1);
    result->addWidget(ui.Label3);
    result->addWidget(ui.Label4, 1);

    ui.Frame6 = named(new QGroupBox(QStringLiteral("Description Torrent")), "Frame6");
    ui.descr = descriptionBox("descr", "Search result description");
    ui.descr->setPlainText(QStringLiteral("Text1"));
    ui.descr->setFixedHeight(px(2052));
    (new QVBoxLayout(ui.Frame6))->addWidget(ui.descr);

    left->addWidget(ui.Label1);
    left->addWidget(ui.query);
    left->addSpacing(px(192));
    left->addWidget(ui.Label2);
    left->addWidget(ui.cat);
    left->addSpacing(px(180));
    left->addWidget(ui.Command1, 0, Qt::AlignLeft);
    left->addSpacing(px(228));
    left->addWidget(ui.Frame1);
    left->addWidget(ui.Frame6);
    left->addStretch(1);
    // In a small window the column scrolls instead of squeezing its frames.
    auto *scroller = new QScrollArea;
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setWidgetResizable(true);
    scroller->setWidget(column);
    scroller->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    scroller->setFixedWidth(column->width() + scroller->verticalScrollBar()->sizeHint().width() + 2);
    layout->addWidget(scroller);

    ui.search = torrentList("search", "Search results", 3440);
    layout->addWidget(ui.search, 1);
    return page;
}

QWidget *Form1::buildBrowserTab()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(3, 6, 3, 3);

    ui.pulrefresh = named(new QPushButton, "pulrefresh");
    ui.pulrefresh->setIcon(QIcon(s(icons::kRefresh)));
    ui.pulrefresh->setIconSize(QSize(20, 20));
    ui.pulrefresh->setFixedSize(px(372) + 2, px(372) + 2);
    ui.pulrefresh->setToolTip(QStringLiteral("Refresh document"));
    ui.pulrefresh->setAccessibleName(QStringLiteral("Refresh document"));

    ui.Label11 = named(new QLabel(QStringLiteral("Insert URL or string to search   -->")), "Label11");
    ui.Label11->setWordWrap(true);
    ui.Label11->setFixedWidth(px(1452) + 28); // two lines in today's fonts

    ui.urlbox = named(new QLineEdit, "urlbox");
    ui.urlbox->setToolTip(QStringLiteral("Insert URL or string to search"));
    ui.urlbox->setAccessibleName(QStringLiteral("Address"));
    ui.urlbox->setMinimumWidth(px(5172) / 2); // grows with the window; half leaves room at the least size
    ui.Label11->setBuddy(ui.urlbox);

    ui.pulsgo = named(new QPushButton, "pulsgo");
    ui.pulsgo->setIcon(QIcon(s(icons::kGo)));
    ui.pulsgo->setIconSize(QSize(16, 16));
    ui.pulsgo->setFixedSize(px(372) + 2, px(372) + 2);
    ui.pulsgo->setToolTip(QStringLiteral("Go..."));
    ui.pulsgo->setAccessibleName(QStringLiteral("Go"));

    auto *row = new QHBoxLayout;
    row->addWidget(ui.pulrefresh);
    row->addSpacing(px(468) - 28);
    row->addWidget(ui.Label11);
    row->addWidget(ui.urlbox, 1);
    row->addWidget(ui.pulsgo);
    layout->addLayout(row);

    ui.webroserHost = webHost("webroserHost", "Web page");
    layout->addWidget(ui.webroserHost, 1);
    return page;
}

// The load of the window: the Disconnected state, the start-up values and the caption.
void Form1::enterStartState()
{
    for (QPushButton *b : {ui.Command4, ui.Command5, ui.Command2, ui.Command1, ui.commen, ui.rate})
        b->setEnabled(false);
    ui.descr->clear();
    ui.stopAction->setEnabled(false);

    setWindowTitle(QStringLiteral("Tarnwell ver ") + AppVersion());

    const struct {
        const char *text;
        int picture;
    } categories[] = {{"All", 0},      {"Movies", 1}, {"Music", 2},  {"Games", 4},
                      {"Software", 5}, {"TV", 3},     {"Anime", 8},  {"Adult", 11},
                      {"Other", 6},    {"Images", 7}, {"Comics", 9}, {"Book", 10}};
    for (const auto &c : categories) {
        if (c.picture == 0)
            ui.cat->addItem(s(c.text));
        else
            ui.cat->addItem(icons::category(c.picture), s(c.text));
    }
    ui.cat->setCurrentIndex(-1);
    ui.tabs->setCurrentIndex(0);
}

QWidget *Form1::secondaryWindow(const char *name) const
{
    return windows_.window(QByteArray(name));
}

QUrl Form1::helpPage(const QString &fileName) const
{
    return installation_.helpPageUrl(fileName);
}

AboutBox *Form1::aboutBox() const
{
    return windows_.window<AboutBox>("abouts");
}

void Form1::showAbout()
{
    AboutBox *box = windows_.open<AboutBox>("abouts", [] { return new AboutBox; });
    box->show();
    box->raise();
    box->activateWindow();
}

void Form1::openHomePage()
{
    if (connection_.isConnected()) {
        ui.tabs->setCurrentIndex(4);
        emit homePageRequested();
    } else {
        emit message(QStringLiteral("Click button Connect to view homepage..."), 2);
    }
}

void Form1::closeEvent(QCloseEvent *event)
{
    if (connection_.isConnected()) {
        event->ignore();
        emit message(QStringLiteral("Before closing the program click the push-button stop..."), 2);
        return;
    }
    windows_.closeAll();
    emit closing();
    event->accept();
}

} // namespace tarnwell
