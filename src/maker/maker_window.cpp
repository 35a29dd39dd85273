/*
 * Builds the maker's window: the form for content, trackers, web seeds, comment, piece size,
 * format and privacy, the save path, progress, a result panel and the buttons. Create reads the
 * form into MakerOptions, may ask before replacing an existing file, and hands the options to a
 * TorrentMaker, whose progressChanged and finished signals drive showProgress and showResult.
 * During a run the form widgets are disabled and running_ holds the options used, so that a
 * successful result remembers exactly those. confirmedOutput_ holds the one output path the user
 * agreed to overwrite, and outputEdited_ stops the output path from following the source.
 */
#include "maker/maker_window.h"

#include "common/processes.h"
#include "common/settings/settings_store.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

// The pictures live in a static library, where nothing else would pull them in; the macro must
// be used outside any namespace.
static void initMakerResources()
{
    Q_INIT_RESOURCE(maker);
}

namespace tarnwell::maker {
namespace {

// Gives the local path of a drag that carries exactly one URL; no mime data, several URLs or a
// non-local URL give an empty string, which the drag handlers treat as nothing to accept.
QString droppedPath(const QMimeData *mime)
{
    if (!mime || !mime->hasUrls() || mime->urls().size() != 1)
        return {};
    const QUrl url = mime->urls().first();
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

// The clipboard gets the field's text as it is at click time; source is the connection's context,
// so the connection goes when the field does, and what only goes into the accessible name.
QPushButton *copyButton(QWidget *parent, QLineEdit *source, const QString &what)
{
    auto *button = new QPushButton(u"Copy"_s, parent);
    button->setAccessibleName(u"Copy %1"_s.arg(what));
    QObject::connect(button, &QPushButton::clicked, source,
                     [source] { QGuiApplication::clipboard()->setText(source->text()); });
    return button;
}

} // namespace

// Below 1024 the exact count is shown. Otherwise the value is divided by 1024 until it is under
// 1024 or has reached TiB, with one decimal below 10 and none above: 1536 gives 1.5 KiB, and
// 5000000 gives 4882.8 then 4.77, shown as 4.8 MiB.
QString formatBytes(qint64 bytes)
{
    if (bytes < 1024)
        return u"%1 bytes"_s.arg(bytes);
    static const char *const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    double value = double(bytes) / 1024.0;
    int unit = 0;
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    return u"%1 %2"_s.arg(QString::number(value, 'f', value < 10 ? 1 : 0), QString::fromLatin1(kUnits[unit]));
}

// Rounds up to whole seconds, so 1 ms shows as 1 s. For example 61500 ms becomes 62 s, shown as 1
// min 02 s; 3725000 ms becomes 3725 s, shown as 1 h 02 min, dropping the seconds once an hour is
// reached.
QString formatDuration(qint64 mseconds)
{
    const qint64 seconds = (mseconds + 999) / 1000;
    if (seconds < 60)
        return u"%1 s"_s.arg(seconds);
    if (seconds < 3600)
        return u"%1 min %2 s"_s.arg(seconds / 60).arg(seconds % 60, 2, 10, QChar(u'0'));
    return u"%1 h %2 min"_s.arg(seconds / 3600).arg((seconds % 3600) / 60, 2, 10, QChar(u'0'));
}

// defaultSaveFolder_ is cleaned here so start can compare it with other cleaned paths. The memory
// is loaded before any widget exists and is put into the form by showRemembered.
MakerWindow::MakerWindow(const QString &defaultSaveFolder, settings::SettingsStore &store, QWidget *parent)
    : QWidget(parent), defaultSaveFolder_(QDir::cleanPath(defaultSaveFolder)), store_(store),
      memory_(loadMemory(store))
{
    initMakerResources();
    // setUrlOpener can replace this opener, and both result buttons go through openUrl_.
    openUrl_ = &openWithDesktop;
    setWindowTitle(u"Create Torrent"_s);
    setWindowIcon(QIcon(u":/maker/tarnwell.svg"_s));
    setAcceptDrops(true);

    auto *header = new QHBoxLayout;
    auto *logo = new QLabel(this);
    logo->setPixmap(QIcon(u":/maker/tarnwell.svg"_s).pixmap(40, 40));
    auto *title = new QLabel(u"<b>Create Torrent</b><br>Choose a file or a folder, or drop it here."_s, this);
    header->addWidget(logo);
    header->addWidget(title, 1);

    // What to share.
    auto *contentBox = new QGroupBox(u"Content"_s, this);
    sourceEdit_ = new QLineEdit(contentBox);
    sourceEdit_->setObjectName(u"sourceEdit"_s);
    sourceEdit_->setAccessibleName(u"File or folder to share"_s);
    sourceEdit_->setPlaceholderText(u"A file or a folder"_s);
    chooseFileButton_ = new QPushButton(u"&File..."_s, contentBox);
    chooseFolderButton_ = new QPushButton(u"F&older..."_s, contentBox);
    auto *contentRow = new QHBoxLayout(contentBox);
    contentRow->addWidget(sourceEdit_, 1);
    contentRow->addWidget(chooseFileButton_);
    contentRow->addWidget(chooseFolderButton_);

    // The torrent's own settings.
    auto *torrentBox = new QGroupBox(u"Torrent"_s, this);
    trackersEdit_ = new QPlainTextEdit(torrentBox);
    trackersEdit_->setObjectName(u"trackersEdit"_s);
    trackersEdit_->setAccessibleName(u"Trackers"_s);
    trackersEdit_->setPlaceholderText(u"One address per line; a blank line starts the next tier"_s);
    trackersEdit_->setTabChangesFocus(true);
    // Room for a few lines even when the result frame takes its share of the window.
    trackersEdit_->setMinimumHeight(4 * trackersEdit_->fontMetrics().lineSpacing() + 12);
    recentTrackersCombo_ = new QComboBox(torrentBox);
    recentTrackersCombo_->setObjectName(u"recentTrackersCombo"_s);
    recentTrackersCombo_->setAccessibleName(u"Trackers used before"_s);
    webSeedsEdit_ = new QPlainTextEdit(torrentBox);
    webSeedsEdit_->setObjectName(u"webSeedsEdit"_s);
    webSeedsEdit_->setAccessibleName(u"Web seeds"_s);
    webSeedsEdit_->setPlaceholderText(u"One address per line"_s);
    webSeedsEdit_->setTabChangesFocus(true);
    webSeedsEdit_->setMinimumHeight(2 * webSeedsEdit_->fontMetrics().lineSpacing() + 12);
    webSeedsEdit_->setMaximumHeight(3 * webSeedsEdit_->fontMetrics().lineSpacing() + 12);
    commentEdit_ = new QLineEdit(torrentBox);
    commentEdit_->setObjectName(u"commentEdit"_s);
    commentEdit_->setAccessibleName(u"Comment"_s);
    pieceSizeCombo_ = new QComboBox(torrentBox);
    pieceSizeCombo_->setObjectName(u"pieceSizeCombo"_s);
    pieceSizeCombo_->setAccessibleName(u"Piece size"_s);
    pieceSizeCombo_->addItem(u"Automatic"_s, 0);
    // Offers every power of two from 16 KiB to 64 MiB, 13 sizes, each item carrying its byte
    // count. The Automatic item carries 0, which matches MakerMemory's 0, so findData finds it.
    for (int size = 16 * 1024; size <= 64 * 1024 * 1024; size *= 2)
        pieceSizeCombo_->addItem(formatBytes(size), size);
    formatCombo_ = new QComboBox(torrentBox);
    formatCombo_->setObjectName(u"formatCombo"_s);
    formatCombo_->setAccessibleName(u"Torrent format"_s);
    // The data is the enum's int, so options() and showRemembered convert both ways.
    formatCombo_->addItem(u"v1 (read by every client)"_s, int(TorrentFormat::V1));
    formatCombo_->addItem(u"v1 + v2 hybrid"_s, int(TorrentFormat::Hybrid));
    privateCheck_ = new QCheckBox(u"&Private torrent (trackers only, no DHT or peer exchange)"_s, torrentBox);
    privateCheck_->setObjectName(u"privateCheck"_s);
    auto *torrentForm = new QFormLayout(torrentBox);
    torrentForm->addRow(u"&Trackers:"_s, trackersEdit_);
    torrentForm->addRow(QString(), recentTrackersCombo_);
    torrentForm->addRow(u"&Web seeds:"_s, webSeedsEdit_);
    torrentForm->addRow(u"Co&mment:"_s, commentEdit_);
    torrentForm->addRow(u"Piece si&ze:"_s, pieceSizeCombo_);
    torrentForm->addRow(u"Form&at:"_s, formatCombo_);
    torrentForm->addRow(QString(), privateCheck_);

    // Where to save it.
    auto *saveBox = new QGroupBox(u"Save as"_s, this);
    outputEdit_ = new QLineEdit(saveBox);
    outputEdit_->setObjectName(u"outputEdit"_s);
    outputEdit_->setAccessibleName(u"Torrent file to save"_s);
    chooseOutputButton_ = new QPushButton(u"&Browse..."_s, saveBox);
    auto *saveRow = new QHBoxLayout(saveBox);
    saveRow->addWidget(outputEdit_, 1);
    saveRow->addWidget(chooseOutputButton_);

    progressBar_ = new QProgressBar(this);
    progressBar_->setObjectName(u"progressBar"_s);
    progressBar_->setAccessibleName(u"Hashing progress"_s);
    // A range of 0 to 1000 gives tenths of a percent; showProgress switches to 0..0 (busy) while
    // listing and back when hashing starts.
    progressBar_->setRange(0, 1000);
    progressBar_->setValue(0);
    progressLabel_ = new QLabel(this);
    progressLabel_->setObjectName(u"progressLabel"_s);
    statusLabel_ = new QLabel(this);
    statusLabel_->setObjectName(u"statusLabel"_s);
    statusLabel_->setWordWrap(true);
    statusLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // The result: what a user pastes or opens next.
    resultFrame_ = new QFrame(this);
    resultFrame_->setObjectName(u"resultFrame"_s);
    resultFrame_->setFrameShape(QFrame::StyledPanel);
    resultPathEdit_ = new QLineEdit(resultFrame_);
    resultPathEdit_->setObjectName(u"resultPathEdit"_s);
    resultPathEdit_->setAccessibleName(u"Saved torrent"_s);
    infoHashEdit_ = new QLineEdit(resultFrame_);
    infoHashEdit_->setObjectName(u"infoHashEdit"_s);
    infoHashEdit_->setAccessibleName(u"Info-hash"_s);
    magnetEdit_ = new QLineEdit(resultFrame_);
    magnetEdit_->setObjectName(u"magnetEdit"_s);
    magnetEdit_->setAccessibleName(u"Magnet link"_s);
    // Read-only but still selectable, so the user can copy from them by hand as well as with the
    // Copy buttons.
    for (QLineEdit *edit : {resultPathEdit_, infoHashEdit_, magnetEdit_})
        edit->setReadOnly(true);
    skippedTitle_ = new QLabel(u"Left out:"_s, resultFrame_);
    skippedList_ = new QPlainTextEdit(resultFrame_);
    skippedList_->setObjectName(u"skippedList"_s);
    skippedList_->setAccessibleName(u"Left out of the torrent"_s);
    skippedList_->setReadOnly(true);
    skippedList_->setMaximumHeight(4 * skippedList_->fontMetrics().lineSpacing() + 12);
    auto *copyPath = copyButton(resultFrame_, resultPathEdit_, u"path"_s);
    auto *copyHash = copyButton(resultFrame_, infoHashEdit_, u"info-hash"_s);
    auto *copyMagnet = copyButton(resultFrame_, magnetEdit_, u"magnet link"_s);
    copyHash->setObjectName(u"copyInfoHashButton"_s);
    copyMagnet->setObjectName(u"copyMagnetButton"_s);
    showInFolderButton_ = new QPushButton(u"&Show in Folder"_s, resultFrame_);
    showInFolderButton_->setObjectName(u"showInFolderButton"_s);
    openInClientButton_ = new QPushButton(u"Open in BitTorrent &Client"_s, resultFrame_);
    openInClientButton_->setObjectName(u"openInClientButton"_s);
    auto *resultGrid = new QGridLayout(resultFrame_);
    resultGrid->addWidget(new QLabel(u"Saved as:"_s, resultFrame_), 0, 0);
    resultGrid->addWidget(resultPathEdit_, 0, 1);
    resultGrid->addWidget(copyPath, 0, 2);
    resultGrid->addWidget(new QLabel(u"Info-hash:"_s, resultFrame_), 1, 0);
    resultGrid->addWidget(infoHashEdit_, 1, 1);
    resultGrid->addWidget(copyHash, 1, 2);
    resultGrid->addWidget(new QLabel(u"Magnet link:"_s, resultFrame_), 2, 0);
    resultGrid->addWidget(magnetEdit_, 2, 1);
    resultGrid->addWidget(copyMagnet, 2, 2);
    auto *resultButtons = new QHBoxLayout;
    resultButtons->addStretch(1);
    resultButtons->addWidget(showInFolderButton_);
    resultButtons->addWidget(openInClientButton_);
    resultGrid->addWidget(skippedTitle_, 3, 0, Qt::AlignTop);
    resultGrid->addWidget(skippedList_, 3, 1, 1, 2);
    resultGrid->addLayout(resultButtons, 4, 0, 1, 3);
    // Shown again only by a successful result; start hides it for each new run.
    resultFrame_->hide();

    createButton_ = new QPushButton(u"C&reate"_s, this);
    createButton_->setObjectName(u"createButton"_s);
    createButton_->setDefault(true);
    cancelButton_ = new QPushButton(u"Cancel"_s, this);
    cancelButton_->setObjectName(u"cancelButton"_s);
    // setRunning enables Cancel only while a run is going.
    cancelButton_->setEnabled(false);
    closeButton_ = new QPushButton(u"Close"_s, this);
    closeButton_->setObjectName(u"closeButton"_s);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(createButton_);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(closeButton_);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addWidget(contentBox);
    layout->addWidget(torrentBox, 1);
    layout->addWidget(saveBox);
    layout->addWidget(progressBar_);
    layout->addWidget(progressLabel_);
    layout->addWidget(resultFrame_);
    layout->addWidget(statusLabel_);
    layout->addLayout(buttons);

    // Every widget that setRunning disables during a run; Create is among them, while Cancel and
    // Close are not.
    formWidgets_ = {sourceEdit_,          chooseFileButton_, chooseFolderButton_, trackersEdit_,
                    recentTrackersCombo_, webSeedsEdit_,     commentEdit_,        pieceSizeCombo_,
                    formatCombo_,         privateCheck_,     outputEdit_,         chooseOutputButton_,
                    createButton_};
    showRemembered();

    // The layout keeps the window at least as large as the form with its result showing.
    resize(560, sizeHint().height());

    // The output path follows the source until the user types or browses one. A blank source
    // clears it; otherwise it becomes the default path in the default save folder.
    connect(sourceEdit_, &QLineEdit::textChanged, this, [this](const QString &path) {
        if (!outputEdited_)
            outputEdit_->setText(
                path.trimmed().isEmpty() ? QString() : defaultOutputPath(defaultSaveFolder_, path.trimmed()));
    });
    // textEdited fires only on typing, not on setText, so the source's own updates do not set
    // outputEdited_. Typing also drops any confirmation, so an existing typed name is asked about
    // again.
    connect(outputEdit_, &QLineEdit::textEdited, this, [this] {
        outputEdited_ = true;
        confirmedOutput_.clear();
    });
    // activated fires on every user choice, even of the same item, because addRecentTracker puts
    // the combo back on its prompt.
    connect(recentTrackersCombo_, &QComboBox::activated, this, &MakerWindow::addRecentTracker);
    connect(chooseFileButton_, &QPushButton::clicked, this, &MakerWindow::chooseFile);
    connect(chooseFolderButton_, &QPushButton::clicked, this, &MakerWindow::chooseFolder);
    connect(chooseOutputButton_, &QPushButton::clicked, this, &MakerWindow::chooseOutput);
    connect(createButton_, &QPushButton::clicked, this, &MakerWindow::create);
    // Cancel only asks the maker to stop. The form stays disabled until finished arrives and
    // showResult re-enables it.
    connect(cancelButton_, &QPushButton::clicked, this, [this] {
        maker_.cancel();
        cancelButton_->setEnabled(false);
        showStatus(u"Cancelling..."_s, false);
    });
    connect(closeButton_, &QPushButton::clicked, this, &QWidget::close);
    // Both buttons read the result field at click time; this one opens the folder that holds the
    // saved torrent.
    connect(showInFolderButton_, &QPushButton::clicked, this,
            [this] { openUrl_(QUrl::fromLocalFile(QFileInfo(resultPathEdit_->text()).absolutePath())); });
    connect(openInClientButton_, &QPushButton::clicked, this,
            [this] { openUrl_(QUrl::fromLocalFile(resultPathEdit_->text())); });
    connect(&maker_, &TorrentMaker::progressChanged, this, &MakerWindow::showProgress);
    connect(&maker_, &TorrentMaker::finished, this, &MakerWindow::showResult);
}

void MakerWindow::setSource(const QString &path)
{
    sourceEdit_->setText(QDir::toNativeSeparators(path));
}

// Paths are trimmed, but the comment is kept as typed, and a piece size of 0 means automatic.
// replaceExisting is not set here; create and askToReplace decide it.
MakerOptions MakerWindow::options() const
{
    MakerOptions o;
    o.sourcePath = sourceEdit_->text().trimmed();
    o.outputPath = outputEdit_->text().trimmed();
    o.trackerTiers = parseTrackerTiers(trackersEdit_->toPlainText());
    o.webSeeds = parseLines(webSeedsEdit_->toPlainText());
    o.comment = commentEdit_->text();
    o.isPrivate = privateCheck_->isChecked();
    o.pieceSize = pieceSizeCombo_->currentData().toInt();
    o.format = TorrentFormat(formatCombo_->currentData().toInt());
    return o;
}

bool MakerWindow::isRunning() const
{
    return maker_.isRunning();
}

void MakerWindow::setUrlOpener(std::function<bool(const QUrl &)> opener)
{
    openUrl_ = std::move(opener);
}

void MakerWindow::create()
{
    // Create is disabled during a run, but a call made anyway is ignored here.
    if (maker_.isRunning())
        return;
    const MakerOptions o = options();
    const QFileInfo output(o.outputPath);
    // A copy with replaceExisting set is validated, so the question comes up only when the options
    // would pass once the replacement is allowed; otherwise the run starts and the maker reports
    // the other problem.
    MakerOptions otherwiseValid = o;
    otherwiseValid.replaceExisting = true;
    // Asked only when nothing else stands in the way, so that a "yes" is not followed by a refusal.
    if (!o.outputPath.isEmpty() && (output.isFile() || output.isSymLink()) &&
        QDir::cleanPath(output.absoluteFilePath()) != confirmedOutput_ &&
        validateOptions(otherwiseValid).ok()) {
        askToReplace(o);
        return;
    }
    // The replacement is allowed only for the exact cleaned absolute path the user confirmed, for
    // example one picked through Browse. A new file, or a typed path after confirmedOutput_ was
    // cleared, runs with replaceExisting false.
    MakerOptions confirmed = o;
    confirmed.replaceExisting =
        !confirmedOutput_.isEmpty() && QDir::cleanPath(output.absoluteFilePath()) == confirmedOutput_;
    start(confirmed);
}

// The box opens with open() and deletes itself when closed. The options are captured by value, so
// a confirmed run uses what was read when Create was pressed. Keep is the default button, so Enter
// keeps the file.
void MakerWindow::askToReplace(const MakerOptions &options)
{
    // A torrent of that name may already be uploaded; replacing it loses the one the
    // catalogue has, so the user says so first.
    auto *question = new QMessageBox(QMessageBox::Warning, u"Replace Torrent"_s,
                                     u"%1 already exists.\nReplace it with the new torrent?"_s.arg(
                                         QDir::toNativeSeparators(options.outputPath)),
                                     QMessageBox::NoButton, this);
    question->setObjectName(u"replaceQuestion"_s);
    QPushButton *replace = question->addButton(u"&Replace"_s, QMessageBox::AcceptRole);
    replace->setObjectName(u"replaceButton"_s);
    QPushButton *keep = question->addButton(QMessageBox::Cancel);
    keep->setObjectName(u"keepButton"_s);
    question->setDefaultButton(keep);
    question->setAttribute(Qt::WA_DeleteOnClose);
    connect(question, &QMessageBox::finished, this, [this, question, replace, options] {
        // Any outcome but Replace, closing the box included, leaves the output path focused and
        // selected so it can be retyped.
        if (question->clickedButton() != replace) {
            outputEdit_->setFocus();
            outputEdit_->selectAll();
            return;
        }
        MakerOptions confirmed = options;
        confirmed.replaceExisting = true;
        // confirmedOutput_ is not set here, so a later Create for the same existing file asks
        // again.
        start(confirmed);
    });
    question->open();
}

void MakerWindow::start(const MakerOptions &o)
{
    // The installation's repository folder may not exist yet; any other folder must.
    const QString folder = QFileInfo(o.outputPath).absolutePath();
    // Both sides are cleaned paths, as the constructor cleaned defaultSaveFolder_, so separators
    // or a trailing slash do not stop the match.
    if (!o.outputPath.isEmpty() && QDir::cleanPath(folder) == defaultSaveFolder_)
        QDir().mkpath(folder);
    resultFrame_->hide();
    progressBar_->setValue(0);
    progressLabel_->clear();
    showStatus(u"Listing..."_s, false);
    setRunning(true);
    // showResult remembers running_, the options this run used, not what the form holds when the
    // run ends.
    running_ = o;
    maker_.start(o);
}

// Item 0 is a prompt with no data; each recent address follows with itself as data.
// addRecentTracker relies on item 0's empty data to do nothing.
void MakerWindow::showRecentTrackers()
{
    recentTrackersCombo_->clear();
    recentTrackersCombo_->addItem(memory_.recentTrackers.isEmpty() ? u"No trackers used before"_s
                                                                   : u"Add a tracker used before..."_s);
    for (const QString &address : std::as_const(memory_.recentTrackers))
        recentTrackersCombo_->addItem(address, address);
}

void MakerWindow::showRemembered()
{
    showRecentTrackers();
    webSeedsEdit_->setPlainText(memory_.webSeeds.join(u'\n'));
    // findData gives -1 for a value not in the list; std::max turns that into item 0, Automatic or
    // v1.
    pieceSizeCombo_->setCurrentIndex(std::max(0, pieceSizeCombo_->findData(memory_.pieceSize)));
    formatCombo_->setCurrentIndex(std::max(0, formatCombo_->findData(int(memory_.format))));
    privateCheck_->setChecked(memory_.isPrivate);
}

// The text is parsed into tiers; an address already in any tier leaves the text alone. Otherwise
// it becomes a new last tier and the text is rebuilt with a blank line between tiers: "a\nb" plus
// c becomes "a\nb\n\nc".
void MakerWindow::addRecentTracker(int index)
{
    const QString address = recentTrackersCombo_->itemData(index).toString();
    // Reset before any check, so the combo never stays showing an address.
    recentTrackersCombo_->setCurrentIndex(0);
    if (address.isEmpty())
        return;
    QList<QStringList> tiers = parseTrackerTiers(trackersEdit_->toPlainText());
    for (const QStringList &tier : std::as_const(tiers))
        if (tier.contains(address))
            return;
    // A tier of its own, as on the command line.
    tiers.append(QStringList{address});
    QStringList text;
    for (const QStringList &tier : std::as_const(tiers))
        text.append(tier.join(u'\n'));
    trackersEdit_->setPlainText(text.join(u"\n\n"_s));
}

// Called only after a successful run. The trackers used are merged in front of the recent list,
// the store is written at once, and the combo is refreshed. lastFolder becomes the parent of the
// shared path, so later dialogs start next to it.
void MakerWindow::remember(const MakerOptions &o)
{
    memory_.recentTrackers = withTrackersUsed(memory_.recentTrackers, o.trackerTiers);
    memory_.webSeeds = o.webSeeds;
    memory_.lastFolder = QFileInfo(QDir::cleanPath(o.sourcePath)).absolutePath();
    memory_.pieceSize = o.pieceSize;
    memory_.isPrivate = o.isPrivate;
    memory_.format = o.format;
    saveMemory(store_, memory_);
    showRecentTrackers();
}

void MakerWindow::showProgress(const MakeProgress &p)
{
    // Progress that arrives once the maker no longer reports running is ignored, so it cannot
    // overwrite the shown result.
    if (!maker_.isRunning())
        return;
    if (p.phase == MakePhase::Listing) {
        progressBar_->setRange(0, 0); // busy: the total is not known yet
        progressLabel_->setText(
            u"Listing: %1 files, %2"_s.arg(p.filesListed).arg(formatBytes(p.bytesListed)));
        return;
    }
    // A maximum of 0 means listing left the bar busy; the first hashing report restores 0..1000
    // and the status text.
    if (progressBar_->maximum() == 0) {
        progressBar_->setRange(0, 1000);
        showStatus(u"Hashing..."_s, false);
    }
    // Computed in 64 bits before the int cast: 3 GiB done of 12 GiB gives 250. A zero total shows
    // 0 rather than dividing by zero.
    progressBar_->setValue(p.totalBytes > 0 ? int(p.bytesDone * 1000 / p.totalBytes) : 0);
    QString text = u"%1 of %2, piece %3 of %4"_s.arg(formatBytes(p.bytesDone), formatBytes(p.totalBytes))
                       .arg(p.piecesDone)
                       .arg(p.pieceCount);
    // Rate and time left are added only when known: a positive rate and a non-negative time.
    if (p.bytesPerSecond > 0)
        text += u", %1/s"_s.arg(formatBytes(qint64(p.bytesPerSecond)));
    if (p.msecondsLeft >= 0)
        text += u", %1 left"_s.arg(formatDuration(p.msecondsLeft));
    progressLabel_->setText(text);
}

void MakerWindow::showResult(const MakeResult &result)
{
    setRunning(false);
    // Restored in both branches, since a run that ends during listing would leave the bar busy.
    progressBar_->setRange(0, 1000);
    if (result.ok()) {
        remember(running_);
        // A successful run uses up the confirmation, so the next Create on an existing output asks
        // again.
        confirmedOutput_.clear();
        progressBar_->setValue(1000);
        resultPathEdit_->setText(QDir::toNativeSeparators(result.outputPath));
        infoHashEdit_->setText(result.infoHash);
        magnetEdit_->setText(result.magnetLink);
        for (QLineEdit *edit : {resultPathEdit_, infoHashEdit_, magnetEdit_})
            edit->setCursorPosition(0);
        QStringList skipped;
        for (const SkippedEntry &entry : result.skipped)
            skipped.append(u"%1 (%2)"_s.arg(QDir::toNativeSeparators(entry.path), entry.reason));
        skippedList_->setPlainText(skipped.join(u'\n'));
        // The left-out row appears only when something was skipped.
        skippedTitle_->setVisible(!skipped.isEmpty());
        skippedList_->setVisible(!skipped.isEmpty());
        resultFrame_->show();
        QString done = u"Done: %1 in %2 pieces of %3."_s.arg(formatBytes(result.totalBytes))
                           .arg(result.pieceCount)
                           .arg(formatBytes(result.pieceSize));
        if (!skipped.isEmpty())
            done += skipped.size() == 1 ? u" One link or special file was left out."_s
                                        : u" %1 links or special files were left out."_s.arg(skipped.size());
        showStatus(done, false);
    } else {
        progressBar_->setValue(0);
        progressLabel_->clear();
        // A cancel shows as plain status and any other failure as an error. Focus then moves to
        // the field the error concerns; any other error leaves focus where it is.
        showStatus(result.message, result.error != MakeError::Cancelled);
        QWidget *field = nullptr;
        switch (result.error) {
        case MakeError::MissingSource:
        case MakeError::UnreadableSource:
        case MakeError::EmptySource:
            field = sourceEdit_;
            break;
        case MakeError::InvalidTracker:
            field = trackersEdit_;
            break;
        case MakeError::InvalidWebSeed:
            field = webSeedsEdit_;
            break;
        case MakeError::NameNotUtf8:
            field = sourceEdit_;
            break;
        case MakeError::InvalidOutput:
        case MakeError::OutputExists:
        case MakeError::WriteFailed:
            field = outputEdit_;
            break;
        default:
            break;
        }
        if (field)
            field->setFocus();
    }
    // Emitted for every result: success, failure and cancel alike.
    emit runFinished(result);
}

void MakerWindow::setRunning(bool running)
{
    for (QWidget *w : std::as_const(formWidgets_))
        w->setEnabled(!running);
    cancelButton_->setEnabled(running);
}

void MakerWindow::showStatus(const QString &text, bool isError)
{
    statusLabel_->setText(text);
    statusLabel_->setStyleSheet(isError ? u"color: #b00020;"_s : QString());
    // Besides the colour, the state is kept as a dynamic property on the label.
    statusLabel_->setProperty("isError", isError);
}

void MakerWindow::chooseFile()
{
    // Starts in the current source, or in the last remembered folder when the source is empty.
    const QString path = QFileDialog::getOpenFileName(this, u"File to Share"_s, startFolder());
    if (!path.isEmpty())
        setSource(path);
}

void MakerWindow::chooseFolder()
{
    const QString path = QFileDialog::getExistingDirectory(this, u"Folder to Share"_s, startFolder());
    if (!path.isEmpty())
        setSource(path);
}

void MakerWindow::chooseOutput()
{
    // The dialog starts at the current output path, so its folder and name are offered.
    const QString path = QFileDialog::getSaveFileName(this, u"Save Torrent As"_s, outputEdit_->text(),
                                                      u"Torrent files (*.torrent)"_s);
    if (path.isEmpty())
        return;
    // Marks the output as chosen, so later source changes no longer overwrite it.
    outputEdited_ = true;
    // The dialog has already asked before choosing a file that exists.
    confirmedOutput_ = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    outputEdit_->setText(QDir::toNativeSeparators(path));
}

QString MakerWindow::startFolder() const
{
    const QString source = sourceEdit_->text().trimmed();
    // The trimmed source is returned as typed, so it may be a file's path rather than a folder.
    return source.isEmpty() ? memory_.lastFolder : source;
}

void MakerWindow::dragEnterEvent(QDragEnterEvent *event)
{
    // A drag is accepted only when no run is going and it carries exactly one local path.
    // dropEvent checks both again, since a run may start between enter and drop.
    if (!maker_.isRunning() && !droppedPath(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MakerWindow::dropEvent(QDropEvent *event)
{
    const QString path = droppedPath(event->mimeData());
    if (maker_.isRunning() || path.isEmpty())
        return;
    setSource(path);
    event->acceptProposedAction();
}

void MakerWindow::closeEvent(QCloseEvent *event)
{
    // The worker notices within a piece; the maker's destructor waits for it.
    maker_.cancel();
    event->accept();
}

} // namespace tarnwell::maker
