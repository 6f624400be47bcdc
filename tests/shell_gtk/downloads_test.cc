/*
 * Checks the two halves of choosing where a download goes: making a file name out of what was
 * suggested, and claiming a free path for it. `clean_file_name` and `numbered_file_name` are run
 * through tables as plain text functions. `reserve_file` works on a real temporary folder, where
 * it steps through the numbered names until one is free and creates that file, so the claim itself
 * is visible on disk.
 */
#include "shell/gtk/downloads.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace nuve::shell::gtk {
namespace {

namespace fs = std::filesystem;

struct NameCase {
  // A `std::string` and not a C string, because one row holds a NUL; its length of 13 is given
  // explicitly, 8 + 1 + 4 bytes.
  std::string suggested;
  std::string name;
  const char* why;
};

TEST(CleanFileName, KeepsTheNameInsideTheFolderAndHonest) {
  // The limit is 200 bytes, extension included: 196 letters and `.pdf`. The extension of 30
  // letters is not kept, and the stem fills all 200.
  const std::string long_stem(300, 'a');
  // 150 + 2 * 2 = 154 bytes, which leaves room for 46 of the 100 letters added below. In the last
  // row a two-byte character would end at byte 201, so it is dropped whole and 199 bytes remain.
  const std::string long_accented = std::string(150, 'x') + "\xC3\xA9\xC3\xA9";
  // Some literals are split after an escape because a hex escape takes in every hex digit that
  // follows: `\x7f` directly before `e` would be read as one number. Bytes that are not UTF-8
  // become one underscore each, while U+FFFD, three valid bytes, becomes a single one.
  const NameCase cases[] = {
      {"report.pdf", "report.pdf", "an ordinary name"},
      {"r\xC3\xA9sum\xC3\xA9 final.txt", "r\xC3\xA9sum\xC3\xA9 final.txt",
       "UTF-8 and inner spaces kept"},
      {"../../evil.sh", "evil.sh", "parent steps"},
      {"/etc/passwd", "passwd", "an absolute path"},
      {"..\\..\\windows\\evil.bat", "evil.bat", "backslashes"},
      {"dir/", "download", "nothing after the last separator"},
      {"..", "download", "the parent folder"},
      {".", "download", "the folder itself"},
      {".bashrc", "bashrc", "a hidden file"},
      {"...  .profile", "profile", "dots and spaces in front"},
      {"name.txt  ", "name.txt", "trailing spaces"},
      {"", "download", "empty"},
      {"   ", "download", "blank"},
      {std::string("evil.txt\0.exe", 13), "evil.txt_.exe", "a NUL"},
      {"a\nb\rc\td\x7f" "e", "a_b_c_d_e", "controls"},
      {"a\xC2\x85" "b", "a_b", "a C1 control"},
      {"bad\xFF\xFEname", "bad__name", "bytes that are not UTF-8"},
      {"cut\xC3", "cut_", "a truncated sequence"},
      {"report\xE2\x80\xAE" "fdp.exe", "report_fdp.exe",
       "a right-to-left override"},
      {"a\xE2\x80\xA8" "b", "a_b", "a line separator"},
      {"bad\xEF\xBF\xBDname", "bad_name",
       "U+FFFD: bytes the engine could not read as UTF-8"},
      {"a\xE3\x85\xA4" "b", "a_b", "the invisible Hangul filler U+3164"},
      {"\xE1\x85\x9F" "a\xEF\xBE\xA0" "b", "_a_b",
       "the other Hangul fillers"},
      {"a\xE2\x80\x8B" "b\xE2\x81\xA0" "c\xC2\xAD" "d", "a_b_c_d",
       "zero-width space, word joiner, soft hyphen: format characters"},
      {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9.png",
       "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9.png",
       "the joiner of an emoji sequence kept"},
      {"\xD9\x85\xE2\x80\x8C\xD9\x86", "\xD9\x85\xE2\x80\x8C\xD9\x86",
       "the non-joiner some scripts spell with kept"},
      {long_stem + ".pdf", std::string(196, 'a') + ".pdf",
       "too long: the extension kept"},
      {long_stem, std::string(200, 'a'), "too long, no extension"},
      {long_stem + "." + std::string(30, 'e'),
       std::string(200, 'a'), "too long, with an overlong extension"},
      {long_accented + std::string(100, 'y'),
       std::string(150, 'x') + "\xC3\xA9\xC3\xA9" + std::string(46, 'y'),
       "cut on a byte count"},
      {std::string(199, 'x') + "\xC3\xA9", std::string(199, 'x'),
       "never inside a character"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(clean_file_name(c.suggested), c.name);
  }
}

// Number 0 leaves the name alone, so a caller can count up from 0. `.tar.gz` moves as one
// extension only when a stem precedes it: in `tar.gz` the stem is `tar`. Otherwise just the last
// part counts, as in `a.b (1).c`.
TEST(NumberedFileName, NumbersBeforeTheExtension) {
  const std::tuple<const char*, int, const char*> cases[] = {
      {"report.pdf", 0, "report.pdf"},
      {"report.pdf", 1, "report (1).pdf"},
      {"report.pdf", 12, "report (12).pdf"},
      {"README", 2, "README (2)"},
      {"archive.tar.gz", 1, "archive (1).tar.gz"},
      {"a.b.c", 1, "a.b (1).c"},
      {"tar.gz", 1, "tar (1).gz"},
  };
  for (const auto& [name, n, numbered] : cases) {
    EXPECT_EQ(numbered_file_name(name, n), numbered) << name << " " << n;
  }
}

class ReserveFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/nuve-downloads-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  void write(const std::string& name, const std::string& text) {
    std::ofstream(root_ + "/" + name) << text;
  }
  // A missing file reads as an empty string, so comparing with the text written before also shows
  // that the file is still there.
  std::string read(const std::string& name) {
    std::ifstream file(root_ + "/" + name);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

  std::string root_;
};

TEST_F(ReserveFile, TakesTheFirstFreeNameAndReplacesNothing) {
  write("report.pdf", "first");
  write("report (1).pdf", "second");
  // A partial download of the engine's under the next name.
  write("report (2).pdf.wkdownload", "partial");
  // A link there must not be followed, even when it points nowhere.
  ASSERT_EQ(symlink((root_ + "/elsewhere").c_str(),
                    (root_ + "/report (3).pdf").c_str()),
            0);

  // Name by name: the plain one and (1) are files, (2) is held by the partial download beside it,
  // (3) by the link, so (4) is the first free one.
  auto path = reserve_file(root_, "report.pdf");
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(path.value(), root_ + "/report (4).pdf");
  // The empty file is the reservation; it is what makes the next call below go on to (5).
  EXPECT_EQ(fs::file_size(path.value()), 0u);
  EXPECT_EQ(read("report.pdf"), "first");
  EXPECT_EQ(read("report (1).pdf"), "second");
  EXPECT_EQ(read("report (2).pdf.wkdownload"), "partial");
  // Would exist if the file had been created through the link.
  EXPECT_FALSE(fs::exists(root_ + "/elsewhere"));

  // Reserved names are taken: the next reservation moves on.
  auto again = reserve_file(root_, "report.pdf");
  ASSERT_TRUE(again);
  EXPECT_EQ(again.value(), root_ + "/report (5).pdf");
}

TEST_F(ReserveFile, MakesAMissingFolderAndRefusesAFileInItsPlace) {
  // Neither `a` nor `b` exists yet, so the parents have to be made as well.
  const std::string folder = root_ + "/a/b";
  auto path = reserve_file(folder, "x.txt");
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(path.value(), folder + "/x.txt");

  write("plain", "not a folder");
  // A file where the folder should be gives an error; no other place is chosen instead.
  auto refused = reserve_file(root_ + "/plain", "x.txt");
  EXPECT_FALSE(refused);
}

}  // namespace
}  // namespace nuve::shell::gtk
