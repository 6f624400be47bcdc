#include "shell/gtk/gtk_backend.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "shell/fatal.h"
#include "shell/gtk/instance.h"
#include "shell/gtk/keys.h"
#include "shell/gtk/memory_pressure.h"
#include "shell/gtk/scheme.h"
#include "shell/gtk/spelling.h"
#include "shell/port/page_scripts.h"

namespace nuve::shell::gtk {

namespace {

thread_local bool t_in_pool = false;

void run_pool_task(void* data, void* /*pool_data*/) noexcept {
  std::unique_ptr<std::function<void()>> task(
      static_cast<std::function<void()>*>(data));
  t_in_pool = true;
  run_guarded("worker task", *task);
}

std::string display_description() {
  const char* display = g_getenv("DISPLAY");
  std::string text = display ? "DISPLAY=\"" + std::string(display) + "\""
                             : std::string("DISPLAY unset");
  if (const char* wayland = g_getenv("WAYLAND_DISPLAY"))
    text += ", WAYLAND_DISPLAY=\"" + std::string(wayland) + "\"";
  return text;
}

// The folder of the application's own data: the engine's website data and
// the instance lock.
std::string data_folder(const std::string& identifier) {
  std::unique_ptr<char, GFreeDeleter> data(
      g_build_filename(g_get_user_data_dir(), identifier.c_str(), nullptr));
  return data.get();
}

// The website data of the application lives under its identifier, so two
// applications on one engine never share cookies or storage. Cookies are
// kept in a SQLite file there, which the engine's network process writes as
// they change (session cookies never reach it): users stay signed in across
// restarts and crashes. `data` is the data folder, or the scratch copy of a
// folder that cannot be written; "" keeps nothing anywhere. Its processes
// get the memory limits of gtk/memory_pressure.h.
GObjectPtr<WebKitWebContext> make_web_context(const AppContext& app,
                                              const std::string& data) {
  const std::string& identifier = app.identifier;
  MemoryPressurePtr memory = engine_memory_settings(app);
  if (identifier.empty())
    return GObjectPtr<WebKitWebContext>::take(WEBKIT_WEB_CONTEXT(g_object_new(
        WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory.get(),
        nullptr)));
  if (data.empty()) {
    auto manager = GObjectPtr<WebKitWebsiteDataManager>::take(
        webkit_website_data_manager_new_ephemeral());
    return GObjectPtr<WebKitWebContext>::take(WEBKIT_WEB_CONTEXT(g_object_new(
        WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager.get(),
        "memory-pressure-settings", memory.get(), nullptr)));
  }
  std::unique_ptr<char, GFreeDeleter> cache(
      g_build_filename(g_get_user_cache_dir(), identifier.c_str(), nullptr));
  auto manager = GObjectPtr<WebKitWebsiteDataManager>::take(
      webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                      "base-cache-directory", cache.get(),
                                      nullptr));
  auto context = GObjectPtr<WebKitWebContext>::take(WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager",
                   manager.get(), "memory-pressure-settings", memory.get(),
                   nullptr)));
  std::unique_ptr<char, GFreeDeleter> cookies(
      g_build_filename(data.c_str(), kCookieFileName, nullptr));
  webkit_cookie_manager_set_persistent_storage(
      webkit_web_context_get_cookie_manager(context.get()), cookies.get(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return context;
}

void on_cookies_changed(WebKitCookieManager*, void* data) noexcept {
  static_cast<GtkBackend*>(data)->cookies_changed();
}

void on_network_changed(GNetworkMonitor*, gboolean available,
                        void* data) noexcept {
  static_cast<GtkBackend*>(data)->network_changed(available);
}

gboolean on_retry_timer(void* data) noexcept {
  static_cast<GtkBackend*>(data)->retry_failed_loads();
  return G_SOURCE_REMOVE;
}

// Another start of the application asked this one to come forward.
void on_application_activate(GApplication*, void* data) noexcept {
  static_cast<GtkBackend*>(data)->present_primary_window();
}

// --- Window signal handlers: UI thread, no exception may leave them. ---

gboolean on_window_delete(GtkWidget*, GdkEvent*, void* data) noexcept {
  auto* record = static_cast<WindowRecord*>(data);
  if (record->backend->hold_close_for_downloads(*record)) return TRUE;
  WindowEvent event;
  event.kind = WindowEvent::Kind::kCloseRequested;
  record->backend->emit_window_event(record->id, event);
  return FALSE;  // not intercepted: the window closes
}

void on_window_destroy(GtkWidget*, void* data) noexcept {
  auto* record = static_cast<WindowRecord*>(data);
  record->backend->window_destroyed(record->id);
}

gboolean on_window_configure(GtkWidget*, GdkEventConfigure* configure,
                             void* data) noexcept {
  auto* record = static_cast<WindowRecord*>(data);
  const bool moved = record->has_position &&
                     (configure->x != record->x || configure->y != record->y);
  record->has_position = true;
  record->x = configure->x;
  record->y = configure->y;
  if (moved) {
    WindowEvent event;
    event.kind = WindowEvent::Kind::kMoved;
    record->backend->emit_window_event(record->id, event);
  }
  return FALSE;
}

gboolean on_window_focus(GtkWidget* widget, GdkEventFocus* focus,
                         void* data) noexcept {
  auto* record = static_cast<WindowRecord*>(data);
  // A notification's urgency ends when the user comes to the window.
  if (focus->in) gtk_window_set_urgency_hint(GTK_WINDOW(widget), FALSE);
  WindowEvent event;
  event.kind =
      focus->in ? WindowEvent::Kind::kFocused : WindowEvent::Kind::kUnfocused;
  record->backend->emit_window_event(record->id, event);
  return FALSE;
}

// Alt+Left and Alt+Right (and the keyboard's Back and Forward keys) step
// the focused webview's history, as in a browser, so a page that left the
// site (a provider's page, anything a redirect reached) can always be
// left again. The engine binds no history step to them, and it takes
// Alt+Left and Alt+Right as arrow keys that scroll: they never come back to
// the window as keys the page left alone (measured on WebKitGTK 2.50). So
// the shell takes them first, as browsers do, while there is a step to
// make; with none the page gets them.
gboolean on_window_key(GtkWidget* widget, GdkEventKey* key, void*) noexcept {
  const guint modifiers = key->state & gtk_accelerator_get_default_mod_mask();
  const bool alt = modifiers == GDK_MOD1_MASK;
  const bool back = (alt && key->keyval == GDK_KEY_Left) ||
                    (modifiers == 0 && key->keyval == GDK_KEY_Back);
  const bool forward = (alt && key->keyval == GDK_KEY_Right) ||
                       (modifiers == 0 && key->keyval == GDK_KEY_Forward);
  if (!back && !forward) return FALSE;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(widget));
  if (focus == nullptr || !WEBKIT_IS_WEB_VIEW(focus)) return FALSE;
  WebKitWebView* view = WEBKIT_WEB_VIEW(focus);
  if (back && webkit_web_view_can_go_back(view)) {
    webkit_web_view_go_back(view);
    return TRUE;
  }
  if (forward && webkit_web_view_can_go_forward(view)) {
    webkit_web_view_go_forward(view);
    return TRUE;
  }
  return FALSE;
}

