// The settings file's format, without the file: what the store reads from its bytes and writes
// back. Qt Core only, so the fuzz target builds it on its own.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QList>
#include <QString>

namespace tarnwell::settings {

struct Value {
    QString name;
    QString text;
};

// One "[key]" and the lines under it. A key line that can't be read starts a section of its
// own with `readable` false, so the values under it are never taken for another key's.
struct Section {
    bool readable = true;
    QString path;
    QList<Value> values;
    QHash<QString, qsizetype> index; // case-folded value name -> position in `values`
    // Lines of this section that can't be read (the key line first when it is unreadable),
    // bytes as they were, written back unchanged after the section's values.
    QByteArrayList kept;
};

// The whole file. Lines before the first key that are neither blank nor comments can't be read
// either: they are kept in a first section without a key.
struct Document {
    QList<Section> sections;
    QHash<QString, qsizetype> index; // case-folded key path -> position in `sections`

    const Value *find(const QString &keyPath, const QString &valueName) const;
    // Sets a value, adding its key and its name as given when they are new; a name already
    // there keeps the spelling it was first written with.
    void set(const QString &keyPath, const QString &valueName, const QString &text);
    qsizetype keptLines() const;
};

// Every line that can be read is read, in time proportional to the bytes; lines that can't
// (not UTF-8, no "=", a value outside any key, a key line without its "]") are kept as bytes.
// Of two values of one name in one key the later wins.
Document parse(const QByteArray &bytes);
QByteArray serialize(const Document &doc);

QString fold(const QString &name);

} // namespace tarnwell::settings
