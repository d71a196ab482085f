// LightWave scene files (.lws, text): a keyword scanner that looks for a fixed sequence of
// keywords and reads the numbers after them, skipping everything else.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <new>
#include <utility>

#include "pictures/PictureRegistry.h"
#include "platform/FileResolver.h"
#include "scene/Scene.h"

namespace zel {

namespace {

constexpr double kByteToUnit = 0.00392156862745098;  // 1 / 255
constexpr size_t kTokenLimit = kSceneTextLimit;
constexpr const char* kLensPicture = "data\\lens.jpg";

// Saturating double -> int32 truncation; NaN gives 0.
int32_t toInt(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

class Tokens {
public:
    Tokens(const std::vector<uint8_t>& text)
        : d_(reinterpret_cast<const char*>(text.data())), n_(text.size()) {}

    // The next token, cut at 255 characters; false at the end of the text.
    bool next(std::string& tok) {
        if (held_) {
            held_ = false;
            tok = heldTok_;
            return true;
        }
        while (p_ < n_ && isSpace(d_[p_])) ++p_;
        if (p_ >= n_) return false;
        tok.clear();
        while (p_ < n_ && !isSpace(d_[p_])) {
            if (tok.size() < kTokenLimit) tok.push_back(d_[p_]);
            ++p_;
        }
        return true;
    }
    void unread(const std::string& tok) {
        held_ = true;
        heldTok_ = tok;
    }
    bool skip(int count) {
        std::string t;
        for (int i = 0; i < count; ++i)
            if (!next(t)) return false;
        return true;
    }
    // Reads until a token equals one of the words; found holds it.
    bool skipTo(std::initializer_list<const char*> words, std::string& found) {
        while (next(found))
            for (const char* w : words)
                if (found == w) return true;
        return false;
    }
    bool skipTo(const char* word) {
        std::string t;
        return skipTo({word}, t);
    }
    // Misplaced words read as 0, as the scanner takes whatever the tokens hold.
    // NaN and infinities read as 0 too: they would poison every later step.
    bool number(double& v) {
        std::string t;
        if (!next(t)) return false;
        v = finite(std::strtod(t.c_str(), nullptr));
        return true;
    }
    // A token that is wholly a number; anything else is put back.
    bool strictNumber(double& v) {
        std::string t;
        if (!next(t)) return false;
        char* end = nullptr;
        v = std::strtod(t.c_str(), &end);
        if (t.empty() || *end != '\0') {
            unread(t);
            return false;
        }
        v = finite(v);
        return true;
    }
    // One separator character, then everything up to the line end: paths may hold blanks.
    std::string restOfLine() {
        std::string s;
        if (p_ < n_ && d_[p_] != '\r' && d_[p_] != '\n') ++p_;
        while (p_ < n_ && d_[p_] != '\r' && d_[p_] != '\n') {
            if (s.size() < kTokenLimit) s.push_back(d_[p_]);
            ++p_;
        }
        return s;
    }
    void skipLine() {
        held_ = false;
        while (p_ < n_ && d_[p_] != '\r' && d_[p_] != '\n') ++p_;
    }

private:
    static double finite(double v) { return std::isfinite(v) ? v : 0.0; }

    const char* d_;
    size_t n_;
    size_t p_ = 0;
    bool held_ = false;
    std::string heldTok_;
};

// N keys of ten numbers, each followed by four numbers that are not used. Stops early at the
// end of the text or at a word that is no number, so a count larger than the file holds reads
// the keys that are there.
KeyArray readKeys(Tokens& in, double countValue, int32_t& keyCount) {
    const int32_t n = toInt(countValue);
    std::vector<MotionKey> keys;
    for (int32_t i = 0; i < n; ++i) {
        double v[10];
        int got = 0;
        while (got < 10 && in.strictNumber(v[got])) ++got;
        if (got < 10) break;
        keys.push_back({v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]});
        double unused;
        int tail = 0;
        while (tail < 4 && in.strictNumber(unused)) ++tail;
        if (tail < 4) break;
    }
    keyCount = static_cast<int32_t>(keys.size());
    return copyKeys(keys.data(), keyCount);
}

KeyArray unitScaleKeys(const KeyArray& keys, int32_t count) {
    if (!keys || count <= 0) return nullptr;
    std::shared_ptr<MotionKey[]> out(new MotionKey[count]);
    for (int32_t i = 0; i < count; ++i) {
        out[i] = keys[i];
        out[i].scaleX = out[i].scaleY = out[i].scaleZ = 1.0;
    }
    return out;
}

RenderPass& passFor(Scene& scene, const SceneObject& o) {
    if (o.transparency > 0.0 && o.outline) return scene.transparentOutlinePass;
    if (o.smoothing) return scene.smoothPass;
    if (o.transparency > 0.0) return scene.transparentPass;
    if (o.outline) return scene.outlinePass;
    return scene.flatPass;
}

bool endsBefore(const char* path, const char* keyword) {
    std::fprintf(stderr, "zelvanor: %s: scene file ends before \"%s\"\n", path, keyword);
    return false;
}

std::unique_ptr<SceneObject> newObject(Scene& scene) {
    auto o = std::make_unique<SceneObject>();
    o->camera = &scene.camera;
    return o;
}

TextureRecord* lensPicture(const LoadContext& ctx, Scene& scene) {
    if (TextureRecord* lens = ctx.pictures.acquireByPath(ctx.device, ctx.files, kLensPicture))
        return lens;
    // A lens that fails to load still serves: the flares draw untextured.
    return scene.ownedPictures.emplace_back(std::make_unique<TextureRecord>()).get();
}

// The light-block keywords are looked for only up to the next light or the camera, so a
// light without them does not swallow the ones after it.
bool skipInLight(Tokens& in, std::initializer_list<const char*> words, std::string& found) {
    while (in.next(found)) {
        if (found == "AddLight" || found == "ShowCamera") {
            in.unread(found);
            return false;
        }
        for (const char* w : words)
            if (found == w) return true;
    }
    return false;
}

// passedOver: set when an object failed and the scene read on past it (a check).
bool readSceneText(const LoadContext& ctx, Scene& scene, const char* path, bool keysOnly,
                   bool& passedOver) {
    std::vector<uint8_t> text;
    if (!ctx.files.readAll(path, text)) {
        std::fprintf(stderr, "zelvanor: %s: %s\n", path, ctx.files.whyUnreadable(path).c_str());
        return false;
    }
    Tokens in(text);
    std::string tok;
    double v;

    if (!in.skipTo("LastFrame") || !in.number(v)) return endsBefore(path, "LastFrame");
    scene.lastFrame = toInt(v);

    // Shared by all the objects, however often the scene names one file.
    size_t cornerTests = ctx.cornerTestBudget;
    int64_t points = 0, polygons = 0;
    while (true) {
        if (!in.skipTo({"LoadObject", "AmbientColor"}, tok))
            return endsBefore(path, "AmbientColor");
        if (tok == "AmbientColor") break;
        const std::string objectPath = in.restOfLine();
        std::unique_ptr<SceneObject> o = newObject(scene);
        bool opened = false;
        try {
            opened = keysOnly ? readSurfaceFlags(ctx, *o, objectPath.c_str(), path)
                              : loadObjectFile(ctx, *o, objectPath.c_str(), cornerTests, path);
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "zelvanor: %s: out of memory while loading it\n",
                         objectPath.c_str());
        }
        if (!opened) {  // the object reader has said which file
            if (!ctx.readPastFailedObjects) return false;
            passedOver = true;
            continue;
        }
        points += o->pointCount;
        polygons += o->polygonCount;
        if (points > ctx.geometryLimit || polygons > ctx.geometryLimit) {
            std::fprintf(stderr,
                         "zelvanor: %s: its objects hold more than %lld points or polygons\n", path,
                         static_cast<long long>(ctx.geometryLimit));
            return false;
        }
        if (in.skip(6) && in.number(v)) o->keys = readKeys(in, v, o->keyCount);
        if (!keysOnly) computeExtents(*o);
        passFor(scene, *o).objects.push_back(std::move(o));
    }

