// PNG frames through SDL2_image.
#include "platform/PngCapture.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace zel {

std::unique_ptr<PngCaptureSink> PngCaptureSink::create(const std::string& directory) {
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    if (ec || !std::filesystem::is_directory(directory, ec)) {
        std::fprintf(stderr, "%s: cannot make the capture directory (%s)\n", directory.c_str(),
                     ec ? ec.message().c_str() : "not a directory");
        return nullptr;
    }
    return std::unique_ptr<PngCaptureSink>(new PngCaptureSink(directory));
}

std::string PngCaptureSink::frameFileName(uint64_t index) {
    char name[40];
    std::snprintf(name, sizeof name, "frame-%05llu.png", static_cast<unsigned long long>(index));
    return name;
}

bool PngCaptureSink::present(const FrameView& frame) {
    std::string path = (std::filesystem::path(dir_) / frameFileName(written_)).string();
    if (!frame.pixels || frame.width <= 0 || frame.height <= 0) {
        std::fprintf(stderr, "%s: empty frame not written\n", path.c_str());
        return false;
    }
    bool rgb565 = frame.layout == PixelLayout::RGB565;
    // SDL only reads through the pointer here; it takes a mutable one.
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<void*>(frame.pixels), frame.width, frame.height, rgb565 ? 16 : 32, frame.pitch,
        rgb565 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888);
    // The unused byte of X8R8G8B8 is not alpha: write plain RGB so viewers see what was shown.
    SDL_Surface* rgb = source ? SDL_ConvertSurfaceFormat(source, SDL_PIXELFORMAT_RGB24, 0) : nullptr;
    bool ok = rgb && IMG_SavePNG(rgb, path.c_str()) == 0;
    if (!ok) std::fprintf(stderr, "%s: cannot write the frame (%s)\n", path.c_str(), SDL_GetError());
    if (rgb) SDL_FreeSurface(rgb);
    if (source) SDL_FreeSurface(source);
    if (ok) ++written_;
    return ok;
}

}  // namespace zel
