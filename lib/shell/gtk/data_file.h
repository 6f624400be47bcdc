#ifndef NUVE_SHELL_GTK_DATA_FILE_H_
#define NUVE_SHELL_GTK_DATA_FILE_H_

#include <glib.h>

#include <functional>
#include <optional>
#include <string>

namespace nuve::shell::gtk {

// The small files the shell keeps in the data folder (zoom levels, the
// window's place). `what` names the file's content in the one stderr line
// a failure writes.

// The file's text; nullopt when there is none (no line: a first start) or it
// cannot be read (one line).
std::optional<std::string> read_data_file(const std::string& path,
                                          const char* what);
// Told how a write went: `error` null when the file was saved.
using DataFileOutcome = std::function<void(
    const std::string& path, const char* what, const GError* error)>;
// Writes the whole file atomically: a temporary file renamed over the old
// one, so a crash or a full disk while writing leaves the old file, never
// half of one. Without `outcome`, a failure is one line on stderr.
void write_data_file(const std::string& path, const std::string& text,
                     const char* what, const DataFileOutcome& outcome = {});
// Says once on stderr that the file's content was ignored.
void report_broken_data_file(const std::string& path, const char* what);

}  // namespace nuve::shell::gtk

#endif  // NUVE_SHELL_GTK_DATA_FILE_H_
