/*
 * Registers the compiled resource once and turns category numbers and toolbar names into resource
 * paths and QIcons.
 */
#include "common/icons/icons.h"

#include "protocol/formatting.h"

// Q_INIT_RESOURCE must be used outside any namespace.
static void initTarnwellIconsResource()
{
    Q_INIT_RESOURCE(tarnwell_icons);
}

namespace tarnwell::icons {

void init()
{
    // The comma expression runs the registration and yields true; static initialisation runs it
    // only on the first call.
    static const bool kDone = (initTarnwellIconsResource(), true);
    (void)kDone;
}

QString categoryPath(int number)
{
    const std::string_view key = protocol::categoryImageKey(number);
    // An empty key yields an empty path, which category() turns into a null icon.
    if (key.empty())
        return {};
    return QStringLiteral(":/tarnwell/category/") + QLatin1StringView(key.data(), qsizetype(key.size())) +
           QStringLiteral(".svg");
}

QIcon category(int number)
{
    const QString path = categoryPath(number);
    return path.isEmpty() ? QIcon() : QIcon(path);
}

static QIcon withDisabled(const char *name)
{
    const QString base = QStringLiteral(":/tarnwell/toolbar/") + QString::fromLatin1(name);
    QIcon icon;
    icon.addFile(base + QStringLiteral(".svg"), {}, QIcon::Normal);
    // The disabled look comes from a sibling file, for example
    // ":/tarnwell/toolbar/stop-disabled.svg".
    icon.addFile(base + QStringLiteral("-disabled.svg"), {}, QIcon::Disabled);
    return icon;
}

QIcon connetti()
{
    return withDisabled("connetti");
}

QIcon stop()
{
    return withDisabled("stop");
}

} // namespace tarnwell::icons
