// The preview loop: the frame time is the preview's own (it stops while paused and jumps on
// keys); since a frame is decided afresh from its tick, a jump needs only the music moved to
// the matching place.
#include "app/Preview.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "app/App.h"
#include "audio/Music.h"
#include "device/SoftwareDevice.h"
#include "platform/Clock.h"
#include "platform/FileResolver.h"
#include "platform/SystemFont.h"
#include "platform/Window.h"

namespace zel {

namespace fs = std::filesystem;

namespace {

// Each pass of the loop polls the window, reloads the show if a key or a changed file asks for it,
// updates the player at the current tick and presents, then moves the tick on by the real
// milliseconds that passed. The key handler and the loop share the tick and the pause state, and a
// key that changes either moves the music to match. The overlay stands between the display device
// and the window as its frame sink and is taken out while a new show loads. File stamps taken
// after a reload are what the next --watch look compares with.
constexpr double kJumpTicks = 100.0;      // 5 s
constexpr double kShortJumpTicks = 20.0;  // 1 s, with Shift
constexpr int kWatchMillis = 500;         // how often --watch looks at the files

bool readText(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return true;
}

// What --watch compares: each file's time of change and size (missing files count too).
using FileStamps = std::map<std::string, std::pair<fs::file_time_type, uintmax_t>>;

// A file that cannot be examined is entered with a default time and size 0 instead of being left
// out, so deleting it or bringing it back makes the map differ. With files null only the script is
// watched.
FileStamps stamps(const std::string& script, const FileResolver* files) {
    FileStamps out;
    auto add = [&out](const std::string& path) {
        std::error_code ec;
        const auto time = fs::last_write_time(path, ec);
        const auto size = ec ? 0 : fs::file_size(path, ec);
        // ec is tested again here because file_size() can fail after the time was read; both
        // values then fall back together.
        out[path] = {ec ? fs::file_time_type{} : time, ec ? 0 : size};
    };
    if (!script.empty()) add(script);
    if (files)
        for (const std::string& path : files->recorded()) add(path);
    return out;
}

}  // namespace

// Without text, pixels or a font the frame goes to the target as it came. Otherwise the caller's
// pixels stay untouched and only the copy is drawn on.
bool PreviewOverlay::present(const FrameView& frame) {
    if (text_.empty() || !frame.pixels || !font()) return target_.present(frame);
    const int bytes = frame.layout == PixelLayout::RGB565 ? 2 : 4;
    // The copy keeps the frame's pitch, so row offsets are the same in both.
    copy_.resize(size_t(frame.pitch) * size_t(frame.height));
    std::memcpy(copy_.data(), frame.pixels, copy_.size());
    const TextExtent e = font_->measure(text_);
    // The text is drawn at (4, 2), so the extra 8 and 4 leave equal margins on both sides. The box
    // is cut to the frame, which keeps the loops below inside the copy.
    const int w = std::min(e.cx + 8, frame.width), h = std::min(e.cy + 4, frame.height);
    std::vector<uint32_t> glyphs(size_t(std::max(w, 1)) * size_t(std::max(h, 1)), 0);
    font_->draw(BitmapView{glyphs.data(), w, h, w * 4}, 4, 2, text_);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = copy_.data() + size_t(y) * size_t(frame.pitch);
        for (int x = 0; x < w; ++x) {
            // The picture at half its light under the box, the text white over it.
            const uint32_t cover = glyphs[size_t(y) * size_t(w) + size_t(x)] & 255;
            uint8_t* p = row + size_t(x) * size_t(bytes);
            // full is the channel's maximum: 255 for a byte, 31 or 63 in RGB565. With v = 200 and
            // full = 255, cover 0 gives 100, cover 128 gives 177 and cover 255 gives 255.
            auto mix = [cover](uint32_t v, uint32_t full) {
                return (v / 2 * (255 - cover) + full * cover) / 255;
            };
            if (bytes == 4) {
                // The fourth byte of the pixel stays as copied.
                for (int c = 0; c < 3; ++c) p[c] = uint8_t(mix(p[c], 255));
            } else {
                uint16_t v;
                std::memcpy(&v, p, 2);
                // Each channel is unpacked, mixed at its own range and packed again: 0xFFFF under
                // cover 0 becomes 15, 31, 15, which is 0x7BEF.
                v = uint16_t((mix(v >> 11, 31) << 11) | (mix((v >> 5) & 63, 63) << 5) |
                             mix(v & 31, 31));
                std::memcpy(p, &v, 2);
            }
        }
    }
    FrameView shown = frame;
    shown.pixels = copy_.data();
    return target_.present(shown);
}

