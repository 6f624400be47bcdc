/*
 * Formats one line with the thread, source position and reason, writes it to stderr and ends the
 * process, by abort() or by _exit().
 */
#include "shell/fatal.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace nuve::shell {

std::string fatal_message(std::string_view what, std::string_view thread,
                          const std::source_location& at) {
  std::string text = "fatal error in thread '";
  text += thread;
  text += "' at ";
  text += at.file_name();
  text += ':';
  text += std::to_string(at.line());
  text += ": ";
  text += what;
  text += '\n';
  return text;
}

namespace {

void write_fatal_message(std::string_view what, const std::source_location& at) {
  // The "?" is printed if the thread's name cannot be read.
  char name[64] = "?";
  pthread_getname_np(pthread_self(), name, sizeof name);
  const std::string text = fatal_message(what, name, at);
  // One write, unbuffered: other threads may be printing too.
  std::fwrite(text.data(), 1, text.size(), stderr);
  // Neither abort() nor _exit() can be relied on to flush stdio, so it happens here.
  std::fflush(stderr);
}

}  // namespace

void fatal(std::string_view what, std::source_location at) {
  write_fatal_message(what, at);
  std::abort();
}

void fatal_exit(std::string_view what, std::source_location at) {
  write_fatal_message(what, at);
  _exit(kFatalExitStatus);
}

}  // namespace nuve::shell
