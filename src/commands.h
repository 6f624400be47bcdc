#ifndef NUVE_DESKTOP_COMMANDS_H_
#define NUVE_DESKTOP_COMMANDS_H_

#include "shell/app.h"

namespace nuve {

// The program's one command handler (UI thread). Takes the four in-app
// browser commands, matched byte for byte, and sees each answered exactly
// once; returns false for any other name, which the shell then rejects as
// not found.
bool dispatch_command(shell::Call& call);

// browser_open {url, top}: shows the in-app browser below a strip of height
// `top` and loads `url` in it, creating it on first use. Runs on a worker of
// the task runner and answers the call: null, or an error text.
void browser_open(shell::Call& call);

// browser_back / browser_forward: a history step in the in-app browser's
// current page, shown or hidden. UI thread; reports nothing.
void browser_back(const shell::AppHandle& app);
void browser_forward(const shell::AppHandle& app);

// browser_close: hides the in-app browser (it lives on, with its history)
// and gives the main webview the whole window and the keyboard focus.
void browser_close(const shell::AppHandle& app);

}  // namespace nuve

#endif  // NUVE_DESKTOP_COMMANDS_H_
