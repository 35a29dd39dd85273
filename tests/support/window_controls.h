// Finds a window's controls by objectName, as assistive technology and the user's scripts do:
// the views keep their widgets to themselves.
#pragma once

#include <QMenu>
#include <QObject>
#include <QString>
#include <QTest>
#include <QWidget>

namespace tarnwell::testing {

namespace detail {

// The objects named name under root, not looking into other windows (a message window the main
// window owns) but into its menus.
template <typename W> void collect(const QObject *root, const QString &name, QList<W *> &found)
{
    for (QObject *child : root->children()) {
        if (auto *w = qobject_cast<W *>(child); w && child->objectName() == name)
            found << w;
        auto *widget = qobject_cast<QWidget *>(child);
        if (widget && widget->isWindow() && !qobject_cast<QMenu *>(widget))
            continue;
        collect(child, name, found);
    }
}

} // namespace detail

// The one object of type W named name in root's window; fails the test (and gives null) when
// there is none or more than one.
template <typename W> W *control(const QObject *root, const char *name)
{
    QList<W *> found;
    detail::collect(root, QString::fromLatin1(name), found);
    if (found.size() != 1) {
        QTest::qFail(
            qPrintable(QStringLiteral("%1 controls named %2").arg(found.size()).arg(QLatin1String(name))),
            __FILE__, __LINE__);
        return nullptr;
    }
    return found.first();
}

} // namespace tarnwell::testing
