#pragma once
// The maker window's test class; declared here so that moc's output is built on its own.

#include "maker/maker_window.h"

#include <QObject>
#include <QString>

class QTemporaryDir;

namespace tarnwell::settings {
class SettingsStore;
}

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
