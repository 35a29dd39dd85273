// GIO's headers use "signals" as a name, so this file stays free of Qt.
#include "ui/association.h"

#include <gio/gio.h>

namespace tarnwell {

bool TorrentTypeHasDefaultApp()
{
    GAppInfo *app = g_app_info_get_default_for_type("application/x-bittorrent", FALSE);
    if (!app)
        return false;
    g_object_unref(app);
    return true;
}

} // namespace tarnwell
