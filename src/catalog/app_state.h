#pragma once

#include <QString>

namespace tarnwell {

// The program-wide values of Tarnwell, owned by the application object and handed by
// reference to the windows and controllers that read or change them.
struct AppState {
    QString ServerBase;         // "http://" + CatalogHost + "/tarnfold/", always ends with "/"
    QString AppVersion;         // "major.minor"
    QString InstallId;          // read from the settings, or made on the first start
    QString ProgramFolder;      // folder of the running program, without a trailing "/"
    bool Connected = false;     // written only by Connect and Stop
    bool UpdateChecked = false; // the update check runs once per run
    bool PatchPending = false;  // a patch is stored: start tools/engine at exit
    QString BrowserQuery;       // address box text at the last Enter
};

} // namespace tarnwell
