#pragma once
// TaskContext: the one bundle of shared state that every piece of background work needs. A plain value
// of six shared handles; a copy shares every member (nothing is duplicated) and no member is ever
// replaced after it is built. Changes to the UI go only through window.post (ui_port/ui_port.h).

#include <atomic>
#include <memory>

#include "http/http_client.h"
#include "runtime/runtime.h"
#include "ui_port/ui_port.h"

namespace hub {

class AppCatalogue;
class ReleaseMap;

struct TaskContext {
  RuntimeHandle runtime;                         // spawns tasks and blocking work
  http::Client client;                           // the shared HTTP client
  std::shared_ptr<AppCatalogue> catalogue;       // the shared, locked list of AppEntry
  std::shared_ptr<ReleaseMap> releases;          // the shared, locked map id -> ReleaseInfo
  WeakWindow window;                             // UI thread identity and weak window reference
  std::shared_ptr<std::atomic<bool>> logs_busy;  // true while a log collection runs
};

}  // namespace hub
