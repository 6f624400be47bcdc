/*
 * Reads and writes small files whole through GLib, turning its errors into an empty optional, a
 * callback or a line on stderr.
 */
#include "shell/gtk/data_file.h"

#include <glib.h>

#include <cstdio>
#include <memory>

#include "shell/gtk/gobject_ptr.h"

namespace nuve::shell::gtk {

std::optional<std::string> read_data_file(const std::string& path,
                                          const char* what) {
  char* contents = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(path.c_str(), &contents, &length, &error)) {
    if (!g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT))
      std::fprintf(stderr, "%s not read (%s): %s\n", what, path.c_str(),
                   error->message);
    g_clear_error(&error);
    return std::nullopt;
  }
  std::unique_ptr<char, GFreeDeleter> owned(contents);
  // The length is passed on, so a NUL byte inside the file does not cut the text short.
  return std::string(contents, length);
}

void write_data_file(const std::string& path, const std::string& text,
                     const char* what, const DataFileOutcome& outcome) {
  GError* error = nullptr;
  const bool saved = g_file_set_contents(
      path.c_str(), text.data(), static_cast<gssize>(text.size()), &error);
  // The callback hears successes too, with a null error. The error is freed right after it
  // returns, so it must copy whatever it wants to keep.
  if (outcome) {
    outcome(path, what, error);
  } else if (!saved) {
    std::fprintf(stderr, "%s not saved (%s): %s\n", what, path.c_str(),
                 error->message);
  }
  g_clear_error(&error);
}

void report_broken_data_file(const std::string& path, const char* what) {
  std::fprintf(stderr, "%s ignored: %s is broken\n", what, path.c_str());
}

}  // namespace nuve::shell::gtk