void on_window_scale(GObject*, GParamSpec*, void* data) noexcept {
  auto* record = static_cast<WindowRecord*>(data);
  record->backend->window_scale_changed(*record);
}

void on_layout_allocate(GtkWidget*, GdkRectangle*, void* data) noexcept {
  auto* record = static_cast<WindowRecord*>(data);
  record->backend->window_allocated(*record);
}

void on_settings_theme(GObject*, GParamSpec*, void* data) noexcept {
  static_cast<GtkBackend*>(data)->theme_changed();
}

void set_icon(GtkWindow* window, const Icon& icon) {
  const size_t stride = static_cast<size_t>(icon.width) * 4;
  if (icon.width == 0 || icon.height == 0 || icon.width > 4096 ||
      icon.height > 4096 || icon.rgba.size() != stride * icon.height)
    return;  // no usable image: the window keeps the theme's icon
  // The bytes are copied: the pixbuf may outlive the span's storage.
  auto bytes = BytesPtr::take(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
  auto pixbuf = GObjectPtr<GdkPixbuf>::take(gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(stride)));
  if (pixbuf) gtk_window_set_icon(window, pixbuf.get());
}

}  // namespace

int to_widget_units(double value) {
  if (!std::isfinite(value)) return 0;
  // GTK works in int; far beyond any screen, positions stop mattering.
  return static_cast<int>(std::lround(std::clamp(value, -1e6, 1e6)));
}

