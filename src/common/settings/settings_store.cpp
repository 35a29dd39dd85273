#include "common/settings/settings_store.h"

#include "common/log.h"

#include "tarnwell_config.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QLockFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QThread>

#include <optional>

// File format, one item per line, UTF-8:
//   # comment
//   [Software\Tarnwell\ID]
//   String=Ab3...
// Names and values are stored with '%' escapes (%XX, two hex digits) for '%', control
// characters and the few characters that would change the line's meaning, so any text,
// a NUL included, survives a write and the file stays readable and hand-editable.

namespace tarnwell {

namespace {

struct Value {
    QString name;
    QString text;
};

struct Key {
    QString path;
    QList<Value> values;
};

using Document = QList<Key>;

// Blocked: something other than a file sits at the path; it is left alone.
enum class Load { Missing, Ok, Damaged, Blocked };

bool equalNames(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString escape(const QString &text, QStringView special)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool edgeBlank = c == u' ' && (i == 0 || i == text.size() - 1);
        if (c == u'%' || c.unicode() < 0x20 || c.unicode() == 0x7f || special.contains(c) || edgeBlank) {
            out += u'%';
            out += QString::number(c.unicode(), 16).rightJustified(2, u'0').toUpper();
        } else {
            out += c;
        }
    }
    return out;
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// A '%' not followed by two hex digits stays as it is: people editing the file by hand
// write "50%" and mean it.
QString unescape(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'%' && i + 2 < text.size()) {
            const int hi = hexDigit(text[i + 1]);
            const int lo = hexDigit(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += QChar(char16_t(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Only the blanks that escape() writes as %XX at the ends; QStringView::trimmed() would also
// take other Unicode blanks, which are stored as they are, from the ends of a text.
QStringView trimBlanks(QStringView text)
{
    while (!text.isEmpty() && (text.front() == u' ' || text.front() == u'\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\t'))
        text.chop(1);
    return text;
}

constexpr QStringView kKeySpecial = u"[]";
constexpr QStringView kNameSpecial = u"=[#;";

std::optional<Document> parse(const QByteArray &bytes)
{
    QStringDecoder decode(QStringDecoder::Utf8);
    const QString text = decode(bytes);
    if (decode.hasError())
        return std::nullopt;

    Document doc;
    qsizetype current = -1;
    const QStringList lines = text.split(u'\n');
    for (QString line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QStringView trimmed = trimBlanks(line);
        if (trimmed.isEmpty() || trimmed.startsWith(u'#') || trimmed.startsWith(u';'))
            continue;
        if (trimmed.startsWith(u'[')) {
            if (!trimmed.endsWith(u']'))
                return std::nullopt;
            const QString path = unescape(trimmed.sliced(1, trimmed.size() - 2));
            auto it =
                std::find_if(doc.begin(), doc.end(), [&](const Key &k) { return equalNames(k.path, path); });
            if (it == doc.end()) {
                doc.append(Key{path, {}});
                current = doc.size() - 1;
            } else {
                current = it - doc.begin();
            }
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0 || current < 0)
            return std::nullopt;
        const QString name = unescape(trimBlanks(QStringView(line).first(eq)));
        const QString value = unescape(trimBlanks(QStringView(line).sliced(eq + 1)));
        QList<Value> &values = doc[current].values;
        auto it = std::find_if(values.begin(), values.end(),
                               [&](const Value &v) { return equalNames(v.name, name); });
        if (it == values.end())
            values.append(Value{name, value});
        else
            it->text = value;
    }
    return doc;
}

QByteArray serialize(const Document &doc)
{
    QString out = QStringLiteral("# Tarnwell settings. Names are compared without regard to case;\n"
                                 "# %XX stands for the character with hexadecimal code XX.\n");
    for (const Key &key : doc) {
        out += QStringLiteral("\n[") + escape(key.path, kKeySpecial) + QStringLiteral("]\n");
        for (const Value &v : key.values)
            out += escape(v.name, kNameSpecial) + u'=' + escape(v.text, {}) + u'\n';
    }
    return out.toUtf8();
}

Load loadDocument(const QString &path, Document &doc)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return Load::Missing;
    if (!info.isFile())
        return Load::Blocked;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Load::Damaged;
    auto parsed = parse(file.readAll());
    if (!parsed)
        return Load::Damaged;
    doc = std::move(*parsed);
    return Load::Ok;
}

// Moves an unreadable settings file out of the way under a name of its own, so that a
// fresh file can take its place without losing what the old one held.
bool keepAside(const QString &path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 0; n < 1000; ++n) {
        QString target = path + QStringLiteral(".damaged-") + stamp;
        if (n > 0)
            target += u'-' + QString::number(n);
        if (QFileInfo::exists(target))
            continue;
        return QFile::rename(path, target);
    }
    return false;
}

} // namespace

SettingsStore::SettingsStore() : path_(defaultFilePath()) {}

SettingsStore::SettingsStore(QString filePath) : path_(std::move(filePath)) {}

QString SettingsStore::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Tarnwell/settings.conf");
}

QString SettingsStore::RegReadString(const QString &keyPath, const QString &valueName) const
{
    Document doc;
    if (loadDocument(path_, doc) != Load::Ok)
        return {};
    for (const Key &key : std::as_const(doc)) {
        if (!equalNames(key.path, keyPath))
            continue;
        for (const Value &v : key.values) {
            if (equalNames(v.name, valueName)) {
                const qsizetype nul = v.text.indexOf(QChar(u'\0'));
                return nul < 0 ? v.text : v.text.first(nul);
            }
        }
    }
    return {};
}

void SettingsStore::RegWriteString(const QString &keyPath, const QString &valueName, const QString &text)
{
    const QFileInfo info(path_);
    if (!QDir().mkpath(info.absolutePath())) {
        qCWarning(lcSettings, "cannot make %s: %s\\%s not written", qUtf8Printable(info.absolutePath()),
                  qUtf8Printable(keyPath), qUtf8Printable(valueName));
        return;
    }

    // Tarnwell and engine may write at the same moment: read, change and replace the file
    // under one lock so neither loses the other's value.
    QLockFile lock(path_ + QStringLiteral(".lock"));
    lock.setStaleLockTime(30000);
    // QLockFile's own waiting backs off to whole seconds; writes are short, so poll briefly.
    QDeadlineTimer deadline(10000);
    while (!lock.tryLock(0)) {
        if (lock.error() != QLockFile::LockFailedError || deadline.hasExpired()) {
            qCWarning(lcSettings, "cannot lock %s: %s\\%s not written", qUtf8Printable(path_),
                      qUtf8Printable(keyPath), qUtf8Printable(valueName));
            return;
        }
        QThread::msleep(5);
    }

    Document doc;
    switch (loadDocument(path_, doc)) {
    case Load::Missing:
    case Load::Ok:
        break;
    case Load::Damaged:
        if (!keepAside(path_)) {
            qCWarning(lcSettings, "%s is damaged and cannot be kept aside; not written",
                      qUtf8Printable(path_));
            return;
        }
        qCWarning(lcSettings, "%s was damaged; kept aside, a new one is started", qUtf8Printable(path_));
        doc.clear();
        break;
    case Load::Blocked:
        qCWarning(lcSettings, "cannot read %s; not written", qUtf8Printable(path_));
        return;
    }

    auto key =
        std::find_if(doc.begin(), doc.end(), [&](const Key &k) { return equalNames(k.path, keyPath); });
    if (key == doc.end()) {
        doc.append(Key{keyPath, {}});
        key = doc.end() - 1;
    }
    auto value = std::find_if(key->values.begin(), key->values.end(),
                              [&](const Value &v) { return equalNames(v.name, valueName); });
    if (value == key->values.end())
        key->values.append(Value{valueName, text});
    else
        value->text = text; // the name keeps the spelling it was first written with

    QSaveFile out(path_);
    const QByteArray bytes = serialize(doc);
    // A short write (a full disk) must not replace the file with a truncated one.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        qCWarning(lcSettings, "cannot write %s: %s", qUtf8Printable(path_),
                  qUtf8Printable(out.errorString()));
}

QString AppVersion()
{
    return QString::number(config::VersionMajor) + u'.' + QString::number(config::VersionMinor);
}

QString NewInstallId()
{
    static constexpr QStringView alphabet = u"0123456789ABCDEFGHILMNOPQRSTUVZYWKJXabcdefghilmnopqrstuvzywkjx";
    static_assert(alphabet.size() == 62);
    QString id;
    id.reserve(40);
    QRandomGenerator *random = QRandomGenerator::system();
    for (int i = 0; i < 40; ++i)
        id += alphabet[random->bounded(62)];
    return id;
}

QString RecordStartup(SettingsStore &store, const QString &appVersion, const QString &programFolder)
{
    store.RegWriteString(QString::fromLatin1(kVerKey), QStringLiteral("string"), appVersion);
    store.RegWriteString(QString::fromLatin1(kPathKey), QStringLiteral("string"), programFolder);
    QString id = store.RegReadString(QString::fromLatin1(kIdKey), QStringLiteral("String"));
    if (id.isEmpty()) {
        id = NewInstallId();
        store.RegWriteString(QString::fromLatin1(kIdKey), QStringLiteral("String"), id);
    }
    return id;
}

} // namespace tarnwell
