// Printing: Ctrl+P and a page's window.print() open the desktop's print
// dialog (GTK's, a window titled "Print"), one at a time; cancelling it
// changes nothing, and a page printing in a loop gets no stack of
// dialogs. Printing to a file through the dialog writes a PDF with the
// page's pages (print_host: the program with a hand that picks "Print to
// File" and presses Print).

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "e2e_fixture.h"

namespace nuve::e2e {
namespace {

using nlohmann::json;

constexpr char kDialogTitle[] = "Print";

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The page objects of a PDF (not the /Pages tree nodes).
size_t pdf_pages(const std::string& pdf) {
  static const std::regex kPage(R"(/Type\s*/Page(?![a-zA-Z]))");
  return std::distance(
      std::sregex_iterator(pdf.begin(), pdf.end(), kPage),
      std::sregex_iterator());
}

class PrintTest : public E2eTest {
 protected:
  // Waits for the print dialog, gives it the keyboard and presses Escape,
  // then waits for it to go.
  void cancel_dialog() {
    auto dialog = find_window(x(), kDialogTitle, kStepTimeout);
    ASSERT_TRUE(dialog) << "no print dialog\n" << diagnostics();
    focus_window(x(), *dialog);
    ASSERT_TRUE(press_key(x(), "Escape", false));
    ASSERT_TRUE(wait_until(
        x(), [&] { return !find_window(x(), kDialogTitle, milliseconds(0)); },
        kStepTimeout))
        << "the print dialog stayed";
  }

  bool dialog_shown() {
    return find_window(x(), kDialogTitle, milliseconds(0)).has_value();
  }
};

TEST_F(PrintTest, DialogsForCtrlPAndPagesOneAtATimeAndCancelChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(start_program_on_site());
  // The page prints from a frame of its own: the engine holds a
  // document's print() back until it has loaded everything, and the site
  // root's command channel always has a request out.
  ASSERT_EQ(run("main",
                "window.kept = 'here';\n"
                "window.sheet = document.createElement('iframe');\n"
                "sheet.srcdoc = '<p>to print</p>';\n"
                "const loaded = new Promise((r) => { sheet.onload = r; });\n"
                "document.body.append(sheet);\n"
                "await loaded; return true;")["value"],
            true);

  // A page's print() waits for the dialog; Escape cancels it. Asked again
  // at once, and again, it opens nothing: print() would not return while
  // a dialog is open.
  const Site::Mark mark = site_->mark();
  run("main",
      "setTimeout(() => {\n"
      "  sheet.contentWindow.print(); report('print-returned', {});\n"
      "  for (let i = 0; i < 3; ++i) sheet.contentWindow.print();\n"
      "  report('loop-returned', {});\n"
      "}, 0); return true;");
  ASSERT_NO_FATAL_FAILURE(cancel_dialog());
  ASSERT_TRUE(site_->find_report("print-returned", mark, kStepTimeout))
      << diagnostics();
  ASSERT_TRUE(site_->find_report("loop-returned", mark, kStepTimeout))
      << "a print dialog held the page\n"
      << diagnostics();
  EXPECT_FALSE(dialog_shown());

  // The user's Ctrl+P is the user's: it opens one meanwhile.
  focus_window(x(), window_);
  ASSERT_TRUE(press_key(x(), "p", true));
  ASSERT_NO_FATAL_FAILURE(cancel_dialog());

  // Nothing changed: the same document, not reloaded.
  EXPECT_EQ(run("main", "return [location.href, window.kept]")["value"],
            json::array({"https://nuve.test/", "here"}));
  EXPECT_EQ(site_->reports("loaded", 0).size(), 1u) << site_->log();
  close_and_expect_clean_exit(window_);
}

TEST_F(PrintTest, PrintingToAFileWritesThePagesAsPdf) {
  const std::string host = NUVE_E2E_PRINT_HOST;
  ASSERT_FALSE(host.empty()) << "print_host was not built";
  const std::string pdf = dir_->path() + "/printed.pdf";
  ASSERT_NO_FATAL_FAILURE(start_site());
  ASSERT_NO_FATAL_FAILURE(
      start(host, {"--print-to=" + pdf}, /*read_stdout=*/true));
  window_ = wait_window();
  ASSERT_NE(window_, 0u);
  ASSERT_TRUE(site_->find_report("loaded", 0, kStartTimeout,
                                 {{"host", "nuve.test"}}))
      << diagnostics();
  // Three sheets: a break after each of the first two parts.
  ASSERT_EQ(run("main",
                "document.body.innerHTML ="
                " '<section style=\"break-after:page\">one</section>"
                "<section style=\"break-after:page\">two</section>"
                "<section>three</section>'; return true;")["value"],
            true);

  focus_window(x(), window_);
  ASSERT_TRUE(press_key(x(), "p", true));
  auto shown = program_->stdout_lines()->find(
      0,
      [](std::string_view l) {
        return l.find("\"print-dialog\"") != std::string_view::npos;
      },
      kStepTimeout);
  ASSERT_TRUE(shown) << "no print dialog\n" << diagnostics();
  EXPECT_EQ(json::parse(*shown)["title"], kDialogTitle);

  // Written once the engine has rendered the pages: complete at its end
  // marker.
  std::string written;
  const bool complete = wait_until(
      x(),
      [&] {
        written = read_file(pdf);
        return written.find("%%EOF") != std::string::npos;
      },
      milliseconds(60000));
  ASSERT_TRUE(complete) << "no PDF at " << pdf << " (" << written.size()
                        << " bytes)\n"
                        << program_->stdout_lines()->all() << diagnostics();
  EXPECT_EQ(written.rfind("%PDF-", 0), 0u);
  EXPECT_EQ(pdf_pages(written), 3u);
  close_and_expect_clean_exit(window_);
}

}  // namespace
}  // namespace nuve::e2e
