/*
 * Declares the QtTest case class for the settings store, built on its own so that moc's output for
 * it stays separate. Each private slot is one test function, and each slot ending in _data
 * supplies the rows for the slot of the same name without that suffix. The tests share a temporary
 * folder and a settings file path inside it.
 */
#pragma once
// The settings store tests' class; declared here so that moc's output is built on its own.

#include <QObject>
#include <QString>
#include <QTemporaryDir>

class SettingsTest : public QObject {
    Q_OBJECT

  private:
    // The folder and everything in it is removed when the test object is destroyed, so each run
    // starts without a settings file from earlier runs.
    QTemporaryDir dir_;
    // Points into a "cfg" subfolder of the temporary folder, which nothing in this class creates.
    QString file() const { return dir_.filePath(QStringLiteral("cfg/settings.conf")); }

  private slots:
    // QtTest calls init() before every test function.
    void init();
    void defaultFileIsUnderTheUsersConfigFolder();
    void namesCompareWithoutCase_data();
    void namesCompareWithoutCase();
    void rewriteKeepsTheFirstSpelling();
    void persistsAcrossStoresAndProcesses();
    void textsSurviveTheFile_data();
    void textsSurviveTheFile();
    void textIsCutAtNul_data();
    void textIsCutAtNul();
    void handEditedFileIsRead();
    void missingReadsEmptyAndFailedWritesAreIgnored();
    void unreadableLinesCostOnlyThemselves_data();
    void unreadableLinesCostOnlyThemselves();
    void unreadableIdIsReplacedAndKept();
    void fileThatCannotBeReadIsLeftAlone();
    void shortWriteNeverReplacesTheFile();
    void largeFileIsReadWhole();
    void lockThatIsNeverFreedWritesNothing();
    void lockWithoutALiveOwnerIsTakenOver_data();
    void lockWithoutALiveOwnerIsTakenOver();
    void twoProcessesWritingAtOnceLoseNothing();
    void appVersionIsMajorPointMinor();
    void freshIdentifiers();
    void startupSequence_data();
    void startupSequence();
};
