#ifndef NUVE_SHELL_GTK_PASTE_H_
#define NUVE_SHELL_GTK_PASTE_H_

// Images pasted from the clipboard into pages (js/paste.js, port/paste.h).

namespace nuve::shell::gtk {

struct WebviewRecord;

// Adds the paste script to `record`'s pages and answers its requests with
// the clipboard's image as base64 PNG, or "" when the clipboard holds text,
// no image, or one too large to paste (said once on stderr).
bool enable_image_paste(WebviewRecord& record);

}  // namespace nuve::shell::gtk

#endif  // NUVE_SHELL_GTK_PASTE_H_
