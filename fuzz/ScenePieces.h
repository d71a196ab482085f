// The input of the scene targets: the scene text, then up to eight object files, each after a
// line "%%OBJ%%". They are written as scene.lws and 1.lwo, 2.lwo, ... into the data root, with
// a picture for textures (tex.png) and the flares' lens picture beside them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "SceneContracts.h"

namespace zel::fuzz {

class ScenePieces {
public:
    static constexpr std::string_view kMarker = "\n%%OBJ%%\n";
    static constexpr size_t kMaxObjects = 8;

    explicit ScenePieces(const DataRoot& root) : root_(root) {
        writeTinyPicture(root, "tex.png", 0xFF80C040u);
        // The decoder goes by content, not by the name.
        writeTinyPicture(root, "data/lens.jpg", 0xFFFFFFFFu);
    }

    // Writes one input's files, removing object files an earlier input left.
    void write(const uint8_t* data, size_t size) {
        const std::string_view input(reinterpret_cast<const char*>(data), size);
        std::vector<std::string_view> pieces;
        size_t at = 0;
        while (pieces.size() < kMaxObjects) {
            const size_t m = input.find(kMarker, at);
            if (m == std::string_view::npos) break;
            pieces.push_back(input.substr(at, m - at));
            at = m + kMarker.size();
        }
        pieces.push_back(input.substr(at));
        root_.write("scene.lws", pieces[0]);
        for (size_t i = 1; i < pieces.size(); ++i)
            root_.write(std::to_string(i) + ".lwo", pieces[i]);
        for (size_t i = pieces.size(); i <= written_; ++i) root_.remove(std::to_string(i) + ".lwo");
        written_ = pieces.size() - 1;
    }

private:
    const DataRoot& root_;
    size_t written_ = 0;
};

}  // namespace zel::fuzz
