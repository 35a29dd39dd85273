#pragma once
// The maker window's test class; declared here so that moc's output is built on its own.

#include "maker/maker_window.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

class QTemporaryDir;

namespace tarnwell::settings {
class SettingsStore;
}

// Stands in for the desktop's file manager and BitTorrent client: records what they were given.
class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> urls;
    Q_INVOKABLE void open(const QUrl &url) { urls.append(url); }
};

class MakerWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void droppedFolderRunsToAResultTheUserCanCopyAndOpen();
    void cancelInTheMiddleSavesNothingAndTheFormComesBack();
    void refusedInputIsShownAtItsField_data();
    void refusedInputIsShownAtItsField();
    void chosenOutputStaysWhenTheSourceChanges();
    void anExistingTorrentIsReplacedOnlyAfterTheUserSaysSo();
    void choicesAreRememberedForTheNextRun();

  private:
    template <typename T> T *child(const char *name)
    {
        T *w = window_->findChild<T *>(QString::fromLatin1(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }
    void drop(const QString &path);
    // A new window on the same settings, as at the next start of the program.
    void reopen();
    void clickCreateAndWait();

    QTemporaryDir *dir_ = nullptr;
    QString repository_;
    tarnwell::settings::SettingsStore *store_ = nullptr;
    tarnwell::maker::MakerWindow *window_ = nullptr;
};
