/*
 * Opens the catalogue's rating or comment page for one torrent in a single reusable window of each
 * kind. Both public entry points lead into show(). It turns the record's server file name into a
 * display name and makes a window through the web module only when none of ours holds that slot.
 * It then sets the caption, loads the page address built from the install id and the record, and
 * brings the window forward. Each Open pair keeps the window and its view between calls.
 */
#include "ui/community_windows.h"

#include "common/wire.h"
#include "protocol/formatting.h"
#include "ui/secondary_windows.h"
#include "ui/web_module_host.h"

#include <QWidget>

namespace tarnwell::ui {

CommunityWindows::CommunityWindows(WebModuleHost &module, SecondaryWindows &windows, QString installId,
                                   protocol::Endpoints endpoints, QObject *parent)
    : QObject(parent), module_(module), windows_(windows), installId_(std::move(installId)),
      endpoints_(std::move(endpoints))
{
}

void CommunityWindows::showRating(const protocol::TorrentRecord &record)
{
    show(true, record);
}

void CommunityWindows::showComments(const protocol::TorrentRecord &record)
{
    show(false, record);
}

void CommunityWindows::show(bool rating, const protocol::TorrentRecord &record)
{
    const auto displayName = protocol::displayName(record.serverFileName, endpoints_.catalogTag());
    if (!displayName)
        return; // a listed row always has one
    const SecondaryWindow which = rating ? SecondaryWindow::Rating : SecondaryWindow::Comments;
    Open &open = rating ? rating_ : comments_;
    // The window is rebuilt when ours was closed (the QPointer went null) or when the slot in
    // windows_ now holds another window; otherwise it is reused, so a repeated request only
    // changes the caption and the page.
    if (!open.window || windows_.window(which) != open.window) {
        browsing::WebModule *module = module_.module();
        // With no web module loaded nothing is shown, and rating_ and comments_ stay as they were.
        if (!module)
            return;
        browsing::PageWindow made;
        // The factory writes into made so that the view, not only the window, is known after
        // open() returns; if open() does not call it, made.window stays null.
        windows_.open<QWidget>(which, [&] {
            made =
                module->createPageWindow(windowName(which),
                                         rating ? browsing::WebViewIdentity{QStringLiteral("ratingbrow"),
                                                                            QStringLiteral("Rating page"),
                                                                            {}}
                                                : browsing::WebViewIdentity{QStringLiteral("pagecomment"),
                                                                            QStringLiteral("Comments page"),
                                                                            {}},
                                         rating ? kRatingLeastSize : kCommentLeastSize);
            return made.window;
        });
        if (!made.window)
            return; // the name is taken by a window that is not ours
        open = Open{made.window, made.view};
        // The view is announced once for each new window, never on reuse.
        module_.announceView(made.view->widget());
    }
    QWidget *window = open.window.data();
    // A record shown as "X" gets the caption "Rating:  X" or "Comment:  X", with the two spaces
    // kept.
    window->setWindowTitle((rating ? QStringLiteral("Rating:  ") : QStringLiteral("Comment:  ")) +
                           fromWire(displayName.value()));
    const std::string installId = toWire(installId_);
    // The rating address needs the display name and the record id, the comment address only the
    // record id; both take the install id in wire form.
    open.view->load(wireUrl(rating ? endpoints_.ratingUrl(installId, displayName.value(), record.id)
                                   : endpoints_.commentUrl(installId, record.id)));
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace tarnwell::ui
