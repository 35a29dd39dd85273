#pragma once

#include <string>

namespace tarnwell::ui {

// True when the desktop has a default application for "application/x-bittorrent".
bool torrentTypeHasDefaultApp();

// The name of that application as the desktop shows it (UTF-8); empty when there is none.
std::string torrentHandlerName();

} // namespace tarnwell::ui
