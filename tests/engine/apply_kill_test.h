#pragma once
// The kill tests' class; declared here so that moc's output is built on its own.

#include "patch_fixtures.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <string>
#include <vector>

// What the installation holds at a kill, and after the next start.
struct State;

class ApplyKillTest : public QObject {
    Q_OBJECT

  private:
    std::optional<tarnwell::patch::testing::ScratchDir> scratch_;
    std::string patchBytes_;
    std::string signature_;
    std::map<QString, int> table_; // "moment -> state" lines and how often they were seen

    std::filesystem::path inst() const { return scratch_->path() / "inst"; }
    std::filesystem::path tools() const { return inst() / "tools"; }
    std::filesystem::path settings() const { return scratch_->path() / "settings.conf"; }
    static std::vector<tarnwell::patch::testing::RawEntry> entries(bool fresh);
    void install();
    State look() const;
    static QProcess *startVictim(const QStringList &args,
                                 const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());
    QStringList applyArgs(const QString &phase, int index) const;
    void nextStartAndCheck(const QString &moment, const State &atKill);

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void killAtEveryMoment_data();
    void killAtEveryMoment();
    void killAtRandomMoments_data();
    void killAtRandomMoments();
};
