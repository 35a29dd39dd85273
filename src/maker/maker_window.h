#pragma once
// The torrent maker's one window: what to share, the torrent's settings, where to save it,
// the progress of a run and its result. It only shows state; TorrentMaker does the work.

#include "maker/maker_memory.h"
#include "maker/torrent_maker.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QUrl;

namespace tarnwell::settings {
class SettingsStore;
}

namespace tarnwell::maker {

class MakerWindow : public QWidget {
    Q_OBJECT
  public:
    // defaultSaveFolder: where torrents go unless the user picks another place (created on
    // first use). store: where the form's choices are remembered between runs; it outlives
    // the window.
    MakerWindow(const QString &defaultSaveFolder, settings::SettingsStore &store, QWidget *parent = nullptr);

    void setSource(const QString &path);
    // The options as the form stands; the output name follows the source until edited.
    MakerOptions options() const;
    bool isRunning() const;
    // Replaces how the result's folder and file are opened (the desktop's opener by default).
    void setUrlOpener(std::function<bool(const QUrl &)> opener);

  signals:
    void runFinished(const tarnwell::maker::MakeResult &result);

  protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

  private:
    void create();
    void start(const MakerOptions &options);
    void askToReplace(const MakerOptions &options);
    void remember(const MakerOptions &options);
    void showRemembered();
    void showRecentTrackers();
    QString startFolder() const;
    void addRecentTracker(int index);
    void showProgress(const MakeProgress &progress);
    void showResult(const MakeResult &result);
    void setRunning(bool running);
    void showStatus(const QString &text, bool isError);
    void chooseFile();
    void chooseFolder();
    void chooseOutput();

    QString defaultSaveFolder_;
    settings::SettingsStore &store_;
    MakerMemory memory_;
    bool outputEdited_ = false;
    QString confirmedOutput_; // a path the user already agreed to replace
    MakerOptions running_;    // the options of the run in hand
    TorrentMaker maker_;
    std::function<bool(const QUrl &)> openUrl_;

    QLineEdit *sourceEdit_;
    QPushButton *chooseFileButton_;
    QPushButton *chooseFolderButton_;
    QPlainTextEdit *trackersEdit_;
    QComboBox *recentTrackersCombo_;
    QPlainTextEdit *webSeedsEdit_;
    QLineEdit *commentEdit_;
    QComboBox *pieceSizeCombo_;
    QComboBox *formatCombo_;
    QCheckBox *privateCheck_;
    QLineEdit *outputEdit_;
    QPushButton *chooseOutputButton_;
    QProgressBar *progressBar_;
    QLabel *progressLabel_;
    QLabel *statusLabel_;
    QFrame *resultFrame_;
    QLineEdit *resultPathEdit_;
    QLineEdit *infoHashEdit_;
    QLineEdit *magnetEdit_;
    QLabel *skippedTitle_;
    QPlainTextEdit *skippedList_;
    QPushButton *showInFolderButton_;
    QPushButton *openInClientButton_;
    QPushButton *createButton_;
    QPushButton *cancelButton_;
    QPushButton *closeButton_;
    QList<QWidget *> formWidgets_;
};

// "1.5 MiB", "830 KiB", "12 bytes".
QString formatBytes(qint64 bytes);
// "2 h 05 min", "3 min 20 s", "8 s".
QString formatDuration(qint64 mseconds);

} // namespace tarnwell::maker