uint32_t to_physical(int logical, int scale) {
  return static_cast<uint32_t>(std::max(logical, 0)) *
         static_cast<uint32_t>(std::max(scale, 1));
}

WindowRecord::~WindowRecord() {
  if (layout) g_signal_handlers_disconnect_by_data(layout.get(), this);
  if (window) g_signal_handlers_disconnect_by_data(window.get(), this);
}

GtkBackend::GtkBackend() : queue_(UiQueue::create()) {
  const int workers =
      std::clamp(static_cast<int>(g_get_num_processors()), 2, 8);
  pool_ = g_thread_pool_new(&run_pool_task, nullptr, workers, FALSE, nullptr);
}

GtkBackend::~GtkBackend() {
  // Tasks still queued refer to this backend: run them now (a backend whose
  // loop ran has done so already), and accept no more.
  if (queue_->on_ui_thread()) queue_->close();
  if (initialized_ && queue_->on_ui_thread()) {
    g_signal_handlers_disconnect_by_data(gtk_settings_get_default(), this);
    g_signal_handlers_disconnect_by_data(g_network_monitor_get_default(),
                                         this);
    if (retry_timer_ != 0) g_source_remove(retry_timer_);
    if (let_go_timer_ != 0) g_source_remove(let_go_timer_);
    downloads_.reset();
    session_cookies_.reset();
    notifications_.reset();
    badge_.reset();
    webviews_.clear();
    for (auto& [id, record] : windows_) {
      GObjectPtr<GtkWidget> window = record->window;
      record.reset();  // disconnects: no events from our own teardown
      gtk_widget_destroy(window.get());
    }
    windows_.clear();
  } else {
    // GTK may only be touched on its own thread; the process is ending.
    for (auto& [id, record] : webviews_) {
      record->view.release();
      record->content.release();
      (void)record.release();
    }
    for (auto& [id, record] : windows_) {
      record->window.release();
      record->layout.release();
      (void)record.release();
    }
    (void)downloads_.release();
    (void)session_cookies_.release();
    (void)notifications_.release();
    (void)badge_.release();
    (void)window_state_.release();
    web_context_.release();
  }
  // A task of the pool itself cannot wait for the pool to drain.
  g_thread_pool_free(pool_, FALSE, t_in_pool ? FALSE : TRUE);
}

void GtkBackend::check_ui_thread(std::source_location at) const {
  if (!queue_->on_ui_thread()) fatal("GTK backend used off the UI thread", at);
}

