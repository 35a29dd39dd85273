// GIO's headers use "signals" as a name, so this file stays free of Qt.
#include "ui/association.h"

#include <gio/gio.h>

namespace tarnwell {

namespace {

GAppInfo *defaultTorrentApp()
{
    return g_app_info_get_default_for_type("application/x-bittorrent", FALSE);
}

} // namespace

bool TorrentTypeHasDefaultApp()
{
    GAppInfo *app = defaultTorrentApp();
    if (!app)
        return false;
    g_object_unref(app);
    return true;
}

std::string TorrentHandlerName()
{
    GAppInfo *app = defaultTorrentApp();
    if (!app)
        return {};
    const char *name = g_app_info_get_display_name(app);
    std::string out = name ? name : "";
    if (out.empty())
        if (const char *plain = g_app_info_get_name(app))
            out = plain;
    g_object_unref(app);
    return out;
}

} // namespace tarnwell
