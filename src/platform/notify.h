#pragma once
// Desktop notifications: a title and a plain-text body, shown by the system's notification facility
// under the Hub's name, without sound, image or actions, for the facility's default duration.
//
// Linux: org.freedesktop.Notifications.Notify on the session bus (platform/session_bus.h: only a bus
// that is known, never one started for the purpose), the texts passed only as D-Bus string arguments.
// A server that announces "body-markup" interprets the body as markup, so the body's '&', '<' and '>'
// are escaped for it. One connection and one question about markup serve a whole batch.
//
// Windows: a notification-area balloon (Shell_NotifyIconW with NIF_INFO and NIIF_NOSOUND), which Windows
// 10 and later show as a toast; the icon leaves the notification area again a while after the last one.
//
// Every exchange of one batch shares one time limit, so a facility that never answers costs a batch at
// most NOTIFICATION_TIMEOUT.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace hub::platform {

// The application name every notification carries.
inline constexpr std::string_view NOTIFICATION_APP_NAME = "Brindlecot Hub";
// The longest one batch of notifications may take, from connecting to the last answer.
inline constexpr std::chrono::milliseconds NOTIFICATION_TIMEOUT{5000};

struct Notification {
  std::string title;
  std::string body;
};

// Shows the notifications one after another and returns once the facility has taken or refused each:
// one outcome per notification, in order. Blocks the calling thread for at most NOTIFICATION_TIMEOUT
// in all; what is left when the time is up fails at once. An error text is the facility's reason (or
// ours when there is no bus, or no time left).
std::vector<Result<void>> show_notifications(const std::vector<Notification>& batch);

// One notification: show_notifications of a batch of one.
Result<void> show_notification(std::string_view title, std::string_view body);

// The text a notification-area balloon is given below its title (Windows): the body up to its first
// NUL, which is as far as Windows reads it, or a single space when that is empty, since Windows takes
// an empty text as the request to remove the balloon.
std::string balloon_text(std::string_view body);

}  // namespace hub::platform
