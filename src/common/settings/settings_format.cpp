#include "common/settings/settings_format.h"

#include <QStringDecoder>

// File format, one item per line, UTF-8:
//   # comment
//   [Software\Tarnwell\ID]
//   String=Ab3...
// Names and values are stored with '%' escapes (%XX, two hex digits) for '%', control
// characters and the few characters that would change the line's meaning, so any text,
// a NUL included, survives a write and the file stays readable and hand-editable.

namespace tarnwell::settings {

namespace {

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

qsizetype addSection(Document &doc, Section section)
{
    doc.sections.append(std::move(section));
    return doc.sections.size() - 1;
}

} // namespace

QString fold(const QString &name)
{
    return name.toCaseFolded();
}

const Value *Document::find(const QString &keyPath, const QString &valueName) const
{
    const auto key = index.constFind(fold(keyPath));
    if (key == index.constEnd())
        return nullptr;
    const Section &section = sections[*key];
    const auto value = section.index.constFind(fold(valueName));
    return value == section.index.constEnd() ? nullptr : &section.values[*value];
}

void Document::set(const QString &keyPath, const QString &valueName, const QString &text)
{
    const QString folded = fold(keyPath);
    auto key = index.constFind(folded);
    if (key == index.constEnd())
        key = index.insert(folded, addSection(*this, Section{true, keyPath, {}, {}, {}}));
    Section &section = sections[*key];
    const QString name = fold(valueName);
    const auto value = section.index.constFind(name);
    if (value == section.index.constEnd()) {
        section.index.insert(name, section.values.size());
        section.values.append(Value{valueName, text});
    } else {
        section.values[*value].text = text;
    }
}

qsizetype Document::keptLines() const
{
    qsizetype n = 0;
    for (const Section &s : sections)
        n += s.kept.size();
    return n;
}

Document parse(const QByteArray &bytes)
{
    Document doc;
    qsizetype current = -1; // the section the next lines belong to; -1: before any key
    auto keep = [&](const QByteArray &line) {
        if (current < 0)
            current = addSection(doc, Section{false, {}, {}, {}, {}});
        doc.sections[current].kept.append(line);
    };

    qsizetype start = 0;
    // A UTF-8 byte order mark at the start of the file is no part of its first line.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        start = 3;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        // Kept lines are kept whole, a carriage return at their end included.
        const QByteArray raw = bytes.mid(start, end - start);
        start = end + 1;
        QByteArrayView text(raw);
        if (text.endsWith('\r'))
            text.chop(1);

        // A U+FEFF at the start of a line is part of it, not a byte order mark to drop.
        QStringDecoder decode(QStringDecoder::Utf8,
                              QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        const QString line = decode(text);
        if (decode.hasError()) {
            // A key line that can't be read still starts a key: the lines under it are not
            // the previous key's.
            if (raw.trimmed().startsWith('[')) {
                current = addSection(doc, Section{false, {}, {}, {}, {}});
            }
            keep(raw);
            continue;
        }
        const QStringView trimmed = trimBlanks(line);
        if (trimmed.isEmpty() || trimmed.startsWith(u'#') || trimmed.startsWith(u';'))
            continue;
        if (trimmed.startsWith(u'[')) {
            if (!trimmed.endsWith(u']') || trimmed.size() < 2) {
                current = addSection(doc, Section{false, {}, {}, {}, {}});
                keep(raw);
                continue;
            }
            const QString path = unescape(trimmed.sliced(1, trimmed.size() - 2));
            const QString folded = fold(path);
            auto it = doc.index.constFind(folded);
            if (it == doc.index.constEnd())
                it = doc.index.insert(folded, addSection(doc, Section{true, path, {}, {}, {}}));
            current = *it;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0 || current < 0 || !doc.sections[current].readable) {
            keep(raw);
            continue;
        }
        const QString name = unescape(trimBlanks(QStringView(line).first(eq)));
        const QString value = unescape(trimBlanks(QStringView(line).sliced(eq + 1)));
        Section &section = doc.sections[current];
        const QString folded = fold(name);
        const auto it = section.index.constFind(folded);
        if (it == section.index.constEnd()) {
            section.index.insert(folded, section.values.size());
            section.values.append(Value{name, value});
        } else {
            section.values[*it].text = value;
        }
    }
    return doc;
}

QByteArray serialize(const Document &doc)
{
    QByteArray out = QByteArrayLiteral("# Tarnwell settings. Names are compared without regard to case;\n"
                                       "# %XX stands for the character with hexadecimal code XX.\n");
    for (const Section &section : doc.sections) {
        if (section.readable)
            out += "\n[" + escape(section.path, kKeySpecial).toUtf8() + "]\n";
        else
            out += '\n';
        for (const Value &v : section.values)
            out += escape(v.name, kNameSpecial).toUtf8() + '=' + escape(v.text, {}).toUtf8() + '\n';
        for (const QByteArray &line : section.kept)
            out += line + '\n';
    }
    return out;
}

} // namespace tarnwell::settings