Status GtkBackend::init(const AppContext& context, BackendHooks hooks) {
  if (initialized_) return Error{"the GTK backend is already initialised"};
  queue_->bind_to_current_thread();
  // Before the toolkit starts: X11's WM_CLASS and Wayland's app id come from
  // the program name, and the desktop entry is found by them.
  if (!context.identifier.empty()) g_set_prgname(context.identifier.c_str());
  if (!context.product_name.empty())
    g_set_application_name(context.product_name.c_str());
  if (!context.windows.empty()) primary_label_ = context.windows.front().label;
  if (Status claimed = claim_instance(context); !claimed) return claimed;
  if (!gtk_init_check(nullptr, nullptr))
    return Error{"no display could be opened (" + display_description() +
                 "): start it from a graphical desktop session"};

  hooks_ = std::move(hooks);
  storage_.on_change([this](const StorageState& state) {
    if (hooks_.on_storage_changed) hooks_.on_storage_changed(state);
  });
  if (!context.identifier.empty()) {
    const std::string& data = data_.folder;
    auto outcome = [this](const std::string& path, const char* what,
                          const GError* error) {
      data_file_written(path, what, error);
    };
    zoom_ = std::make_unique<ZoomStore>(data + "/" + kZoomFileName, outcome);
    window_state_ = std::make_unique<WindowStateStore>(
        data + "/" + kWindowFileName, outcome);
  }
  page_api_ = context.security.global_page_api;
  web_context_ = make_web_context(context, data_.engine_folder);
  if (!context.identifier.empty()) {
    g_signal_connect(webkit_web_context_get_cookie_manager(web_context_.get()),
                     "changed", G_CALLBACK(&on_cookies_changed), this);
  }
  // Before the first webview, or it has no effect.
  webkit_web_context_set_sandbox_enabled(web_context_.get(), TRUE);
  AssetResolver resolve = hooks_.resolve_asset;
  if (!resolve) resolve = [](std::string_view) { return std::nullopt; };
  register_local_scheme(web_context_.get(), std::move(resolve));
  downloads_ = std::make_unique<Downloads>(
      web_context_.get(),
      [this](WebKitWebView* view) { return window_of(view); },
      [this](WindowId window, const WindowEvent& event) {
        emit_window_event(window, event);
      },
      [this](WebKitWebView* view, uint64_t id, const std::string& url) {
        return admit_download(view, id, url);
      });

  const std::string page_api(page_api_script());
  const std::string relay(relay_script());
  page_api_script_ = UserScriptPtr::take(webkit_user_script_new(
      page_api.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  // Every frame gets a relay of its own, and with it the origin it is
  // judged by.
  relay_script_ = UserScriptPtr::take(webkit_user_script_new_for_world(
      relay.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr,
      nullptr));
  product_name_ = context.product_name;
  hook_up_desktop(context);
  g_signal_connect(g_network_monitor_get_default(), "network-changed",
                   G_CALLBACK(&on_network_changed), this);
  GtkSettings* settings = gtk_settings_get_default();
  g_signal_connect(settings, "notify::gtk-theme-name",
                   G_CALLBACK(&on_settings_theme), this);
  g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme",
                   G_CALLBACK(&on_settings_theme), this);
  announced_theme_ = shown_theme();
  appearance_ = std::make_unique<DesktopAppearance>(
      [this](ColorScheme scheme) { desktop_scheme_changed(scheme); });
  session_cookies_ = std::make_unique<SessionCookies>(web_context_.get());
  initialized_ = true;
  return Status::ok_status();
}

Status GtkBackend::claim_instance(const AppContext& context) {
  if (context.identifier.empty()) return Status::ok_status();
  const std::string& id = context.identifier;
  // The desktop's convention first: on the session bus, the application's
  // identifier names its running instance, and a second start hands over
  // to it. Without a bus the registration succeeds as a lone instance, and
  // the folder lock below decides.
  if (g_application_id_is_valid(id.c_str())) {
    application_ = GObjectPtr<GApplication>::take(
        g_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS));
    GError* error = nullptr;
    if (!g_application_register(application_.get(), nullptr, &error)) {
      g_clear_error(&error);
      application_.reset();
    } else if (g_application_get_is_remote(application_.get())) {
      g_application_activate(application_.get());
      if (GDBusConnection* bus =
              g_application_get_dbus_connection(application_.get()))
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
      // The running instance has been asked to come forward; this start
      // has nothing more to do.
      std::fflush(nullptr);
      std::_Exit(0);
    } else {
      g_signal_connect(application_.get(), "activate",
                       G_CALLBACK(&on_application_activate), this);
    }
  }
  const std::string name =
      context.product_name.empty() ? id : context.product_name;
  auto data = open_data_folder(
      {data_folder(id), name, g_get_user_runtime_dir()}, storage_);
  if (!data) return data.error();
  if (!data->lock.held()) {
    // Without a session bus the running instance cannot be asked to come
    // forward: the user has to find its window.
    return Error{name + " is already running: use its open window"};
  }
  data_ = std::move(data).value();
  return Status::ok_status();
}

void GtkBackend::data_file_written(const std::string& path, const char* what,
                                   const GError* error) {
  const std::string& product = product_name_;
  if (!error) {
    storage_.clear(StorageProblem::kNotSaved);
    check_room(data_, product, storage_);
    return;
  }
  // Said once already, at the start: nothing of this session is kept.
  if (!data_.writable) return;
  if (g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOSPC)) {
    storage_.raise(StorageProblem::kDiskFull,
                   disk_full_message(product, data_.folder));
    return;
  }
  storage_.raise(StorageProblem::kNotSaved,
                 not_saved_message(what, path, error->message));
}

void GtkBackend::cookies_changed() {
  check_room(data_, product_name_, storage_);
}

void GtkBackend::present_primary_window() {
  for (const auto& [id, record] : windows_) {
    if (record->label != primary_label_) continue;
    gtk_window_present(GTK_WINDOW(record->window.get()));
    return;
  }
}

