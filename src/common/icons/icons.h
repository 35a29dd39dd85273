#pragma once

#include <QIcon>
#include <QString>

// The program's pictures, compiled into the tarnwell_icons resource.
namespace tarnwell::icons {

// Registers the resource; a static library's resources are not registered on their own.
// Call once before the first picture is used (safe to call again).
void init();

// Resource path of the picture of category `number` (protocol::kCategories); empty for any other
// number.
QString categoryPath(int number);
// Null icon for a number outside 1..11.
QIcon category(int number);

// Toolbar pictures with their disabled look.
QIcon connetti();
QIcon stop();

// Message window pictures (kinds 1, 2, 3).
inline constexpr char kMessageStop[] = ":/tarnwell/message/stop.svg";
inline constexpr char kMessageEsclamation[] = ":/tarnwell/message/esclamation.svg";
inline constexpr char kMessageSpunta[] = ":/tarnwell/message/spunta.svg";

inline constexpr char kWindowIcon[] = ":/tarnwell/tarnwell.svg";
inline constexpr char kAboutPicture[] = ":/tarnwell/about.svg";
inline constexpr char kDownloadPicture[] = ":/tarnwell/download.svg";
inline constexpr char kUpdatePicture[] = ":/tarnwell/update.svg";
inline constexpr char kRefresh[] = ":/tarnwell/refresh.svg";
inline constexpr char kGo[] = ":/tarnwell/go.svg";

} // namespace tarnwell::icons
