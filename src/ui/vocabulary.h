// The words the windows speak between them, each spelled once: the main window's tabs.
#pragma once

namespace tarnwell::ui {

// The tabs of the main window, in their order.
enum class Tab { Torrents, Upload, Search, News, WebBrowser };
inline constexpr int kTabCount = 5;

} // namespace tarnwell::ui