void GtkBackend::raise_for_notification(const std::string& token) {
  for (const auto& [id, record] : windows_) {
    if (record->label != primary_label_) continue;
    GtkWindow* window = GTK_WINDOW(record->window.get());
    if (!token.empty()) gtk_window_set_startup_id(window, token.c_str());
    gtk_window_present(window);
    if (!record->webviews.empty()) (void)focus(record->webviews.front());
    return;
  }
}

void GtkBackend::run(std::function<void()> on_ready) {
  check_ui_thread();
  if (!initialized_) fatal("GTK backend run without a successful init");
  post_to_ui(std::move(on_ready));
  running_ = true;
  gtk_main();
  running_ = false;
  remove_scratch(data_);
  badge_->clear_at_exit();
  queue_->close();
}

bool GtkBackend::on_ui_thread() const { return queue_->on_ui_thread(); }

bool GtkBackend::post_to_ui(std::function<void()> task) {
  return queue_->post(std::move(task));
}

bool GtkBackend::post_to_ui_after(std::chrono::milliseconds delay,
                                  std::function<void()> task) {
  return queue_->post_after(delay, std::move(task));
}

void GtkBackend::spawn_task(std::function<void()> task) {
  g_thread_pool_push(pool_, new std::function<void()>(std::move(task)),
                     nullptr);
}

std::string GtkBackend::local_origin() const {
  return std::string(kLocalScheme) + "://" + kLocalHost;
}