// The font is created at the first frame that needs it. triedFont_ remembers a failure, so neither
// the attempt nor the message is repeated with every frame.
bool PreviewOverlay::font() {
    if (!font_ && !triedFont_) {
        triedFont_ = true;
        font_ = SystemFont::create("Liberation Mono", -13, kFontWeightNormal, false);
        if (!font_) std::fprintf(stderr, "zelvanor: no font for the preview's F1 line\n");
    }
    return font_ != nullptr;
}

// snprintf cuts the line at 511 characters; the scene name stands last, so a long name loses its
// own end and not the figures.
std::string previewLine(double tick, bool hasScene, double sceneTime, double fps, double frameMs,
                        const std::string& sceneName) {
    char text[512];
    if (hasScene)
        std::snprintf(text, sizeof text, "tick %.1f   scene %.2f   %.1f fps   %.1f ms   %s", tick,
                      sceneTime, fps, frameMs, sceneName.c_str());
    else
        std::snprintf(text, sizeof text, "tick %.1f   no scene yet   %.1f fps   %.1f ms", tick, fps,
                      frameMs);
    return text;
}

int playPreview(const PreviewSetup& s, Player& first) {
    const CommandLine& line = *s.line;
    Window& window = *s.window;
    Clock& clock = *s.clock;
    const std::string scriptLabel =
        line.scriptFile.empty() ? "the built-in script" : line.scriptFile;

    // Points to the caller's show until a reload succeeds, then to the one in owned.
    Player* player = &first;
    std::unique_ptr<Player> owned;  // the show since the last reload that worked
    std::unique_ptr<std::string> ownedText;
    PreviewOverlay overlay(window);
    setFrameSink(*s.display, &overlay);

    // The floor for jumps back: a start offset of 200 still lets Left go to tick 0, one of -40
    // lets it go to -40.
    const double lowest = std::min<double>(line.startOffset, 0.0);
    double tick = line.startOffset;
    bool paused = false, showLine = false, reloadWanted = false;

    // The music where the picture is: playmusic's position for the tick, or waiting for its
    // tick when the jump went before it.
    auto followMusic = [&]() {
        Music* m = player->music();
        const int32_t start = player->timeline().musicStartTick;
        // Music that has not started yet is left to the timeline, which starts it at its tick.
        if (!m || start == -1 || !m->started) return;
        const double g = tick - player->timeCorrection();
        // With the start at tick 100 and no correction, a jump to 160 seeks to 60, while a jump to
        // 80 rewinds the music and marks it as not started.
        if (g >= start) {
            m->seek(g - start);
            paused ? m->pause() : m->resume();
        } else {
            m->pause();
            m->seek(0);
            m->started = false;  // the timeline starts it again when its tick comes
        }
    };
    window.onKey([&](int32_t key, bool shift, bool repeat) {
        switch (key) {
            case SDLK_SPACE:
                // A held Space would otherwise flip the pause with each repeat; the arrows do
                // accept repeats, so holding one keeps jumping.
                if (repeat) break;
                paused = !paused;
                followMusic();
                break;
            case SDLK_LEFT:
            case SDLK_RIGHT: {
                // Shift wins over the paused step. Paused at 25 fps, one press moves 20 / 25 = 0.8
                // tick, a single frame.
                const double step = shift ? kShortJumpTicks : paused ? 20.0 / line.fps : kJumpTicks;
                tick = std::max(lowest, tick + (key == SDLK_LEFT ? -step : step));
                followMusic();
                break;
            }
            case SDLK_HOME:
                tick = line.startOffset;
                followMusic();
                break;
            case SDLK_F1:
                if (!repeat) showLine = !showLine;
                break;
            case SDLK_r:
                // Only a flag is set; the loop reloads between frames, before the next update.
                if (!repeat) reloadWanted = true;
                break;
            default:
                break;
        }
    });

    const FileResolver* files = s.player.files;
    FileStamps watched = line.watch ? stamps(line.scriptFile, files) : FileStamps{};
    uint32_t lastWatch = clock.millis();
    // The new show is built beside the running one, and player changes only after load()
    // succeeded, so each failure path leaves the current show in place.
    auto reload = [&]() {
        std::unique_ptr<std::string> text;
        if (!line.scriptFile.empty()) {
            text = std::make_unique<std::string>();
            if (!readText(line.scriptFile, *text)) {
                std::fprintf(stderr,
                             "zelvanor: %s: cannot read the script (%s); the show plays on\n",
                             line.scriptFile.c_str(), std::strerror(errno));
                // Returning before the recorded names are cleared keeps the files of the running
                // show on the watch list.
                return;
            }
        }
        PlayerSetup ps = s.player;
        ps.scriptText = text ? text->c_str() : nullptr;
        ps.scriptBytes = text ? text->size() : 0;
        // Starts the list afresh, so that files only the previous show used drop out of the watch.
        if (files) files->clearRecorded();
        // The loading screen would cover the show that plays on should the new one fail.
        setFrameSink(*s.display, nullptr);
        auto next = std::make_unique<Player>(ps);
        const bool ok = next->load();
        setFrameSink(*s.display, &overlay);
        if (!ok) {
            // The loader has said what is wrong.
            std::fprintf(stderr,
                         "zelvanor: %s: the show did not load again; the one before plays on\n",
                         scriptLabel.c_str());
            return;
        }
        // The first show belongs to the caller and outlives the swap, so its music has to be
        // stopped explicitly.
        if (Music* m = player->music()) m->pause();
        // Taken before the move below, which leaves next empty.
        player = next.get();
        owned = std::move(next);  // the show before goes now, then its script text
        ownedText = std::move(text);
        std::fprintf(stderr, "zelvanor: %s reloaded at tick %.1f\n", scriptLabel.c_str(), tick);
    };

    using Steady = std::chrono::steady_clock;
    int64_t index = 0;
    double fps = 0.0, frameMs = 0.0;
    int framesThisSecond = 0;
    auto secondStart = Steady::now();
    uint32_t last = clock.millis();
    while (!window.quitRequested()) {
        if (window.poll()) continue;
        // The unsigned difference survives a wrap of the counter: from 4294967200 to 404 it is
        // 500, and the look is due.
        if (line.watch && clock.millis() - lastWatch >= uint32_t(kWatchMillis)) {
            lastWatch = clock.millis();
            FileStamps now = stamps(line.scriptFile, files);
            if (now != watched) {
                reload();
                // Taken after a failed reload too, so a broken script is not loaded again every
                // half second but only after its next change.
                watched = stamps(line.scriptFile, files);  // what the new show read
            }
        }
        if (reloadWanted) {
            reloadWanted = false;
            reload();
            if (line.watch) watched = stamps(line.scriptFile, files);
        }
        // A tick equal to the limit is still drawn. The test also holds while paused, so a jump
        // past the limit ends the preview.
        if (line.untilTick && tick > *line.untilTick) break;

        const auto frameStart = Steady::now();
        if (showLine) {
            std::string name;
            double sceneTime = 0.0;
            const bool has = player->mainSceneAt(tick, name, sceneTime);
            overlay.setText(previewLine(tick, has, sceneTime, fps, frameMs, name));
        } else {
            // An empty text makes present() pass frames straight through.
            overlay.setText({});
        }
        const double t = tick;
        player->update(t);
        if (player->exitRequested()) return kExitFailure;
        Music* music = player->music();
        // A paused preview keeps the music still, even when this frame was the one to start it.
        if (paused && music && music->started) music->pause();
        s.device->present();
        // Covers the overlay text, the update and the present; the F1 line therefore shows the
        // time of the frame before.
        frameMs = std::chrono::duration<double, std::milli>(Steady::now() - frameStart).count();
        ++framesThisSecond;
        const double since = std::chrono::duration<double>(Steady::now() - secondStart).count();
        if (since >= 1.0) {
            // Averaged over at least a second: 61 frames in 1.02 s give 59.8. Until the first
            // second is over the line shows 0.0.
            fps = framesThisSecond / since;
            framesThisSecond = 0;
            secondStart = Steady::now();
        }

        if (s.onFrame) {
            PreviewFrame f;
            f.index = index;
            f.tick = t;
            f.paused = paused;
            f.overlay = showLine;
            f.musicTicks = music && music->started ? music->positionTicks() : -1.0;
            f.player = player;
            s.onFrame(f);
        }
        ++index;
        // The frame clock: real time while playing, none while paused.
        const uint32_t now = clock.millis();
        if (!paused) tick += double(uint32_t(now - last)) * 0.02;
        // Moves on while paused as well; otherwise resuming would add the whole pause to the tick
        // at once.
        last = now;
    }
    // The overlay is a local, so the display must let go of it before it is destroyed.
    setFrameSink(*s.display, nullptr);
    return kExitOk;
}

}  // namespace zel
