// Pasting: an image on the X clipboard (put there by xclip, as a screenshot
// tool would) reaches a site page's paste handler as one PNG File when the
// user presses Ctrl+V or Shift+Insert or chooses the context menu's Paste;
// a text paste stays the engine's.

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e_fixture.h"

namespace nuve::e2e {
namespace {

// A 37 x 23 PNG, red, in hex.
constexpr char kPngHex[] =
    "89504e470d0a1a0a0000000d4948445200000025000000170802000000034e11"
    "f20000002649444154789c633821a7414fc4306adfa87da3f68dda376adfa87d"
    "a3f68dda376adfa0b20f00e4fa81b8192a10b00000000049454e44ae426082";

std::string from_hex(std::string_view hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)),
                                                nullptr, 16)));
  return bytes;
}

// The composer: a contenteditable whose paste handler keeps what each paste
// event held, and decodes a pasted image.
constexpr char kComposer[] =
    "<div id=\"composer\" contenteditable=\"true\" style=\"position:fixed;"
    "left:10px;top:10px;width:300px;height:60px;background:#eee\"></div>";
constexpr char kListen[] = R"JS(
  window.pastes = [];
  document.getElementById('composer').addEventListener('paste', (e) => {
    const files = [...e.clipboardData.files];
    const entry = {types: [...e.clipboardData.types], trusted: e.isTrusted,
                   files: files.map(f => ({name: f.name, type: f.type,
                                           size: f.size}))};
    window.pastes.push(entry);
    if (files.length === 1) {
      e.preventDefault();
      createImageBitmap(files[0]).then(
          (b) => { entry.decoded = [b.width, b.height]; },
          (err) => { entry.decoded = String(err); });
    }
  });
)JS";

class PasteTest : public E2eTest {
 protected:
  // Puts `bytes` of `type` on the CLIPBOARD of the test's display; xclip
  // stays behind to serve it until the display ends.
  void put_on_clipboard(const std::string& bytes, const std::string& type) {
    const std::string file = dir_->path() + "/clip";
    std::ofstream(file, std::ios::binary) << bytes;
    const std::string command = "DISPLAY=" + x_->name() +
                                " xclip -selection clipboard -t '" + type +
                                "' -i '" + file + "' </dev/null >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  // Waits for the composer's `count`th paste whose handler is done.
  nlohmann::json paste_number(size_t count) {
    const nlohmann::json result = run(
        "main",
        "return await new Promise((resolve) => { const check = () => {"
        " const p = window.pastes[" + std::to_string(count - 1) + "];"
        " if (p && (p.files.length === 0 || p.decoded)) resolve(p);"
        " else setTimeout(check, 50); }; check(); });");
    EXPECT_EQ(result["ok"], true) << result.dump() << diagnostics();
    return result["value"];
  }
};

TEST_F(PasteTest, AnImageReachesThePageAsOnePngFileAndTextStaysTheEngines) {
  if (std::system("command -v xclip >/dev/null") != 0)
    GTEST_SKIP() << "xclip is not installed (scripts/deps installs it)";
  ASSERT_NO_FATAL_FAILURE(start_program_on_site());
  const auto composer = add_to_main("composer", kComposer, kListen);
  ASSERT_TRUE(click(x(), composer.first, composer.second));

  const std::string image = from_hex(kPngHex);

  struct Case {
    std::vector<std::string> keys;
    const char* why;
  };
  const Case cases[] = {{{"Control_L", "v"}, "Ctrl+V"},
                        {{"Shift_L", "Insert"}, "Shift+Insert"}};
  size_t pastes = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_NO_FATAL_FAILURE(put_on_clipboard(image, "image/png"));
    ASSERT_TRUE(press_chord(x(), c.keys));
    // The engine's own event holds nothing; ours holds the image.
    const nlohmann::json empty = paste_number(++pastes);
    EXPECT_EQ(empty["trusted"], true) << empty.dump();
    EXPECT_EQ(empty["files"].size(), 0u) << empty.dump();
    const nlohmann::json pasted = paste_number(++pastes);
    std::printf("pasted (%s): %s\n", c.why, pasted.dump().c_str());
    ASSERT_EQ(pasted["files"].size(), 1u) << pasted.dump();
    EXPECT_EQ(pasted["files"][0]["type"], "image/png");
    EXPECT_EQ(pasted["files"][0]["name"], "image.png");
    EXPECT_EQ(pasted["files"][0]["size"], image.size()) << "not the same PNG";
    EXPECT_EQ(pasted["decoded"], nlohmann::json::array({37, 23}));
  }

  // The context menu's Paste: its first item that can be chosen here (Cut
  // and Copy are off with nothing selected).
  ASSERT_NO_FATAL_FAILURE(put_on_clipboard(image, "image/png"));
  ASSERT_TRUE(click(x(), composer.first, composer.second, 3));
  ASSERT_TRUE(wait_until(x(), [&] { return popups_shown(x()) > 0; },
                         kStepTimeout));
  ASSERT_TRUE(press_key(x(), "Down", false));
  ASSERT_TRUE(press_key(x(), "Return", false));
  EXPECT_EQ(paste_number(++pastes)["files"].size(), 0u);
  const nlohmann::json from_menu = paste_number(++pastes);
  std::printf("pasted (menu): %s\n", from_menu.dump().c_str());
  ASSERT_EQ(from_menu["files"].size(), 1u) << from_menu.dump();
  EXPECT_EQ(from_menu["files"][0]["size"], image.size());

  // The page comes first: a page that takes Ctrl+V itself gets no paste
  // (the count at the end says so).
  ASSERT_EQ(run("main",
                "window.ownKey = (e) => { if (e.ctrlKey && e.key === 'v') "
                "e.preventDefault(); };"
                "document.addEventListener('keydown', window.ownKey, true);"
                "return true;")["ok"],
            true);
  ASSERT_TRUE(press_chord(x(), {"Control_L", "v"}));
  ASSERT_EQ(run("main",
                "document.removeEventListener('keydown', window.ownKey, true);"
                "return true;")["ok"],
            true);

  // Text: the engine pastes it, and no File is made up.
  ASSERT_NO_FATAL_FAILURE(put_on_clipboard("plain words", "text/plain"));
  ASSERT_TRUE(press_chord(x(), {"Control_L", "v"}));
  const nlohmann::json text = paste_number(++pastes);
  EXPECT_EQ(text["files"].size(), 0u) << text.dump();
  const nlohmann::json shown = run(
      "main",
      "const started = Date.now();"
      "return await new Promise((resolve) => { const check = () => {"
      " const t = document.getElementById('composer').textContent;"
      " if (t.includes('plain words') || Date.now() - started > 5000)"
      "   resolve({text: t, pastes: window.pastes.length});"
      " else setTimeout(check, 50); }; check(); });");
  EXPECT_NE(shown["value"]["text"].get<std::string>().find("plain words"),
            std::string::npos)
      << shown.dump();
  EXPECT_EQ(shown["value"]["pastes"], pastes) << "another paste event came";
  close_and_expect_clean_exit(window_);
}

}  // namespace
}  // namespace nuve::e2e