WindowRecord* GtkBackend::find_window(WindowId id) {
  auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::optional<WindowId> GtkBackend::window_of(WebKitWebView* view) const {
  for (const auto& [id, record] : webviews_) {
    if (record->view.get() == GTK_WIDGET(view)) return record->window;
  }
  return std::nullopt;
}

WebviewRecord* GtkBackend::find_webview(WebviewId id) {
  auto it = webviews_.find(id);
  return it == webviews_.end() ? nullptr : it->second.get();
}

Result<WindowId> GtkBackend::create_window(const WindowConfig& config,
                                           const Icon& icon) {
  check_ui_thread();
  if (!initialized_) return Error{"the GTK backend is not initialised"};
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!widget) return Error{"the window could not be created"};
  GtkWindow* window = GTK_WINDOW(widget);

  auto record = std::make_unique<WindowRecord>();
  record->backend = this;
  record->id = next_window_id_++;
  record->label = config.label;
  // GTK owns its toplevels; our reference keeps the object valid until the
  // record is gone, also after "destroy".
  record->window = GObjectPtr<GtkWidget>::share(widget);
  record->layout =
      GObjectPtr<GtkWidget>::share(gtk_layout_new(nullptr, nullptr));
  gtk_container_add(GTK_CONTAINER(widget), record->layout.get());

  gtk_window_set_title(window, config.title.c_str());
  int width = std::max(1, to_widget_units(config.inner_size.width));
  int height = std::max(1, to_widget_units(config.inner_size.height));
  if (config.min_inner_size) {
    // The layout's request is the client area's minimum; its children's
    // requests do not add to it.
    const int min_width =
        std::max(0, static_cast<int>(std::ceil(config.min_inner_size->width)));
    const int min_height =
        std::max(0, static_cast<int>(std::ceil(config.min_inner_size->height)));
    gtk_widget_set_size_request(record->layout.get(), min_width, min_height);
    width = std::max(width, min_width);
    height = std::max(height, min_height);
  }
  if (config.max_inner_size) {
    GdkGeometry geometry{};
    geometry.max_width =
        std::max(1, to_widget_units(config.max_inner_size->width));
    geometry.max_height =
        std::max(1, to_widget_units(config.max_inner_size->height));
    gtk_window_set_geometry_hints(window, nullptr, &geometry,
                                  GDK_HINT_MAX_SIZE);
    width = std::min(width, geometry.max_width);
    height = std::min(height, geometry.max_height);
  }
  bool placed = false;
  if (config.label == primary_label_ && config.resizable && !config.position) {
    LogicalSize size{static_cast<double>(width), static_cast<double>(height)};
    placed = window_state_->restore(
        window, size, config.min_inner_size.value_or(LogicalSize{1, 1}));
    width = to_widget_units(size.width);
    height = to_widget_units(size.height);
    window_state_->watch(window);
  }
  gtk_window_set_default_size(window, width, height);
  if (!config.resizable) {
    // A fixed window takes its content's request as its size.
    gtk_widget_set_size_request(record->layout.get(), width, height);
    gtk_window_set_resizable(window, FALSE);
  }
  if (config.position) {
    gtk_window_move(window, to_widget_units(config.position->x),
                    to_widget_units(config.position->y));
  } else if (config.center && !placed) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  // GTK 3 has no per-window switch for the maximise and minimise buttons,
  // the shadow or capture protection: the configuration cannot ask for
  // them (tools/gen_context).
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_deletable(window, config.closable);
  gtk_window_set_accept_focus(window, config.focusable);
  gtk_window_set_focus_on_map(window, config.focus && config.focusable);
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
  gtk_window_set_keep_above(window, config.always_on_top);
  record->keep_above = config.always_on_top;
  gtk_window_set_keep_below(window, config.always_on_bottom);
  if (config.theme != Theme::kSystem) {
    configured_theme_ = config.theme;
    g_object_set(gtk_settings_get_default(),
                 "gtk-application-prefer-dark-theme",
                 config.theme == Theme::kDark ? TRUE : FALSE, nullptr);
  }
  if (config.transparent) {
    if (GdkVisual* visual =
            gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget)))
      gtk_widget_set_visual(widget, visual);
    gtk_widget_set_app_paintable(widget, TRUE);
  }
  set_icon(window, icon);

  record->scale = gtk_widget_get_scale_factor(widget);
  record->initial_size = {static_cast<double>(width),
                          static_cast<double>(height)};
  record->reported_size = {to_physical(width, record->scale),
                           to_physical(height, record->scale)};

  WindowRecord* data = record.get();
  g_signal_connect(widget, "delete-event", G_CALLBACK(&on_window_delete), data);
  g_signal_connect(widget, "destroy", G_CALLBACK(&on_window_destroy), data);
  g_signal_connect(widget, "configure-event", G_CALLBACK(&on_window_configure),
                   data);
  g_signal_connect(widget, "focus-in-event", G_CALLBACK(&on_window_focus),
                   data);
  g_signal_connect(widget, "focus-out-event", G_CALLBACK(&on_window_focus),
                   data);
  g_signal_connect(widget, "notify::scale-factor", G_CALLBACK(&on_window_scale),
                   data);
  g_signal_connect(widget, "key-press-event", G_CALLBACK(&on_window_key),
                   data);
  connect_window_keys(*data);
  connect_focus_handover(*data);
  enable_spell_checking_on_first_use(widget, web_context_.get());
  g_signal_connect_after(record->layout.get(), "size-allocate",
                         G_CALLBACK(&on_layout_allocate), data);

  const WindowId id = record->id;
  windows_.emplace(id, std::move(record));
  gtk_widget_show(data->layout.get());
  if (config.maximized) gtk_window_maximize(window);
  if (config.fullscreen) gtk_window_fullscreen(window);
  if (config.visible) gtk_widget_show(widget);
  return id;
}

Result<PhysicalSize> GtkBackend::inner_size(WindowId id) {
  check_ui_thread();
  WindowRecord* record = find_window(id);
  if (!record) return Error{"window not found"};
  // Until GTK has allocated the window, its size is the one it was given.
  if (!record->allocated) return record->reported_size;
  // Without a window manager, GTK takes a size below the minimum for a
  // moment before it pushes the window back up; the client area is never
  // reported smaller than its minimum.
  int min_width = 0;
  int min_height = 0;
  gtk_widget_get_size_request(record->layout.get(), &min_width, &min_height);
  const int scale = gtk_widget_get_scale_factor(record->window.get());
  return PhysicalSize{
      to_physical(std::max(gtk_widget_get_allocated_width(record->layout.get()),
                           min_width),
                  scale),
      to_physical(
          std::max(gtk_widget_get_allocated_height(record->layout.get()),
                   min_height),
          scale)};
}

Result<double> GtkBackend::scale_factor(WindowId id) {
  check_ui_thread();
  WindowRecord* record = find_window(id);
  if (!record) return Error{"window not found"};
  return static_cast<double>(gtk_widget_get_scale_factor(record->window.get()));
}

