// Real BitTorrent daemons for the remote hand-off's tests: transmission-daemon and
// qbittorrent-nox, each with its own configuration in a temporary folder, on a free loopback
// port, with or without a user name and password; stopped by their PID at the end. The torrents
// they hold are listed through their own interfaces (transmission-remote, qBittorrent's API by
// curl), never through the code under test.
#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPasswordDigestor>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/types.h>

namespace remote_test {

using namespace Qt::StringLiterals;

// A loopback port nobody listens on: bound once, then released.
inline int freePort()
{
    // The probe is destroyed on return, which frees the port; the number is free at that moment
    // but not reserved.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A small valid torrent named name; its info-hash in hash.
struct TestTorrent {
    QByteArray bytes;
    QString hash;
};
// The info dictionary is bencoded with its keys in sorted order: one 4096-byte file in a single
// 16384-byte piece whose 20-byte piece hash is filler. For name "ab" it reads
// d6:lengthi4096e4:name2:ab12:piece lengthi16384e6:pieces20:ZZ…e, and the hash is the lowercase
// hex SHA-1 of exactly those bytes.
inline TestTorrent makeTorrent(const QByteArray &name)
{
    const QByteArray info = "d6:lengthi4096e4:name" + QByteArray::number(name.size()) + ':' + name +
                            "12:piece lengthi16384e6:pieces20:" + QByteArray(20, 'Z') + 'e';
    return {"d8:announce25:http://127.0.0.1/announce4:info" + info + 'e',
            QString::fromLatin1(QCryptographicHash::hash(info, QCryptographicHash::Sha1).toHex())};
}

// Construction writes the configuration, starts the daemon and waits for its port; destruction
// stops it. Copying is deleted because one object owns the process and the folder.
class RemoteDaemon {
  public:
    enum class Kind { Transmission, QBittorrent };

    // user empty: no log-in asked.
    RemoteDaemon(Kind kind, QString user = {}, QString password = {})
        : kind_(kind), user_(std::move(user)), password_(std::move(password)), port_(freePort())
    {
        // The downloads folder exists before either configuration names it as the save folder.
        QDir().mkpath(downloads());
        if (kind_ == Kind::Transmission)
            writeTransmissionConfig();
        else
            writeQBittorrentConfig();
        // stdout and stderr go together into daemon.log, which log() reads back.
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setStandardOutputFile(dir_.filePath(u"daemon.log"_s));
        if (kind_ == Kind::Transmission)
            process_.start(u"transmission-daemon"_s, {u"-f"_s, u"-g"_s, dir_.filePath(u"config"_s)});
        else
            process_.start(u"qbittorrent-nox"_s, {u"--profile="_s + dir_.path()});
        // started_ is false when the process does not start within ten seconds, or exits instead
        // of answering on its port.
        started_ = process_.waitForStarted(10000) && waitUntilServing();
    }
    ~RemoteDaemon()
    {
        // A daemon that never started or has already exited needs no signal.
        if (process_.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(process_.processId()), SIGTERM);
        // SIGTERM gets fifteen seconds; after that SIGKILL, with five more seconds to end.
        if (!process_.waitForFinished(15000)) {
            ::kill(pid_t(process_.processId()), SIGKILL);
            process_.waitForFinished(5000);
        }
    }
    RemoteDaemon(const RemoteDaemon &) = delete;
    RemoteDaemon &operator=(const RemoteDaemon &) = delete;

    bool isServing() const { return started_; }
    int port() const { return port_; }
    QString address() const { return u"http://127.0.0.1:%1"_s.arg(port_); }
    QString downloads() const { return dir_.filePath(u"downloads"_s); }
    QString log() const
    {
        QFile f(dir_.filePath(u"daemon.log"_s));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // What the daemon holds: info-hash → its save folder, category or label, and paused.
    struct Held {
        // Cleaned with QDir::cleanPath, so "…/downloads/" and "…/downloads" compare equal.
        QString savePath;
        QString category;
        bool paused = false;
        bool settled = false; // done checking its files: paused or not is final
    };
    // Each call asks the daemon afresh through curl; nothing is cached.
    QHash<QString, Held> torrents() const
    {
        return kind_ == Kind::Transmission ? transmissionTorrents() : qbittorrentTorrents();
    }
    // The info-hashes transmission-remote lists.
    QStringList listedByTransmissionRemote() const
    {
        // transmission-remote takes host:port as its first argument, with --auth only when a user
        // is set.
        QStringList args{u"127.0.0.1:%1"_s.arg(port_)};
        if (!user_.isEmpty())
            args << u"--auth"_s << user_ + u':' + password_;
        args << u"-t"_s << u"all"_s << u"-i"_s;
        const QString out = run(u"transmission-remote"_s, args);
        QStringList hashes;
        // The "-i" listing prints one "Hash: <hex>" line per torrent; mid(6) keeps only the hex.
        for (const QString &line : out.split(u'\n'))
            if (line.trimmed().startsWith(u"Hash: "_s))
                hashes << line.trimmed().mid(6);
        return hashes;
    }

  private:
    // Gives only stdout; a program that cannot start or runs past fifteen seconds gives the empty
    // text.
    static QString run(const QString &program, const QStringList &args)
    {
        QProcess p;
        p.start(program, args);
        if (!p.waitForFinished(15000))
            return {};
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    bool waitUntilServing()
    {
        // The daemon listens some moments after it started: its port answers, or it has ended.
        const auto answers = [this] {
            QTcpSocket socket;
            socket.connectToHost(u"127.0.0.1"_s, quint16(port_));
            return socket.waitForConnected(500);
        };
        // The poll stops at the first answer or exit, up to 20 s; the final state check tells a
        // daemon that answered from one that ended.
        return QTest::qWaitFor([&] { return process_.state() != QProcess::Running || answers(); }, 20000) &&
               process_.state() == QProcess::Running;
    }

    void writeTransmissionConfig()
    {
        QDir().mkpath(dir_.filePath(u"config"_s));
        // RPC binds to loopback on port_, with the whitelists off so local requests are not
        // refused. DHT, LPD, PEX, uTP and port forwarding are off, and peers use another free
        // loopback port.
        QJsonObject s{
            {u"rpc-enabled"_s, true},
            {u"rpc-bind-address"_s, u"127.0.0.1"_s},
            {u"rpc-port"_s, port_},
            {u"rpc-authentication-required"_s, !user_.isEmpty()},
            {u"rpc-username"_s, user_},
            {u"rpc-password"_s, password_},
            {u"rpc-whitelist-enabled"_s, false},
            {u"rpc-host-whitelist-enabled"_s, false},
            {u"dht-enabled"_s, false},
            {u"lpd-enabled"_s, false},
            {u"pex-enabled"_s, false},
            {u"utp-enabled"_s, false},
            {u"port-forwarding-enabled"_s, false},
            {u"peer-port"_s, freePort()},
            {u"bind-address-ipv4"_s, u"127.0.0.1"_s},
            {u"bind-address-ipv6"_s, u"::1"_s},
            {u"download-dir"_s, downloads()},
            {u"message-level"_s, 1},
        };
        // The daemon is started with -g pointing at the config folder, so it reads settings.json
        // from there.
        QFile f(dir_.filePath(u"config/settings.json"_s));
        if (f.open(QIODevice::WriteOnly))
            f.write(QJsonDocument(s).toJson());
    }

    void writeQBittorrentConfig()
    {
        // This version's password is PBKDF2-HMAC-SHA512, 100000 rounds, a 16-byte salt.
        QByteArray passwordLine;
        if (!user_.isEmpty()) {
            // A fresh random salt per daemon; the 64-byte key and the salt are stored base64 as
            // "@ByteArray(salt:key)".
            QByteArray salt(16, '\0');
            for (char &c : salt)
                c = char(QRandomGenerator::global()->bounded(256));
            const QByteArray key = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha512,
                                                                      password_.toUtf8(), salt, 100000, 64);
            passwordLine = "WebUI\\Username=" + user_.toUtf8() + "\nWebUI\\Password_PBKDF2=\"@ByteArray(" +
                           salt.toBase64() + ':' + key.toBase64() + ")\"\n";
        }
        // --profile=dir_ means the configuration is read from qBittorrent/config/qBittorrent.conf
        // inside the temporary folder.
        QDir().mkpath(dir_.filePath(u"qBittorrent/config"_s));
        QFile f(dir_.filePath(u"qBittorrent/config/qBittorrent.conf"_s));
        if (!f.open(QIODevice::WriteOnly))
            return;
        // Peer discovery and UPnP are off and the session is bound to lo. Host-header and CSRF
        // checks are off so plain curl requests pass, and LocalHostAuth is on only when a user is
        // set, so without one loopback requests need no log-in.
        f.write(
            "[LegalNotice]\nAccepted=true\n\n"
            "[BitTorrent]\nSession\\DHTEnabled=false\nSession\\PeXEnabled=false\nSession\\LSDEnabled=false\n"
            "Session\\Port=" +
            QByteArray::number(freePort()) + "\nSession\\DefaultSavePath=" + downloads().toUtf8() +
            "\nSession\\Interface=lo\nSession\\InterfaceName=lo\n\n"
            "[Preferences]\nConnection\\UPnP=false\nConnection\\ResolvePeerCountries=false\n"
            "General\\Locale=en\nWebUI\\Address=127.0.0.1\nWebUI\\Port=" +
            QByteArray::number(port_) + "\nWebUI\\HostHeaderValidation=false\nWebUI\\CSRFProtection=false\n" +
            "WebUI\\LocalHostAuth=" + (user_.isEmpty() ? "false" : "true") + "\n" + passwordLine);
    }

    // -s keeps curl's progress output out of the captured text.
    QString curl(const QStringList &args) const { return run(u"curl"_s, QStringList{u"-s"_s} + args); }

    QHash<QString, Held> qbittorrentTorrents() const
    {
        // With a user, the log-in stores its session cookie in the jar (-c) and the list request
        // sends it back (-b); without one, no log-in runs.
        const QString jar = dir_.filePath(u"cookies"_s);
        if (!user_.isEmpty())
            curl({u"-c"_s, jar, u"--data-urlencode"_s, u"username="_s + user_, u"--data-urlencode"_s,
                  u"password="_s + password_, address() + u"/api/v2/auth/login"_s});
        const QString out = curl({u"-b"_s, jar, address() + u"/api/v2/torrents/info"_s});
        QHash<QString, Held> held;
        // Output that is not a JSON array gives an empty list, and so an empty result.
        const QJsonArray list = QJsonDocument::fromJson(out.toUtf8()).array();
        for (const QJsonValue &v : list) {
            const QJsonObject t = v.toObject();
            // States starting with "paused" or "stopped" count as paused; "checking…" and
            // "allocating" count as not yet settled.
            const QString state = t.value(u"state"_s).toString();
            held.insert(t.value(u"hash"_s).toString(),
                        Held{QDir::cleanPath(t.value(u"save_path"_s).toString()),
                             t.value(u"category"_s).toString(),
                             state.startsWith(u"paused"_s) || state.startsWith(u"stopped"_s),
                             !state.startsWith(u"checking"_s) && state != u"allocating"_s});
        }
        return held;
    }

    QHash<QString, Held> transmissionTorrents() const
    {
        const QString body =
            uR"({"method":"torrent-get","arguments":{"fields":["hashString","downloadDir","labels","status"]}})"_s;
        QStringList auth;
        if (!user_.isEmpty())
            auth << u"-u"_s << user_ + u':' + password_;
        const QString url = address() + u"/transmission/rpc"_s;
        // The first answer is a 409 that names the session id.
        const QString head = curl(auth + QStringList{u"-i"_s, u"-d"_s, body, url});
        QString id;
        for (const QString &line : head.split(u'\n'))
            if (line.startsWith(u"X-Transmission-Session-Id:"_s, Qt::CaseInsensitive))
                id = line.section(u':', 1).trimmed();
        // The same request is sent again, now carrying the session id.
        const QString out =
            curl(auth + QStringList{u"-H"_s, u"X-Transmission-Session-Id: "_s + id, u"-d"_s, body, url});
        QHash<QString, Held> held;
        // Missing keys yield an empty array, so an unparsable answer gives no torrents.
        const QJsonArray list = QJsonDocument::fromJson(out.toUtf8())
                                    .object()[u"arguments"_s]
                                    .toObject()[u"torrents"_s]
                                    .toArray();
        for (const QJsonValue &v : list) {
            const QJsonObject t = v.toObject();
            const QJsonArray labels = t.value(u"labels"_s).toArray();
            // Status 0 is stopped, and only the first label is kept as the category.
            held.insert(t.value(u"hashString"_s).toString(),
                        Held{QDir::cleanPath(t.value(u"downloadDir"_s).toString()),
                             labels.isEmpty() ? QString() : labels.first().toString(),
                             t.value(u"status"_s).toInt() == 0,
                             // 1 and 2: waiting to check, checking
                             t.value(u"status"_s).toInt() != 1 && t.value(u"status"_s).toInt() != 2});
        }
        return held;
    }

    Kind kind_;
    QString user_;
    QString password_;
    int port_;
    // dir_ is declared before process_, so it is destroyed after it: the destructor body stops the
    // daemon before the folder it writes to is removed.
    QTemporaryDir dir_;
    QProcess process_;
    bool started_ = false;
};

} // namespace remote_test
