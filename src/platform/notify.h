#pragma once
// Desktop notifications: a title and a plain-text body, shown by the system's notification facility
// under the Hub's name, without sound, image or actions, for the facility's default duration.
//
// Linux: org.freedesktop.Notifications.Notify on the session bus (DBUS_SESSION_BUS_ADDRESS, else
// $XDG_RUNTIME_DIR/bus), the texts passed only as D-Bus string arguments. A server that announces
// "body-markup" interprets the body as markup, so the body's '&', '<' and '>' are escaped for it. Every
// exchange with the bus shares one time limit.
//
// Windows: a notification-area balloon (Shell_NotifyIconW with NIF_INFO and NIIF_NOSOUND), which Windows
// 10 and later show as a toast; the icon leaves the notification area again a while after the last one.

#include <chrono>
#include <string_view>

#include "core/result.h"

namespace hub::platform {

// The application name every notification carries.
inline constexpr std::string_view NOTIFICATION_APP_NAME = "Brindlecot Hub";
// The longest one notification may take, from connecting to the server's answer.
inline constexpr std::chrono::milliseconds NOTIFICATION_TIMEOUT{5000};

// Shows one notification and returns once the facility has taken it. Blocks the calling thread for at
// most NOTIFICATION_TIMEOUT. The error text is the facility's reason (or ours when there is no bus).
Result<void> show_notification(std::string_view title, std::string_view body);

}  // namespace hub::platform
