// Where the window layer gets its web views: the web module, loaded when a view is first needed
// (a web tab shown, Connect's banner, the home page, a rating or comment window). Until then
// no part of the web engine is in memory.
#pragma once

#include "browsing/web_module.h"

#include <QObject>

#include <functional>
#include <memory>

namespace tarnwell::ui {

class WebModuleHost : public QObject {
    Q_OBJECT
  public:
    // Makes the module; null when it cannot be made.
    using Loader = std::function<std::unique_ptr<browsing::WebModule>()>;

    explicit WebModuleHost(Loader load, QObject *parent = nullptr);
    ~WebModuleHost() override;

    // The module in that file, opened with QLibrary and never closed: its views live until the
    // program ends.
    static Loader moduleLoader(const QString &file);

    // Where pages send a ".torrent" they download, and how they ask where other files go; set
    // before the module is first needed.
    void setDownloadHandlers(browsing::WebModule::OpenTorrent openTorrent,
                             browsing::WebModule::ChooseSavePath chooseSavePath = {});

    // Whom the views trust besides the system (PEM, as the client core read its extra CA file),
    // and the hosts they reach by https only; either may come before or after the module loads.
    void setExtraAuthorities(const QByteArray &pem);
    void setHttpsOnlyHosts(const QStringList &hosts);

    // The module, loaded now when it is not yet; null when it cannot be loaded (it is not
    // tried again).
    browsing::WebModule *module();
    bool isLoaded() const { return module_ != nullptr; }

    // Said by whoever places a view made through this host.
    void announceView(QWidget *view) { emit viewMade(view); }

  signals:
    void loaded();
    // A web view was made and placed.
    void viewMade(QWidget *view);

  private:
    Loader load_;
    std::unique_ptr<browsing::WebModule> module_;
    bool failed_ = false;
    browsing::WebModule::OpenTorrent openTorrent_;
    browsing::WebModule::ChooseSavePath chooseSavePath_;
    browsing::WebTrust trust_;
};

} // namespace tarnwell::ui
