// LightWave object files (LWOB): points, polygons, the first surface's settings and its
// texture. Chunks are found by scanning for their tags; every value is big-endian and every
// read is checked against the end of the data.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "pictures/PictureRegistry.h"
#include "platform/FileResolver.h"
#include "scene/SceneObject.h"
#include "scene/Triangulate.h"

namespace zel {

namespace {

constexpr double kByteToUnit = 0.00392156862745098;  // 1 / 255

struct Bytes {
    const uint8_t* data;
    size_t size;

    bool has(size_t pos, size_t len) const { return pos <= size && len <= size - pos; }
    uint16_t u16(size_t pos) const { return static_cast<uint16_t>(data[pos] << 8 | data[pos + 1]); }
    uint32_t u32(size_t pos) const {
        return static_cast<uint32_t>(data[pos]) << 24 | static_cast<uint32_t>(data[pos + 1]) << 16 |
               static_cast<uint32_t>(data[pos + 2]) << 8 | data[pos + 3];
    }
    float f32(size_t pos) const {
        const uint32_t bits = u32(pos);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    std::optional<size_t> find(size_t from, std::string_view tag) const {
        return findTag(data, from, size, tag);
    }
    // A length-prefixed string: the stored length includes the terminating NUL.
    std::string text(size_t pos, size_t len, size_t limit) const {
        std::string s;
        for (size_t i = 0; i < len && pos + i < size && s.size() < limit; ++i) {
            const char c = static_cast<char>(data[pos + i]);
            if (c == '\0') break;
            s.push_back(c);
        }
        return s;
    }
};

struct SurfaceSettings {
    std::string name;
    uint32_t colour = 0xFFFFFF;
    bool smoothing = false, outline = false;
    double transparency = 0.0;
};

// The first SURF chunk, found by walking the chunks (each padded to an even size), so that a
// surface name or other data that holds the letters SURF is never taken for it. A chunk list
// that does not hold together (a tag that is no text, a size past the end, as an unpadded
// writer leaves it) falls back to the tag scan from scanFrom.
std::optional<size_t> findFirstSurf(const Bytes& b, size_t scanFrom) {
    auto isTag = [&b](size_t p) {
        return std::all_of(b.data + p, b.data + p + 4,
                           [](uint8_t c) { return c >= 0x20 && c < 0x7F; });
    };
    size_t p = b.has(0, 12) && std::memcmp(b.data, "FORM", 4) == 0 ? 12 : 0;
    while (b.has(p, 8)) {
        if (!isTag(p)) return b.find(scanFrom, "SURF");
        if (std::memcmp(b.data + p, "SURF", 4) == 0) return p;
        const size_t size = b.u32(p + 4);
        if (!b.has(p + 8, size)) return b.find(scanFrom, "SURF");
        p += 8 + size + (size & 1);
    }
    return std::nullopt;
}

// The first surface applies to the whole object.
SurfaceSettings readSurface(const Bytes& b) {
    SurfaceSettings s;
    size_t surfFrom = 0;
    if (auto srfs = b.find(0, "SRFS"); srfs && b.has(*srfs, 8)) {
        const uint32_t size = b.u32(*srfs + 4);
        size_t p = *srfs + 8;
        while (p < b.size && p - (*srfs + 8) < size && s.name.size() < kSceneTextLimit &&
               b.data[p] != ' ' && b.data[p] != '\0')
            s.name.push_back(static_cast<char>(b.data[p++]));
        surfFrom = p;
    }
    auto surf = findFirstSurf(b, surfFrom);
    if (!surf) return s;
    // Sub-chunks are looked for only inside the first surface's chunk, so a setting it lacks
    // is not taken from a later surface.
    Bytes first = b;
    if (b.has(*surf, 8))
        first.size = std::min<size_t>(b.size, *surf + 8 + size_t{b.u32(*surf + 4)});
    size_t from = *surf + 4;
    if (auto colr = first.find(from, "COLR")) {
        from = *colr + 10;
        if (first.has(*colr + 6, 4)) s.colour = b.u32(*colr + 6) >> 8;
    }
    if (auto flag = first.find(from, "FLAG")) {
        from = *flag + 8;
        if (first.has(*flag + 6, 2)) {
            const uint16_t f = b.u16(*flag + 6);
            s.smoothing = (f & 4) != 0;
            s.outline = (f & 2) != 0;
        }
    }
    if (auto tran = first.find(from, "TRAN"); tran && first.has(*tran + 6, 2))
        s.transparency = static_cast<int16_t>(b.u16(*tran + 6)) * kByteToUnit;
    return s;
}

// "zelvanor: SCENE: object OBJ: why" when a scene named it, "zelvanor: OBJ: why" otherwise.
void sayUnreadable(const FileResolver& files, const char* path, const char* namedBy) {
    const std::string why = files.whyUnreadable(path);
    if (namedBy)
        std::fprintf(stderr, "zelvanor: %s: object %s: %s\n", namedBy, path, why.c_str());
    else
        std::fprintf(stderr, "zelvanor: %s: %s\n", path, why.c_str());
}

void readPoints(const Bytes& b, SceneObject& o, size_t& polsFrom, std::string& faults) {
    auto pnts = b.find(0, "PNTS");
    if (!pnts || !b.has(*pnts, 8)) return;
    const size_t start = *pnts + 8;
    size_t size = b.u32(*pnts + 4);
    if (size > b.size - start) {
        size = b.size - start;
        faults += " PNTS chunk runs past the end;";
    }
    const size_t count = size / 12;
    o.points.resize(count);
    size_t broken = 0;
    // NaN or infinite coordinates would poison every later step; such a point sits at 0.
    auto coord = [&](size_t p) {
        const double v = b.f32(p) * 100.0;
        if (std::isfinite(v)) return v;
        ++broken;
        return 0.0;
    };
    for (size_t i = 0; i < count; ++i) {
        const size_t p = start + i * 12;
        o.points[i].x = coord(p);
        o.points[i].y = coord(p + 4);
        o.points[i].z = coord(p + 8);
    }
    if (broken) faults += " coordinates that are no numbers read as 0;";
    polsFrom = start + count * 12;
}

void readPolygons(const Bytes& b, SceneObject& o, size_t from, uint32_t colour,
                  std::string& faults, size_t& budget) {
    auto pols = b.find(from, "POLS");
    if (!pols || !b.has(*pols, 8)) return;
    size_t pos = *pols + 8;
    size_t size = b.u32(*pols + 4);
    if (size > b.size - pos) {
        size = b.size - pos;
        faults += " POLS chunk runs past the end;";
    }
    const size_t end = pos + size;
    const size_t pointCount = o.points.size();
    o.polygons.reserve(size / 10);
    std::vector<int32_t> idx;
    std::vector<std::array<int32_t, 3>> tris;
    size_t badIndex = 0;
    auto add = [&](int32_t i0, int32_t i1, int32_t i2) {
        MeshPolygon p;
        p.i0 = i0;
        p.i1 = i1;
        p.i2 = i2;
        p.colour = colour;
        p.owner = &o;
        o.polygons.push_back(p);
    };
    while (pos < end) {
        if (end - pos < 2) {
            faults += " a polygon is cut off at the end;";
            break;
        }
        const size_t n = b.u16(pos);
        if (end - pos < 4 + 2 * n) {
            faults += " a polygon is cut off at the end;";
            break;
        }
        idx.resize(n);
        bool ok = true;
        for (size_t k = 0; k < n; ++k) {
            // Indices are unsigned: objects may have up to 65536 points.
            idx[k] = b.u16(pos + 2 + 2 * k);
            if (static_cast<size_t>(idx[k]) >= pointCount) ok = false;
        }
        const int16_t surface = static_cast<int16_t>(b.u16(pos + 2 + 2 * n));
        pos += 4 + 2 * n;
        // A negative surface is followed by the count of its detail polygons; they follow as
        // ordinary entries and are drawn like the others.
        if (surface < 0 && end - pos >= 2) pos += 2;
        if (!ok) {
            ++badIndex;
            continue;
        }
        if (n == 2) {
            add(idx[0], idx[1], -1);
        } else if (n == 3) {
            add(idx[0], idx[1], idx[2]);
        } else if (n > 3) {
            tris.clear();
            triangulate(o.points, idx, tris, budget);
            for (const auto& t : tris) add(t[0], t[1], t[2]);
        }
        // Fewer than two vertices draw nothing.
    }
    if (badIndex)
        faults.append(" ")
            .append(std::to_string(badIndex))
            .append(" polygon(s) name missing points;");
}

void readTexture(const Bytes& b, SceneObject& o) {
    auto ctex = b.find(0, "CTEX");
    if (!ctex || !b.has(*ctex, 6)) return;
    o.textureType = b.text(*ctex + 6, b.u16(*ctex + 4), 79);
    auto timg = b.find(*ctex + 6, "TIMG");
    if (!timg || !b.has(*timg, 6)) return;
    o.textureFile = b.text(*timg + 6, b.u16(*timg + 4), kSceneTextLimit);
    auto tflg = b.find(*timg + 6, "TFLG");
    if (!tflg || !b.has(*tflg + 6, 2)) return;
    o.textureFlags = b.u16(*tflg + 6);
    auto tsiz = b.find(*tflg + 8, "TSIZ");
    if (!tsiz || !b.has(*tsiz + 6, 12)) return;
    o.textureSize = {b.f32(*tsiz + 6) * 101.0, b.f32(*tsiz + 10) * 101.0,
                     b.f32(*tsiz + 14) * 101.0};
}

void acquireTexture(const LoadContext& ctx, SceneObject& o) {
    o.picture = ctx.pictures.acquireByPath(ctx.device, ctx.files, o.textureFile.c_str());
    if (o.picture) {
        o.ownedPicture.reset();
        applyTextureMap(o, o.textureType, o.textureFlags);
        return;
    }
    // The object keeps a picture without texture, so it draws untextured and a check can
    // tell that the file failed.
    o.ownedPicture = std::make_unique<TextureRecord>();
    o.picture = o.ownedPicture.get();
}

}  // namespace

std::optional<size_t> findTag(const uint8_t* data, size_t start, size_t end, std::string_view tag) {
    if (tag.size() != 4 || data == nullptr) return std::nullopt;
    // Every byte position is a candidate; memchr finds the next one worth comparing.
    size_t p = start;
    while (p < end && end - p >= 4) {
        const void* hit = std::memchr(data + p, tag[0], end - p - 3);
        if (!hit) break;
        p = static_cast<size_t>(static_cast<const uint8_t*>(hit) - data);
        if (std::memcmp(data + p, tag.data(), 4) == 0) return p;
        ++p;
    }
    return std::nullopt;
}

bool loadObjectFile(const LoadContext& ctx, SceneObject& o, const char* path) {
    size_t cornerTests = ctx.cornerTestBudget;
    return loadObjectFile(ctx, o, path, cornerTests);
}

bool loadObjectFile(const LoadContext& ctx, SceneObject& o, const char* path, size_t& cornerTests,
                    const char* namedBy) {
    std::vector<uint8_t> file;
    if (!ctx.files.readAll(path, file)) {
        sayUnreadable(ctx.files, path, namedBy);
        return false;
    }
    const Bytes b{file.data(), file.size()};

    o.position = {};
    o.pitch = o.heading = o.bank = 0.0;
    o.scale = {1.0, 1.0, 1.0};

    const SurfaceSettings s = readSurface(b);
    o.name = s.name;
    o.smoothing = s.smoothing;
    o.outline = s.outline;
    o.transparency = s.transparency;

    std::string faults;
    o.points.clear();
    o.polygons.clear();
    size_t polsFrom = 0;
    readPoints(b, o, polsFrom, faults);
    readPolygons(b, o, polsFrom, s.colour, faults, cornerTests);
    o.pointCount = static_cast<int32_t>(o.points.size());
    o.polygonCount = static_cast<int32_t>(o.polygons.size());
    o.allocateVertexArrays();
    if (!faults.empty()) {
        faults.pop_back();
        std::fprintf(stderr, "zelvanor: %s: damaged object file, read as far as it goes:%s\n", path,
                     faults.c_str());
    }

    // A texture without a size would make the planar map divide by zero; one LightWave unit.
    o.textureSize = {101.0, 101.0, 101.0};
    o.textureType.clear();
    o.textureFile.clear();
    o.textureFlags = 0;
    readTexture(b, o);
    if (!o.textureFile.empty()) acquireTexture(ctx, o);
    return true;
}

bool readSurfaceFlags(const LoadContext& ctx, SceneObject& o, const char* path,
                      const char* namedBy) {
    std::vector<uint8_t> file;
    if (!ctx.files.readAll(path, file)) {
        sayUnreadable(ctx.files, path, namedBy);
        return false;
    }
    // The same surface rules as the full reader, so a key scene's objects land in the same
    // passes as the playing scene's.
    const SurfaceSettings s = readSurface(Bytes{file.data(), file.size()});
    o.smoothing = s.smoothing;
    o.outline = s.outline;
    o.transparency = s.transparency;
    return true;
}

}  // namespace zel
