// The words the windows speak between them, each spelled once: the main window's tabs, the
// secondary windows, the toolbar's buttons. Texts that others must see (an objectName, a
// toolbar key) are spelled here and nowhere else.
#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <optional>

namespace tarnwell::ui {

Q_NAMESPACE

// The tabs of the main window, in their order.
enum class Tab { Torrents, Upload, Search, News, WebBrowser };
Q_ENUM_NS(Tab)
inline constexpr int kTabCount = 5;

// The secondary windows, in the order they are closed when the program ends.
enum class SecondaryWindow { Message, Download, Comments, About, Rating, Update, Preferences };
Q_ENUM_NS(SecondaryWindow)
inline constexpr std::array kSecondaryWindowsInCloseOrder = {
    SecondaryWindow::Message, SecondaryWindow::Download, SecondaryWindow::Comments,   SecondaryWindow::About,
    SecondaryWindow::Rating,  SecondaryWindow::Update,   SecondaryWindow::Preferences};

// Its name (objectName): how tests and assistive technology find it.
inline QString windowName(SecondaryWindow window)
{
    switch (window) {
    case SecondaryWindow::Message:
        return QStringLiteral("msgx");
    case SecondaryWindow::Download:
        return QStringLiteral("downtor");
    case SecondaryWindow::Comments:
        return QStringLiteral("comm");
    case SecondaryWindow::About:
        return QStringLiteral("abouts");
    case SecondaryWindow::Rating:
        return QStringLiteral("ratinga");
    case SecondaryWindow::Update:
        return QStringLiteral("updat");
    case SecondaryWindow::Preferences:
        return QStringLiteral("prefs");
    }
    return {};
}

// The toolbar's buttons, and the keys the toolbar reports them by.
enum class ToolbarButton { Connect, Stop };
Q_ENUM_NS(ToolbarButton)

inline QString toolbarKey(ToolbarButton button)
{
    return button == ToolbarButton::Connect ? QStringLiteral("connect") : QStringLiteral("stop");
}

// The button of a key, compared exactly (letter case counts); nothing for any other key.
inline std::optional<ToolbarButton> toolbarButton(const QString &key)
{
    for (ToolbarButton button : {ToolbarButton::Connect, ToolbarButton::Stop})
        if (key == toolbarKey(button))
            return button;
    return std::nullopt;
}

} // namespace tarnwell::ui
