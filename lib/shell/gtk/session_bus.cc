/*
 * Wraps GIO's asynchronous bus lookup: the callback crosses the C interface as a heap-allocated
 * Done, which on_bus takes back and frees whatever the outcome.
 */
#include "shell/gtk/session_bus.h"

#include <memory>
#include <utility>

#include "shell/gtk/ui_queue.h"

namespace nuve::shell::gtk {
namespace {

using Done =
    std::function<void(GObjectPtr<GDBusConnection> bus, std::string error)>;

void on_bus(GObject*, GAsyncResult* result, void* data) noexcept {
  std::unique_ptr<Done> done(static_cast<Done*>(data));
  GError* error = nullptr;
  auto bus = GObjectPtr<GDBusConnection>::take(g_bus_get_finish(result, &error));
  // Leaves without calling `done`, since what it captured may be gone.
  if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);
    return;
  }
  // Copied first, because the error owns its message.
  std::string why = error ? error->message : "";
  if (error) g_error_free(error);
  run_guarded("session bus handler",
              [&] { (*done)(std::move(bus), std::move(why)); });
}

}  // namespace

void get_session_bus(GCancellable* cancel, Done done) {
  g_bus_get(G_BUS_TYPE_SESSION, cancel, &on_bus, new Done(std::move(done)));
}

}  // namespace nuve::shell::gtk
