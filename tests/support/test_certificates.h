// Certificates made at run time with openssl for the HTTPS tests: never committed, each suite
// makes its own in a temporary folder.
#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace tarnwell::testing {

// Runs openssl in folder; the empty text on success, else what it said.
inline QString openssl(const QString &folder, const QStringList &args)
{
    using namespace Qt::StringLiterals;
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(u"openssl"_s, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return u"openssl "_s + args.join(u' ') + u": "_s + QString::fromLocal8Bit(p.readAllStandardError()) +
               p.errorString();
    return {};
}

// A CA and leaves for 127.0.0.1 signed by it (good, another host's, expired), and one signed by
// itself. Every leaf has the key leaf.key.
inline QString makeCertificates(const QString &dir)
{
    using namespace Qt::StringLiterals;
    const QString ec = u"ec_paramgen_curve:P-256"_s;
    const QList<QStringList> steps = {
        {u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, ec, u"-nodes"_s, u"-keyout"_s,
         u"ca.key"_s, u"-out"_s, u"ca.pem"_s, u"-days"_s, u"2"_s, u"-subj"_s, u"/CN=Tarnwell Test CA"_s,
         u"-addext"_s, u"basicConstraints=critical,CA:TRUE"_s, u"-addext"_s,
         u"keyUsage=critical,keyCertSign"_s},
        {u"req"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, ec, u"-nodes"_s, u"-keyout"_s, u"leaf.key"_s,
         u"-out"_s, u"leaf.csr"_s, u"-subj"_s, u"/CN=127.0.0.1"_s},
        // Qt matches the common name even beside alternative names: this one names the other host in both.
        {u"req"_s, u"-new"_s, u"-key"_s, u"leaf.key"_s, u"-out"_s, u"other.csr"_s, u"-subj"_s,
         u"/CN=other.example"_s},
    };
    for (const QStringList &args : steps)
        if (QString error = openssl(dir, args); !error.isEmpty())
            return error;
    // name, request, subjectAltName, days (-1: ended before it began)
    const struct {
        QString name, request, altName, days;
    } leaves[] = {
        {u"good"_s, u"leaf.csr"_s, u"IP:127.0.0.1,DNS:localhost"_s, u"2"_s},
        {u"other"_s, u"other.csr"_s, u"DNS:other.example"_s, u"2"_s},
        {u"expired"_s, u"leaf.csr"_s, u"IP:127.0.0.1"_s, u"-1"_s},
    };
    for (const auto &leaf : leaves) {
        QFile ext(dir + u"/"_s + leaf.name + u".ext"_s);
        if (!ext.open(QIODevice::WriteOnly) ||
            ext.write("subjectAltName=" + leaf.altName.toUtf8() + '\n') <= 0)
            return u"cannot write "_s + ext.fileName();
        ext.close();
        if (QString error =
                openssl(dir, {u"x509"_s, u"-req"_s, u"-in"_s, leaf.request, u"-CA"_s, u"ca.pem"_s,
                              u"-CAkey"_s, u"ca.key"_s, u"-CAcreateserial"_s, u"-days"_s, leaf.days,
                              u"-extfile"_s, ext.fileName(), u"-out"_s, leaf.name + u".pem"_s});
            !error.isEmpty())
            return error;
    }
    return openssl(dir,
                   {u"req"_s, u"-x509"_s, u"-key"_s, u"leaf.key"_s, u"-out"_s, u"self.pem"_s, u"-days"_s,
                    u"2"_s, u"-subj"_s, u"/CN=127.0.0.1"_s, u"-addext"_s, u"subjectAltName=IP:127.0.0.1"_s});
}

} // namespace tarnwell::testing
