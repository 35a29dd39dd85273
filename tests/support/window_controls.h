// Finds a window's controls by objectName, as assistive technology and the user's scripts do:
// the views keep their widgets to themselves.
#pragma once

#include <QObject>
#include <QString>
#include <QTest>

namespace tarnwell::testing {

// The one object of type W named name under root; fails the test (and gives null) when there
// is none or more than one.
template <typename W> W *control(const QObject *root, const char *name)
{
    const QList<W *> found = root->findChildren<W *>(QString::fromLatin1(name));
    if (found.size() != 1) {
        QTest::qFail(
            qPrintable(QStringLiteral("%1 controls named %2").arg(found.size()).arg(QLatin1String(name))),
            __FILE__, __LINE__);
        return nullptr;
    }
    return found.first();
}

} // namespace tarnwell::testing
