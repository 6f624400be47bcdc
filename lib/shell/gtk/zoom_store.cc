/*
 * Keeps a zoom level per label in levels_, loaded once at construction and applied to webviews by
 * restore() and set(). A changed level takes effect in the webview at once, while the file is
 * written by a timer that each further change restarts; flush() and the destructor write early
 * whatever that timer still owes.
 */
#include "shell/gtk/zoom_store.h"

#include "shell/gtk/data_file.h"
#include "shell/gtk/gtk_backend.h"

namespace nuve::shell::gtk {

namespace {
constexpr char kWhat[] = "zoom levels";
// Quiet this long after the last step, the levels are written.
constexpr unsigned kSettleMs = 500;
}  // namespace

ZoomStore::ZoomStore(std::string path, DataFileOutcome outcome)
    : path_(std::move(path)), outcome_(std::move(outcome)) {
  if (path_.empty()) return;
  auto text = read_data_file(path_, kWhat);
  if (!text) return;
  auto levels = parse_zoom_levels(*text);
  if (!levels) {
    report_broken_data_file(path_, kWhat);
    return;
  }
  levels_ = std::move(levels).value();
}

void ZoomStore::restore(WebviewRecord& record) const {
  if (record.zoom_label.empty()) return;
  auto it = levels_.find(record.zoom_label);
  if (it == levels_.end()) return;
  // The level comes from a file, so it is clamped like one passed to set().
  webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(record.view.get()),
                                 clamp_zoom(it->second));
}

void ZoomStore::set(WebviewRecord& record, double level) {
  level = clamp_zoom(level);
  webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(record.view.get()), level);
  if (record.zoom_label.empty()) return;
  auto [it, added] = levels_.try_emplace(record.zoom_label, level);
  // An unchanged level neither starts nor delays a write.
  if (!added && it->second == level) return;
  it->second = level;
  if (path_.empty()) return;
  // Changes at 0, 200 and 400 ms thus give one write, at about 900 ms.
  if (save_timer_ != 0) g_source_remove(save_timer_);
  save_timer_ = g_timeout_add(kSettleMs, &ZoomStore::on_settled, this);
}

int ZoomStore::on_settled(void* data) noexcept {
  auto* store = static_cast<ZoomStore*>(data);
  // A stale id would make a later set() or flush() remove a source that no longer exists.
  store->save_timer_ = 0;  // this source ends by returning
  write_data_file(store->path_, zoom_levels_text(store->levels_), kWhat,
                  store->outcome_);
  return G_SOURCE_REMOVE;
}

void ZoomStore::flush() {
  if (save_timer_ == 0) return;
  g_source_remove(save_timer_);
  save_timer_ = 0;
  write_data_file(path_, zoom_levels_text(levels_), kWhat, outcome_);
}

// The pending timer holds a pointer to this store, so it must be gone before the store is.
ZoomStore::~ZoomStore() { flush(); }

}  // namespace nuve::shell::gtk
