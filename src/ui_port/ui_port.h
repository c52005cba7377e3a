#pragma once
// The narrow seam between the Hub's logic and its UI.
//
// The logic never includes a UI toolkit header. It sees the main window's UiBridge through UiPort
// (UI thread only) and reaches the UI thread from anywhere through WeakWindow::post, which queues a
// closure to the UI event loop. A closure runs only on the UI thread and only while the window exists;
// otherwise it is dropped unrun (its captured payload is released either way).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace hub {

// An application's state as its card shows it.
enum class AppStatus : std::int32_t {
  Checking = 0,
  Available = 1,
  Installed = 2,
  UpdateAvailable = 3,
  Downloading = 4,
  Installing = 5,
  Unavailable = 6,
  Failed = 7,
  Plugin = 8,
  SavedToDownloads = 9,
};

// A decoded image: 8-bit RGBA pixels, row by row. Two images are equal when they share their pixels
// (or both are empty), so an unchanged icon never counts as a row change.
struct Image {
  int width = 0;
  int height = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> rgba;

  bool empty() const noexcept { return !rgba || width <= 0 || height <= 0; }
  bool operator==(const Image& o) const noexcept {
    return (empty() && o.empty()) || (rgba == o.rgba && width == o.width && height == o.height);
  }
};

// One row of UiBridge.apps.
struct AppTile {
  Image icon;
  std::string description;
  std::string download_url;
  std::string message;
  std::string id;
  std::string installed_version;
  std::string latest_version;
  std::string name;
  std::string release_notes_url;
  std::string homepage;
  float progress = 0.0f;
  std::int32_t status = 0;

  bool operator==(const AppTile&) const = default;
};

// One block of release-notes text.
struct NotesBlock {
  enum Kind : std::int32_t { Heading = 0, Body = 1, ListItem = 2 };
  std::int32_t kind = Body;
  std::string text;

  bool operator==(const NotesBlock&) const = default;
};

// UiBridge's scalar properties. Each value's name is the property's name on the UI side; adding one
// is an enumerator and its name here and the property's declaration in UiBridge.
enum class UiText : std::size_t { HubVersion, StatusText, ReleaseNotesTitle, TooltipText };
enum class UiFlag : std::size_t { CollectingLogs, ReleaseNotesLoading, ReleaseNotesOpen, Refreshing };
inline constexpr std::size_t UI_TEXT_COUNT = 4;
inline constexpr std::size_t UI_FLAG_COUNT = 4;

constexpr std::string_view ui_prop_name(UiText p) noexcept {
  constexpr std::string_view names[UI_TEXT_COUNT] = {"hub_version", "status_text", "release_notes_title",
                                                     "tooltip_text"};
  return names[static_cast<std::size_t>(p)];
}
constexpr std::string_view ui_prop_name(UiFlag p) noexcept {
  constexpr std::string_view names[UI_FLAG_COUNT] = {"collecting_logs", "release_notes_loading",
                                                     "release_notes_open", "refreshing"};
  return names[static_cast<std::size_t>(p)];
}

// UiBridge's callbacks, in declaration order.
enum class Callback {
  CheckHubUpdates,
  CloseReleaseNotes,
  StartCollectingLogs,
  StartDownload,
  StartInstall,
  LaunchApp,
  OpenUrl,
  StartRefresh,
  ShowDownload,
  ShowReleaseNotes,
};
inline constexpr std::size_t CALLBACK_COUNT = 10;

// A callback handler; the argument is the app id or URL, empty for callbacks without one.
using CallbackHandler = std::function<void(std::string_view)>;

// The main window and its UiBridge as the logic sees them. UI thread only.
class UiPort {
 public:
  virtual ~UiPort() = default;

  // apps: a whole new model (every card is recreated) or one replaced row.
  virtual void set_apps(std::vector<AppTile> rows) = 0;
  virtual bool has_apps_model() const = 0;  // false until the first set_apps
  virtual std::size_t app_count() const = 0;
  virtual AppTile app_row(std::size_t index) const = 0;          // index < app_count()
  virtual void set_app_row(std::size_t index, AppTile row) = 0;  // equal rows notify nothing

  // The scalar properties, by name (ui_prop_name gives the name UiBridge declares).
  virtual void set(UiText prop, std::string v) = 0;
  virtual std::string get(UiText prop) const = 0;
  virtual void set(UiFlag prop, bool v) = 0;
  virtual bool get(UiFlag prop) const = 0;

  virtual void set_release_notes(std::vector<NotesBlock> blocks) = 0;  // always a new model
  virtual std::vector<NotesBlock> release_notes() const = 0;

  // At most one handler per callback; installing replaces the previous one.
  virtual void set_handler(Callback cb, CallbackHandler handler) = 0;

  // The window itself: show it (an error text on failure) and ask for a redraw.
  virtual std::string show_window() = 0;
  virtual void request_redraw() = 0;
};

// Where posted closures go: implemented by the UI side, which queues them to its event loop.
class PostTarget {
 public:
  virtual ~PostTarget() = default;
  // Queues fn to the UI thread; runs posted closures in posting order. False when refused.
  virtual bool enqueue(std::function<void()> fn) = 0;
};

// Opens (target != nullptr) or closes (nullptr) the process-wide posting gate. While it is closed,
// every post is dropped. Closing it waits for posts that are being handed over right now.
void set_post_target(PostTarget* target) noexcept;

// A closure for the UI thread. It must be copyable; a payload that has to complete something when
// dropped unrun holds it in a shared_ptr whose destructor completes.
using UiClosure = std::function<void(UiPort&)>;

// The weak MainWindow handle: the UI thread's identity and a weak reference to the window.
class WeakWindow {
 public:
  WeakWindow() = default;
  WeakWindow(std::thread::id ui_thread, std::weak_ptr<UiPort> window)
      : ui_thread_(ui_thread), window_(std::move(window)) {}

  // The window, when called on the UI thread and the window still exists.
  std::shared_ptr<UiPort> lock() const;

  // Hands the closure to the UI thread. Never blocks; the poster learns nothing of the outcome.
  void post(UiClosure closure) const;

  std::thread::id ui_thread() const noexcept { return ui_thread_; }

 private:
  std::thread::id ui_thread_;
  std::weak_ptr<UiPort> window_;
};

}  // namespace hub