void GtkBackend::emit_window_event(WindowId id, const WindowEvent& event) {
  if (!hooks_.on_window_event) return;
  run_guarded("window event handler",
              [&] { hooks_.on_window_event(id, event); });
}

void GtkBackend::window_allocated(WindowRecord& record) {
  record.allocated = true;
  // Reported from the loop, not from inside GTK's allocation: a listener
  // that resizes webviews there would have its requests dropped (GTK 3
  // clears the pending resize when the allocation returns).
  if (std::exchange(record.size_check_queued, true)) return;
  post_to_ui([this, id = record.id] {
    if (WindowRecord* window = find_window(id)) {
      window->size_check_queued = false;
      window_size_changed(*window);
    }
  });
}

void GtkBackend::window_size_changed(WindowRecord& record) {
  Result<PhysicalSize> size = inner_size(record.id);
  if (!size || size.value() == record.reported_size) return;
  record.reported_size = size.value();
  WindowEvent event;
  event.kind = WindowEvent::Kind::kResized;
  event.size = size.value();
  event.scale_factor = gtk_widget_get_scale_factor(record.window.get());
  // A popup's webview fills its client area.
  if (record.popup) {
    for (WebviewId id : record.webviews) {
      if (WebviewRecord* view = find_webview(id)) {
        gtk_widget_set_size_request(
            view->view.get(),
            std::max(1, gtk_widget_get_allocated_width(record.layout.get())),
            std::max(1, gtk_widget_get_allocated_height(record.layout.get())));
      }
    }
  }
  emit_window_event(record.id, event);
}

void GtkBackend::window_scale_changed(WindowRecord& record) {
  const int scale = gtk_widget_get_scale_factor(record.window.get());
  if (scale == record.scale) return;
  record.scale = scale;
  WindowEvent event;
  event.kind = WindowEvent::Kind::kScaleFactorChanged;
  event.scale_factor = scale;
  emit_window_event(record.id, event);
  // The logical allocation may stay as it was while the physical size does
  // not; report a resize only if the physical size really changed.
  if (record.allocated) {
    window_size_changed(record);
  } else {
    record.reported_size = {
        to_physical(to_widget_units(record.initial_size.width), scale),
        to_physical(to_widget_units(record.initial_size.height), scale)};
  }
}

void GtkBackend::network_changed(bool available) {
  // Waits for the network to stay up: every change starts the wait again,
  // so a network that keeps coming and going retries nothing.
  if (retry_timer_ != 0) g_source_remove(retry_timer_);
  retry_timer_ = 0;
  if (!available) return;
  retry_timer_ = g_timeout_add(static_cast<unsigned>(kNetworkSettleUs / 1000),
                               &on_retry_timer, this);
}

void GtkBackend::retry_failed_loads() {
  retry_timer_ = 0;
  if (!g_network_monitor_get_network_available(g_network_monitor_get_default()))
    return;
  const gint64 now = g_get_monotonic_time();
  std::vector<std::pair<WebviewId, std::string>> retries;
  for (auto& [id, record] : webviews_) {
    if (record->error_page_shown && !record->failed_uri.empty() &&
        record->retries.take(now))
      retries.emplace_back(id, record->failed_uri);
  }
  // Each is a navigation of its own, announced once like any other load.
  for (const auto& [id, uri] : retries) (void)navigate(id, uri);
}

void GtkBackend::window_destroyed(WindowId id) {
  auto it = windows_.find(id);
  if (it == windows_.end()) return;
  // Gone from the tables before anyone hears of it: requests made from the
  // listener find no window instead of a dying one.
  std::unique_ptr<WindowRecord> record = std::move(it->second);
  windows_.erase(it);
  if (record->label == primary_label_) {
    window_state_->save();
    zoom_->flush();
  }
  for (WebviewId webview : record->webviews) webviews_.erase(webview);
  WindowEvent event;
  event.kind = WindowEvent::Kind::kDestroyed;
  emit_window_event(id, event);
  if (windows_.empty() && running_) gtk_main_quit();
}

}  // namespace nuve::shell::gtk

namespace nuve::shell {

std::unique_ptr<Backend> make_default_backend() {
  return std::make_unique<gtk::GtkBackend>();
}

}  // namespace nuve::shell
