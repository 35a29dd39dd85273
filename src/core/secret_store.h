// Where passwords are kept: the desktop's secret store in the program, a test's own in tests.
// PasswordKeeper asks the store and, when there is none, the user, once per run.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tarnwell::core {

class SecretStore {
  public:
    enum class Status {
        Ok,
        Missing,     // the store holds nothing under that account
        Unavailable, // there is no secret store on this desktop
        Failed,      // the store said no (locked, refused): error says why
    };
    struct Answer {
        Status status = Status::Failed;
        QString secret;
        QString error;
    };
    using Done = std::function<void(const Answer &answer)>;

    virtual ~SecretStore() = default;
    // Each calls done exactly once, now or later.
    virtual void read(const QString &account, Done done) = 0;
    virtual void write(const QString &account, const QString &secret, Done done) = 0;
};

class PasswordKeeper : public QObject {
    Q_OBJECT
  public:
    // Asks the user for the password of account; answer(nullopt) when the user declined.
    using Ask =
        std::function<void(const QString &account, std::function<void(std::optional<QString>)> answer)>;

    // The store outlives the keeper.
    PasswordKeeper(SecretStore &store, Ask ask, QObject *parent = nullptr);

    // The password of account: from the store, or, with no store to ask, the one given this
    // run, or the user's answer. Nothing when the user declined.
    void password(const QString &account, std::function<void(std::optional<QString>)> done);
    // Stores the password; with no store it is kept for this run. done(text) says where it
    // went, as a sentence, and whether that failed.
    void store(const QString &account, const QString &secret,
               std::function<void(bool ok, const QString &text)> done);
    // A password the client refused: the next use asks again.
    void forget(const QString &account);

  private:
    SecretStore &store_;
    Ask ask_;
    QHash<QString, QString> thisRun_;
};

} // namespace tarnwell::core
