/*
 * Shows one notification as a batch of one, and builds the balloon text: the body cut at its first
 * NUL, never left empty.
 */
#include "platform/notify.h"

namespace hub::platform {

Result<void> show_notification(std::string_view title, std::string_view body) {
  return show_notifications({Notification{std::string(title), std::string(body)}}).front();
}

std::string balloon_text(std::string_view body) {
  const std::string_view shown = body.substr(0, body.find('\0'));
  return shown.empty() ? std::string(1, ' ') : std::string(shown);
}

}  // namespace hub::platform
