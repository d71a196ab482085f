// Writes the data set the built-in script loads, with lower-case names as the script gives them.
#include "DataSet.h"

#include <SDL_image.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "Lws.h"
#include "Pictures.h"
#include "Scenes.h"
#include "Soundtrack.h"

namespace zel::showgen {

namespace {

// Opens with truncation, so an existing file is replaced. A failed open skips the write and falls
// into the same error branch as a failed write, giving one line on stderr.
bool writeFile(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) {
        std::fprintf(stderr, "%s: cannot write the file: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

bool writeDataSet(const std::string& outDir) {
    namespace fs = std::filesystem;
    const std::string data = outDir + "/data";
    // The empty entry makes the data folder itself. An existing folder is no error here, so the
    // generator can run again over an old output. All folders must exist before any write, since
    // opening a stream makes none.
    for (const char* sub : {"", "/gfx", "/objects", "/images"}) {
        std::error_code ec;
        fs::create_directories(data + sub, ec);
        if (ec) {
            std::fprintf(stderr, "%s%s: cannot make the folder: %s\n", data.c_str(), sub,
                         ec.message().c_str());
            return false;
        }
    }
    // The JPEG and PNG writers may be loaded on demand; asking twice is harmless.
    IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);

    bool soundOk = false;
    // The thread holds references to soundOk and data, so both must outlive it. Returning before
    // the join would destroy a joinable thread, which ends the program.
    std::thread sound([&] { soundOk = writeSoundtrack(data + "/soundtrack.mp3"); });

    bool ok = true;
    for (const BuiltScene& scene : buildScenes()) {
        std::string text = encodeLws(scene.desc);
        // The call stands on the right of &=, so it runs even when ok is already false: one failed
        // file does not stop the others.
        ok &= writeFile(data + "/" + scene.file, text.data(), text.size());
        for (const auto& [name, bytes] : scene.objects)
            ok &= writeFile(data + "/objects/" + name, bytes.data(), bytes.size());
    }
    // The table holds functions, not images, so each picture is made only when its turn comes and
    // freed once saved.
    const std::pair<const char*, std::function<Image()>> pictures[] = {
        {"gfx/tt04rot.png", makeTt04},
        {"gfx/tt05blr.png", makeTt05},
        {"gfx/tt06blr.png", makeTt06},
        {"gfx/tt07.png", makeTt07},
        {"gfx/traka02.png", makeTraka02},
        {"gfx/traka10.png", makeTraka10},
        {"gfx/traka06.png", makeTraka06},
        {"gfx/realtitle.png", makeRealTitle},
        {"images/panel.png", makePanelTexture},
        {"images/windows.png", makeWindowsTexture},
        {"images/grid.png", makeGridTexture},
        {"images/marble.png", makeMarbleTexture},
        {"images/planet.png", makePlanetTexture},
        {"images/halo.png", makeHaloTexture},
        {"images/rings.png", makeRingsTexture},
    };
    for (const auto& [name, make] : pictures) ok &= make().savePng(data + "/" + name);
    ok &= makeLens().saveJpg(data + "/lens.jpg", 92);

    // soundOk may be read only after this join.
    sound.join();
    return ok && soundOk;
}

}  // namespace zel::showgen
