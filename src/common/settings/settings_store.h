#pragma once

#include <QString>

namespace tarnwell::settings {

// The registry-like store shared by Tarnwell and engine: keys are paths of names separated
// by "\", each key holds named string values. Key and value names compare without regard
// to case. Reads of anything missing or unreadable give the empty text; writes never raise: one
// that fails is logged, and says so with false and writeError(), for callers whose user asked
// for it.
// A line of the file that can't be read costs only itself: it is kept and written back as it
// was; a file that can't be read at all is left alone.
class SettingsStore {
  public:
    // The store of the current user (GenericConfigLocation + "/Tarnwell/settings.conf").
    SettingsStore();
    // A store kept in the given file (tests, or a second store of the same user).
    explicit SettingsStore(QString filePath);

    QString regReadString(const QString &keyPath, const QString &valueName) const;
    bool regWriteString(const QString &keyPath, const QString &valueName, const QString &text);
    // Why the last write failed; empty after one that succeeded.
    const QString &writeError() const { return writeError_; }

    const QString &filePath() const { return path_; }
    static QString defaultFilePath();

  private:
    QString path_;
    // The last write found the lock held and waited its bound in vain (see regWriteString).
    bool lockBlocked_ = false;
    QString writeError_;
};

// The keys both programs use.
inline constexpr char kVerKey[] = "Software\\Tarnwell\\ver";
inline constexpr char kPathKey[] = "Software\\Tarnwell\\path";
inline constexpr char kIdKey[] = "Software\\Tarnwell\\ID";

// "major.minor" of this build, from the project's version ("1.0").
QString appVersion();

// A fresh 40-character installation identifier drawn from the system's random source.
QString newInstallId();

// Who this installation is, as read at start: the stored identifier, or a new one when none can
// be read (stored by recordStartup).
struct StartupIdentity {
    QString installId;
    bool isNew = false;
};
StartupIdentity readStartupIdentity(const SettingsStore &store);

// What Tarnwell records at every start: ver and path, and the identifier when it is new.
void recordStartup(SettingsStore &store, const QString &appVersion, const QString &programFolder,
                   const StartupIdentity &identity);

} // namespace tarnwell::settings
