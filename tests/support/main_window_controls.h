// The main window's controls, found by their names as assistive technology finds them (the
// names are the original controls' where it had them). The views keep their widgets to
// themselves; a test looks them up here once.
#pragma once

#include "window_controls.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

namespace tarnwell::testing {

// Holds plain pointers gathered once, when the struct is built from the window. They are not
// updated afterwards, so a control that the window deletes later is left dangling here.
struct MainWindowControls {
    // Members are initialised in their declaration order below, which this list follows. Each
    // calls control<T> with the member's type and the object name the window gives that control,
    // so renaming a control in a view means changing its string here.
    explicit MainWindowControls(const QWidget *window)
        : aboutAction(control<QAction>(window, "about")),
          createTorrentAction(control<QAction>(window, "creto")),
          preferencesAction(control<QAction>(window, "preferences")),
          homePageAction(control<QAction>(window, "homepag")), toolbar(control<QToolBar>(window, "toolbar")),
          connectAction(control<QAction>(window, "connect")), stopAction(control<QAction>(window, "stop")),
          banner(control<QWidget>(window, "advHost")), handOffBar(control<QFrame>(window, "handOffBar")),
          handOffText(control<QLabel>(window, "handOffText")),
          openFolderButton(control<QPushButton>(window, "openFolder")),
          saveAsButton(control<QPushButton>(window, "saveAs")),
          getClientButton(control<QPushButton>(window, "getClient")),
          handOffCloseButton(control<QToolButton>(window, "handOffClose")),
          statusBar(control<QStatusBar>(window, "status")),
          activityLabel(control<QLabel>(window, "activity")), trackerPanel(control<QLabel>(window, "panel1")),
          usersPanel(control<QLabel>(window, "panel2")), torrentsPanel(control<QLabel>(window, "panel3")),
          browserPanel(control<QLabel>(window, "panel4")), tabs(control<QTabWidget>(window, "tabs")),
          torrentList(control<QTreeView>(window, "torrent")),
          refreshButton(control<QPushButton>(window, "Command2")),
          prevPageButton(control<QPushButton>(window, "Command4")),
          nextPageButton(control<QPushButton>(window, "Command5")),
          pagePosition(control<QLabel>(window, "pagePosition")),
          commentButton(control<QPushButton>(window, "commen")),
          rateButton(control<QPushButton>(window, "rate")),
          descriptionFrame(control<QGroupBox>(window, "Frame2")),
          descriptionBox(control<QPlainTextEdit>(window, "descrizione")),
          tipsFrame(control<QGroupBox>(window, "Frame7")), descriptionTip(control<QLabel>(window, "Label5")),
          openTip(control<QLabel>(window, "Label7")), uploadHost(control<QWidget>(window, "webuploadHost")),
          queryLabel(control<QLabel>(window, "Label1")), queryBox(control<QLineEdit>(window, "query")),
          categoryLabel(control<QLabel>(window, "Label2")), categoryBox(control<QComboBox>(window, "cat")),
          searchButton(control<QPushButton>(window, "Command1")),
          resultFrame(control<QGroupBox>(window, "Frame1")), resultCaption(control<QLabel>(window, "Label3")),
          resultCount(control<QLabel>(window, "Label4")), noResultsNote(control<QLabel>(window, "noResults")),
          searchDescriptionFrame(control<QGroupBox>(window, "Frame6")),
          searchDescriptionBox(control<QPlainTextEdit>(window, "descr")),
          searchList(control<QTreeView>(window, "search")), newsHost(control<QWidget>(window, "corvaHost")),
          backButton(control<QPushButton>(window, "back")),
          forwardButton(control<QPushButton>(window, "forward")),
          browserRefreshButton(control<QPushButton>(window, "pulrefresh")),
          addressLabel(control<QLabel>(window, "Label11")), addressBox(control<QLineEdit>(window, "urlbox")),
          goButton(control<QPushButton>(window, "pulsgo")),
          browserHost(control<QWidget>(window, "webroserHost"))
    {
    }

    // Menus.
    QAction *aboutAction;
    // Looked up under the name "creto".
    QAction *createTorrentAction;
    QAction *preferencesAction;
    // Looked up under the name "homepag".
    QAction *homePageAction;
    // Toolbar, banner, the hand-off bar.
    QToolBar *toolbar;
    QAction *connectAction;
    QAction *stopAction;
    // Looked up only as a QWidget, under "advHost", so tests can rely on nothing more specific
    // than QWidget.
    QWidget *banner;
    QFrame *handOffBar;
    QLabel *handOffText;
    QPushButton *openFolderButton;
    QPushButton *saveAsButton;
    QPushButton *getClientButton;
    QToolButton *handOffCloseButton;
    // Status bar.
    QStatusBar *statusBar;
    QLabel *activityLabel;
    // The four status-bar panels are found as "panel1" to "panel4", in the order tracker, users,
    // torrents and browser.
    QLabel *trackerPanel;
    QLabel *usersPanel;
    QLabel *torrentsPanel;
    QLabel *browserPanel;
    QTabWidget *tabs;
    // "Torrents".
    QTreeView *torrentList;
    // The three buttons share the "CommandN" naming, so only the member names say which is
    // refresh, previous page and next page.
    QPushButton *refreshButton;
    QPushButton *prevPageButton;
    QPushButton *nextPageButton;
    QLabel *pagePosition;
    QPushButton *commentButton;
    QPushButton *rateButton;
    // Found as "Frame2". The box inside it is "descrizione", which is a different control from the
    // Search tab's "descr".
    QGroupBox *descriptionFrame;
    QPlainTextEdit *descriptionBox;
    QGroupBox *tipsFrame;
    QLabel *descriptionTip;
    QLabel *openTip;
    // "Upload".
    QWidget *uploadHost;
    // "Search".
    QLabel *queryLabel;
    // The Search tab's labels are "Label1" to "Label4", so "Label5" and "Label7" above belong to
    // the Torrents tab's tips instead.
    QLineEdit *queryBox;
    QLabel *categoryLabel;
    QComboBox *categoryBox;
    QPushButton *searchButton;
    QGroupBox *resultFrame;
    QLabel *resultCaption;
    QLabel *resultCount;
    // Looked up under "noResults", one of the few names here that matches its member.
    QLabel *noResultsNote;
    QGroupBox *searchDescriptionFrame;
    QPlainTextEdit *searchDescriptionBox;
    // A separate view from torrentList, found as "search" rather than "torrent".
    QTreeView *searchList;
    // "# New Corva #".
    QWidget *newsHost;
    // "Web Browser".
    QPushButton *backButton;
    QPushButton *forwardButton;
    QPushButton *browserRefreshButton;
    // Found as "Label11", next in the same "LabelN" series as the labels of the other tabs.
    QLabel *addressLabel;
    QLineEdit *addressBox;
    QPushButton *goButton;
    // Looked up under "webroserHost" exactly as written, so the spelling must match the window's
    // name.
    QWidget *browserHost;
};

} // namespace tarnwell::testing
