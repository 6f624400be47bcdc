/*
 * Answers a page script's paste requests with the clipboard's image as base64 PNG. The script and
 * its message handler are installed per webview; a message then starts a chain of asynchronous
 * clipboard calls: the list of formats first, then either the PNG bytes or a decoded image. One
 * heap-allocated request travels through the chain as the callbacks' user data, and whichever
 * callback ends the chain answers it and frees it.
 */
#include "shell/gtk/paste.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/gtk/gtk_backend.h"
#include "shell/port/page_scripts.h"
#include "shell/port/paste.h"

namespace nuve::shell::gtk {

namespace {

constexpr char kPasteHandler[] = "nuvePaste";

// One paste's request, answered once with the image or "".
struct PasteRequest {
  ReplyPtr reply;
  GObjectPtr<JSCContext> context;  // of the posted value, for the answer

  // An empty string is the answer for no image. The bytes are copied by g_bytes_new, so the caller
  // may free its buffer as soon as this returns.
  void answer(std::string_view base64) {
    auto bytes = BytesPtr::take(g_bytes_new(base64.data(), base64.size()));
    auto value = GObjectPtr<JSCValue>::take(
        jsc_value_new_string_from_bytes(context.get(), bytes.get()));
    webkit_script_message_reply_return_value(reply.get(), value.get());
  }
};

void refuse(PasteRequest& request, const std::string& why) {
  std::fprintf(stderr, "NUVE: %s; not pasted\n", why.c_str());
  request.answer("");
}

// The PNG's bytes as the page gets them, unless the image is too large.
void answer_png(PasteRequest& request, ImageSize size, const guchar* bytes,
                gsize length) {
  // Checked on the PNG's length, before base64 makes it a third longer: 3,000,000 bytes become
  // 4,000,000 characters.
  if (auto why = pasted_image_refusal(size, length)) return refuse(request, *why);
  std::unique_ptr<char, GFreeDeleter> base64(g_base64_encode(bytes, length));
  request.answer(base64.get());
}

void on_clipboard_image(GtkClipboard*, GdkPixbuf* pixbuf,
                        void* data) noexcept {
  // The chain ends here, so the request is owned from the first line and every return below frees
  // it after its answer.
  std::unique_ptr<PasteRequest> request(static_cast<PasteRequest*>(data));
  if (pixbuf == nullptr) return request->answer("");
  const ImageSize size{
      static_cast<uint32_t>(std::max(gdk_pixbuf_get_width(pixbuf), 0)),
      static_cast<uint32_t>(std::max(gdk_pixbuf_get_height(pixbuf), 0))};
  // Decoded already; refused before the cost of encoding it.
  if (auto why = pasted_image_refusal(size, 0)) return refuse(*request, *why);
  gchar* buffer = nullptr;
  gsize length = 0;
  // Compression level 1 favours speed over size. On failure no buffer is handed over, so that
  // return has nothing to free.
  if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, "png", nullptr,
                                 "compression", "1", nullptr)) {
    return request->answer("");
  }
  // The size is checked a second time, now with the real length. The buffer is only borrowed by
  // the call and freed after it.
  answer_png(*request, size, reinterpret_cast<const guchar*>(buffer), length);
  g_free(buffer);
}

// A PNG on the clipboard goes to the page as it is; any other image GTK
// reads (and a PNG whose header does not read) is decoded and encoded.
void on_clipboard_png(GtkClipboard* clipboard, GtkSelectionData* data,
                      void* user) noexcept {
  int length = 0;
  // A failed fetch gives null bytes and a length of -1; both become an empty view below.
  const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
  const std::string_view png(reinterpret_cast<const char*>(bytes),
                             bytes ? static_cast<size_t>(std::max(length, 0)) : 0);
  if (auto size = png_size(png)) {
    // Ownership is taken only in this branch. Otherwise the raw pointer goes on to
    // on_clipboard_image, which must find it alive.
    std::unique_ptr<PasteRequest> request(static_cast<PasteRequest*>(user));
    return answer_png(*request, *size, bytes, png.size());
  }
  gtk_clipboard_request_image(clipboard, &on_clipboard_image, user);
}

// Chooses how the chain goes on, or ends it. A null target list means that the clipboard is empty
// or its owner did not reply, and counts as no image.
void on_clipboard_targets(GtkClipboard* clipboard, GdkAtom* targets,
                          int count, void* data) noexcept {
  auto* request = static_cast<PasteRequest*>(data);
  // Text is the engine's to paste; only an image without it is ours.
  if (targets == nullptr || gtk_targets_include_text(targets, count) ||
      !gtk_targets_include_image(targets, count, FALSE)) {
    request->answer("");
    delete request;
    return;
  }
  const GdkAtom png = gdk_atom_intern_static_string("image/png");
  for (int i = 0; i < count; ++i) {
    if (targets[i] == png) {
      return gtk_clipboard_request_contents(clipboard, png, &on_clipboard_png,
                                            request);
    }
  }
  gtk_clipboard_request_image(clipboard, &on_clipboard_image, request);
}

void on_paste_message(WebKitUserContentManager*, JSCValue* value,
                      WebKitScriptMessageReply* reply, void*) noexcept {
  // The clipboard may reply after this handler has returned, so the request keeps its own hold on
  // the reply and the context.
  auto* request = new PasteRequest{
      ReplyPtr::share(reply),
      GObjectPtr<JSCContext>::share(jsc_value_get_context(value))};
  gtk_clipboard_request_targets(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
                                &on_clipboard_targets, request);
}

}  // namespace

bool enable_image_paste(WebviewRecord& record) {
  const std::string script(paste_script());
  // Script and handler are given the same world, because a handler is visible only to scripts of
  // the world it is registered in.
  auto user_script = UserScriptPtr::take(webkit_user_script_new_for_world(
      script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr,
      nullptr));
  webkit_user_content_manager_add_script(record.content.get(),
                                         user_script.get());
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          record.content.get(), kPasteHandler, kBridgeWorld))
    return false;
  // The handler's name as signal detail keeps messages for other handlers of this content manager
  // away from on_paste_message.
  const std::string signal =
      std::string("script-message-with-reply-received::") + kPasteHandler;
  g_signal_connect(record.content.get(), signal.c_str(),
                   G_CALLBACK(&on_paste_message), &record);
  return true;
}

}  // namespace nuve::shell::gtk
