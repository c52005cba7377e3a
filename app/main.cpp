// The Hub's process entry: the start-up sequence in its order, each failure's exit, the event loop
// and the normal shut-down (hub_process.h). The Hub reads no command-line arguments; main still takes
// them, as the toolkit's Windows entry point (WinMain) calls main(argc, argv).
#include <QtQml/qqmlextensionplugin.h>

#include "hub_process.h"
#include "platform/platform.h"
#include "quit_signals.h"

Q_IMPORT_QML_PLUGIN(AppWindowPlugin)

int main(int, char**) {
  // Before anything loads a library by name: none comes from the working folder.
  hub::platform::restrict_library_search();
  hub::app::install_quit_signals();
  hub::app::Hub hub;
  hub.start_crash_reporting();
  hub.start_logging();
  hub.start_self_update_hook();
  if (auto started = hub.start_runtime(); !started) return hub.exit_failed_start(started.error());
  if (auto started = hub.start_http_client(); !started) return hub.exit_failed_start(started.error());
  if (hub.hand_over_to_running_hub()) return hub.exit_handed_over();
  if (auto created = hub.create_main_window(); !created) return hub.exit_failed_start(created.error());
  hub.list_builtin_catalogue();
  hub.create_task_context();
  hub.install_handlers();
  hub.serve_show_requests();
  hub.spawn_first_tasks();
  if (auto shown = hub.show_window(); !shown) return hub.exit_failed_run(shown.error());
  if (auto ran = hub.run_event_loop(); !ran) return hub.exit_failed_run(ran.error());
  return hub.exit_normally();
}