    if (!keysOnly) {
        double r = 0, g = 0, b = 0, i = 0;
        if (!in.number(r) || !in.number(g) || !in.number(b) || !in.skip(1) || !in.number(i))
            return endsBefore(path, "AddLight");
        scene.ambient = {r * i * kByteToUnit, g * i * kByteToUnit, b * i * kByteToUnit};
    }

    if (!in.skipTo("AddLight")) return endsBefore(path, "AddLight");
    TextureRecord* lens = nullptr;
    while (true) {
        auto light = std::make_unique<Light>();
        light->camera = &scene.camera;
        if (skipInLight(in, {"LightMotion"}, tok)) {
            in.skipLine();
            double channels;
            if (in.number(channels) && in.number(v)) light->keys = readKeys(in, v, light->keyCount);
        }
        if (!keysOnly) {
            if (skipInLight(in, {"LightColor"}, tok)) {
                double r = 0, g = 0, b = 0, i = 0;
                if (in.number(r) && in.number(g) && in.number(b) && in.skip(1) && in.number(i))
                    light->colour = {r * i * kByteToUnit, g * i * kByteToUnit, b * i * kByteToUnit};
            }
            light->range = 0.0;
        }
        bool found = keysOnly ? skipInLight(in, {"LensFlare", "ShadowType"}, tok)
                              : skipInLight(in, {"LightFalloff", "LensFlare", "ShadowType"}, tok);
        if (found && tok == "LightFalloff") {
            double f = 0;
            if (in.number(f) && f == 1.0 && skipInLight(in, {"LightRange"}, tok) && in.number(v))
                light->range = v != 0.0 ? v * 100.0 : -1.0;
            found = skipInLight(in, {"LensFlare", "ShadowType"}, tok);
        }
        if (found && tok == "LensFlare") {
            double on = 0, size = 0;
            if (in.number(on) && on == 1.0 && skipInLight(in, {"FlareIntensity"}, tok) &&
                in.number(size)) {
                std::unique_ptr<SceneObject> flare;
                if (keysOnly) {
                    flare = newObject(scene);
                } else {
                    if (!lens) lens = lensPicture(ctx, scene);
                    flare = std::make_unique<FlareObject>(size * 600.0, lens);
                }
                flare->camera = &scene.camera;
                flare->keys = unitScaleKeys(light->keys, light->keyCount);
                flare->keyCount = flare->keys ? light->keyCount : 0;
                scene.flatPass.objects.push_back(std::move(flare));
            }
        }
        if (keysOnly || light->range != -1.0) scene.lights.push_back(std::move(light));

        if (!in.skipTo({"AddLight", "ShowCamera"}, tok)) return endsBefore(path, "ShowCamera");
        if (tok == "ShowCamera") break;
    }

