// What the bare reference programs share: plain GTK and WebKit calls only,
// set up as nuve-desktop sets up its own window and web context wherever
// that changes what the benchmarks measure, and nothing more.

#ifndef NUVE_BENCH_BARE_WINDOW_H_
#define NUVE_BENCH_BARE_WINDOW_H_

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

// Checks that the command line has one argument (the URL) and opens the
// display: 0 when the program can go on, otherwise the status to exit with,
// after saying why (naming `program`).
int bare_init(int argc, const char* program);

// The default web context with the web-process sandbox on.
WebKitWebContext* bare_context();

// A top-level window titled "NUVE" (the benchmarks find and close it by that
// title), centred, 1280 x 840, at least 380 x 560; closing it ends
// gtk_main().
GtkWidget* bare_window_new();

// A webview in `context` whose page has one script message handler with
// reply, "bare", in its own (main) world; messages come as the signal
// "script-message-with-reply-received::bare" of the view's user content
// manager.
GtkWidget* bare_view_with_handler(WebKitWebContext* context);

#endif  // NUVE_BENCH_BARE_WINDOW_H_
