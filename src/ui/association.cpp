// GIO's headers use "signals" as a name, so this file stays free of Qt.
#include "ui/association.h"

#include <dlfcn.h>
#include <gio/gio.h>

namespace tarnwell::ui {

namespace {

// GIO is opened on first use rather than linked: the question is asked on a thread while the
// application connects to the display, and loading GIO and what it pulls in belongs there, not
// in the program's start before main().
struct Gio {
    decltype(&g_app_info_get_default_for_type) defaultForType = nullptr;
    decltype(&g_app_info_get_display_name) displayName = nullptr;
    decltype(&g_app_info_get_name) name = nullptr;
    decltype(&g_object_unref) unref = nullptr;

    static const Gio *get()
    {
        static const Gio kGio = [] {
            Gio g;
            void *lib = dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
            if (!lib)
                return g;
            g.defaultForType =
                reinterpret_cast<decltype(g.defaultForType)>(dlsym(lib, "g_app_info_get_default_for_type"));
            g.displayName =
                reinterpret_cast<decltype(g.displayName)>(dlsym(lib, "g_app_info_get_display_name"));
            g.name = reinterpret_cast<decltype(g.name)>(dlsym(lib, "g_app_info_get_name"));
            g.unref = reinterpret_cast<decltype(g.unref)>(dlsym(lib, "g_object_unref"));
            if (!g.defaultForType || !g.displayName || !g.name || !g.unref)
                g = Gio();
            return g;
        }();
        return kGio.defaultForType ? &kGio : nullptr;
    }
};

// Null when there is none; the caller unrefs it.
GAppInfo *defaultTorrentApp(const Gio &gio)
{
    return gio.defaultForType("application/x-bittorrent", FALSE);
}

} // namespace

bool torrentTypeHasDefaultApp()
{
    const Gio *gio = Gio::get();
    if (!gio)
        return true; // nothing to ask: no warning on a guess
    GAppInfo *app = defaultTorrentApp(*gio);
    if (!app)
        return false;
    gio->unref(app);
    return true;
}

std::string torrentHandlerName()
{
    const Gio *gio = Gio::get();
    if (!gio)
        return {};
    GAppInfo *app = defaultTorrentApp(*gio);
    if (!app)
        return {};
    const char *name = gio->displayName(app);
    std::string out = name ? name : "";
    if (out.empty())
        if (const char *plain = gio->name(app))
            out = plain;
    gio->unref(app);
    return out;
}

} // namespace tarnwell::ui