    // From here on the end of the file keeps what was read: zoom and fog keep their defaults.
    if (in.skip(5) && in.number(v)) scene.camera.keys = readKeys(in, v, scene.camera.keyCount);
    if (!in.skipTo("ZoomFactor") || !in.number(v)) return true;
    scene.zoomFactor = v;
    if (keysOnly) return true;
    double type;
    if (!in.skipTo("FogType") || !in.number(type)) return true;
    if (type != 1.0) {
        scene.fogDistance = 0.0;
        return true;
    }
    if (!in.skip(3) || !in.number(v)) return true;
    scene.fogDistance = v * 100.0;
    double r, g, b;
    if (!in.skipTo("FogColor") || !in.number(r) || !in.number(g) || !in.number(b)) return true;
    // Channels outside 0..255 are clamped so they cannot spill into their neighbours.
    auto channel = [](double c) { return c == c ? std::fmin(255.0, std::fmax(0.0, c)) : 0.0; };
    scene.fogColour = static_cast<uint32_t>(channel(r) * 65536.0 + channel(g) * 256.0 + channel(b));
    return true;
}

}  // namespace

Scene::~Scene() = default;

RenderPass* Scene::pass(int i) {
    return const_cast<RenderPass*>(static_cast<const Scene*>(this)->pass(i));
}

const RenderPass* Scene::pass(int i) const {
    const RenderPass* passes[5] = {&flatPass, &smoothPass, &outlinePass, &transparentPass,
                                   &transparentOutlinePass};
    return i >= 0 && i < 5 ? passes[i] : nullptr;
}

namespace {

// An object passed over (a check reads on past it) still fails the scene.
bool readScene(const LoadContext& ctx, Scene& scene, const char* path, bool keysOnly) {
    bool passedOver = false;
    const bool read = readSceneText(ctx, scene, path, keysOnly, passedOver);
    return read && !passedOver;
}

}  // namespace

bool loadSceneFile(const LoadContext& ctx, Scene& scene, const char* path) {
    return readScene(ctx, scene, path, false);
}

bool loadKeyScene(const LoadContext& ctx, Scene& scene, const char* path) {
    return readScene(ctx, scene, path, true);
}

void copyMotionFrom(Scene& target, const Scene& source) {
    for (int i = 0; i < 5; ++i) {
        auto& to = target.pass(i)->objects;
        const auto& from = source.pass(i)->objects;
        // An empty stand-in for each object the target lacks: it moves with the source's keys
        // and draws nothing.
        while (to.size() < from.size()) to.push_back(newObject(target));
        for (size_t k = 0; k < from.size(); ++k) {
            to[k]->keys = from[k]->keys;
            to[k]->keyCount = from[k]->keyCount;
        }
    }
    target.camera.keys = source.camera.keys;
    target.camera.keyCount = source.camera.keyCount;
    // Black and without falloff: an added light moves but does not change the lighting.
    while (target.lights.size() < source.lights.size()) {
        target.lights.push_back(std::make_unique<Light>());
        target.lights.back()->camera = &target.camera;
    }
    for (size_t k = 0; k < source.lights.size(); ++k) {
        target.lights[k]->keys = source.lights[k]->keys;
        target.lights[k]->keyCount = source.lights[k]->keyCount;
    }
}

}  // namespace zel
