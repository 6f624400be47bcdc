// Video and audio as the service's pages play them: an H.264/AAC MP4 clip
// (made by the test site with GStreamer when first asked for) is reported
// playable and plays to its end, in the main webview and in the in-app
// browser.

#include <string>

#include "e2e_fixture.h"

namespace nuve::e2e {
namespace {

using nlohmann::json;

// What the page's engine says of H.264 and AAC, then the clip played muted
// (no user gesture needed) until its "ended" event: {support..., end,
// duration, width}. Rejects with what the element last saw when playback
// fails or stalls.
constexpr char kPlayClip[] = R"(
const video = document.createElement('video');
const audio = document.createElement('audio');
const both = 'video/mp4; codecs="avc1.42E01E, mp4a.40.2"';
const answer = {
  mp4: video.canPlayType(both),
  h264: video.canPlayType('video/mp4; codecs="avc1.42E01E"'),
  aac: audio.canPlayType('audio/mp4; codecs="mp4a.40.2"'),
  mse: typeof MediaSource === 'function' && MediaSource.isTypeSupported(both),
};
video.muted = true;
video.src = '/media/clip.mp4';
document.body.appendChild(video);
const ended = new Promise((resolve, reject) => {
  video.addEventListener('ended', () => resolve('ended'));
  video.addEventListener('error', () => reject(
      'error ' + (video.error ? video.error.code + ' ' + video.error.message : '')));
  setTimeout(() => reject('stalled at ' + video.currentTime + ' of ' +
                          video.duration + ', readyState ' + video.readyState),
             12000);
});
await video.play();
answer.end = await ended;
answer.duration = Math.round(video.duration * 10) / 10;
answer.width = video.videoWidth;
return answer;
)";

class MediaTest : public E2eTest {
 protected:
  void expect_plays_clip(std::string_view channel) {
    const json result = run(channel, kPlayClip);
    ASSERT_EQ(result["ok"], true) << result.dump() << "\n" << diagnostics();
    const json& value = result["value"];
    EXPECT_EQ(value["mp4"], "probably") << value.dump();
    EXPECT_EQ(value["h264"], "probably") << value.dump();
    EXPECT_EQ(value["aac"], "probably") << value.dump();
    EXPECT_EQ(value["mse"], true) << value.dump();
    EXPECT_EQ(value["end"], "ended");
    EXPECT_EQ(value["duration"], 1.0) << value.dump();
    // Decoded frames, not only a running clock.
    EXPECT_EQ(value["width"], 160) << value.dump();
  }
};

TEST_F(MediaTest, MainWebviewPlaysH264AacClipToItsEnd) {
  ASSERT_NO_FATAL_FAILURE(start_program_on_site());
  expect_plays_clip("main");
  close_and_expect_clean_exit(window_);
}

TEST_F(MediaTest, InAppBrowserPlaysH264AacClipToItsEnd) {
  ASSERT_NO_FATAL_FAILURE(start_program_on_site());
  ASSERT_NO_FATAL_FAILURE(open_in_app("https://evil.test/page", "evil.test"));
  expect_plays_clip("inapp");
  close_and_expect_clean_exit(window_);
}

}  // namespace
}  // namespace nuve::e2e
