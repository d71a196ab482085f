// One polygon pipeline, specialised at compile time for each renderer.
#include "render/MeshRenderers.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "clip/DrawingStates.h"
#include "clip/LineClipper.h"
#include "clip/PolygonClipper.h"
#include "device/StageTimes.h"
#include "pictures/PictureRegistry.h"
#include "render/LensFlare.h"
#include "render/Lighting.h"

namespace zel {

namespace {

// One value per public renderer below. It is only ever a template argument: Traits turns it into
// switches, and Pipeline drops the steps a kind does not need at compile time.
enum class Kind {
    Smooth,
    SmoothTextured,
    Flat,
    FlatTextured,
    Outline,
    TransparentOutline,
    TransparentOutlineTextured
};

template <Kind K>
struct Traits {
    // Smooth kinds light all vertices once in run() and polygons share the result; the others
    // light every corner anew with the normal of the polygon being drawn.
    static constexpr bool smoothLit =
        K == Kind::Smooth || K == Kind::SmoothTextured || K == Kind::Outline;
    // The base handed to smoothLighting is black for Smooth and the scene's ambient for the other
    // smooth-lit kinds.
    static constexpr bool fromBlack = K == Kind::Smooth;
    static constexpr bool textured = K == Kind::SmoothTextured || K == Kind::FlatTextured ||
                                     K == Kind::TransparentOutlineTextured;
    // Smooth renderers test each drawn triangle on screen; the clipped second triangle is
    // handed with slots 0 and 1 exchanged so that it keeps the polygon's winding.
    static constexpr bool screenFacing = K == Kind::Smooth || K == Kind::SmoothTextured;
    // Decided once per polygon in camera space, before any cutting, so it holds for both halves of
    // a cut polygon. The transparent outlines have neither facing test and show both sides.
    static constexpr bool cameraFacing = K == Kind::Flat || K == Kind::FlatTextured;
    static constexpr bool fills = K != Kind::Outline;
    static constexpr bool edges = K == Kind::Outline || K == Kind::TransparentOutline ||
                                  K == Kind::TransparentOutlineTextured;
    // Outline is missing here on purpose of the switch: toLines() then does nothing and its edges
    // stay in the batch the context already has.
    static constexpr bool edgesToLineBatch =
        K == Kind::TransparentOutline || K == Kind::TransparentOutlineTextured;
    static constexpr bool spectrumGate = K == Kind::TransparentOutline;
    static constexpr bool fogSkipOnlyWhenHidden = K == Kind::TransparentOutline;
    static constexpr bool setsSurfaceColour = K != Kind::SmoothTextured && K != Kind::FlatTextured;
};

// A corner of a polygon cut at the near plane: camera space until projected in place.
struct Corner {
    Point3 pos;
    ColourRgb colour;
    double uv[2] = {0.0, 0.0};
};

// The point at parameter t from a to b; z lands exactly on the near plane.
Corner onNearPlane(const Corner& a, const Corner& b, double t) {
    Corner c;
    c.pos.x = a.pos.x + (b.pos.x - a.pos.x) * t;
    c.pos.y = a.pos.y + (b.pos.y - a.pos.y) * t;
    c.pos.z = kNearPlane;
    c.colour.red = a.colour.red + (b.colour.red - a.colour.red) * t;
    c.colour.green = a.colour.green + (b.colour.green - a.colour.green) * t;
    c.colour.blue = a.colour.blue + (b.colour.blue - a.colour.blue) * t;
    c.uv[0] = a.uv[0] + (b.uv[0] - a.uv[0]) * t;
    c.uv[1] = a.uv[1] + (b.uv[1] - a.uv[1]) * t;
    return c;
}

template <Kind K>
class Pipeline {
    using T = Traits<K>;

public:
    // Only references are kept, so the frame, scene and object must outlive the pipeline; it is
    // built for one object and run once.
    Pipeline(const RenderContext& frame, const Scene& scene, SceneObject& object)
        : frame_(frame), scene_(scene), o_(object), lights_(scene.lights), ctx_(frame) {}

    void run() {
        ctx_.fogDistance = scene_.fogDistance;
        // Every per-vertex array must cover an index before it is read.
        points_ = std::min({o_.viewPoints.size(), o_.screenPoints.size(), o_.vertexColors.size(),
                            o_.vertexNormals.size()});

        Device& device = frame_.device;
        times_ = device.stageTimes();
        if constexpr (T::smoothLit) {
            StageScope lighting(times_, Stage::Lighting);
            // All vertices are lit before the first polygon is drawn, because polygons share
            // vertex colours and cut corners interpolate them.
            smoothLighting(o_, lights_, T::fromBlack ? ColourRgb{} : scene_.ambient);
        }
        if constexpr (!T::textured) {
            // Nothing is flushed here for the untextured kinds: what they leave in the batches
            // stays there when run() returns.
            for (const MeshPolygon& poly : o_.polygons) polygon(poly);
        } else {
            {
                // Bound for this object's triangles; its outline lines are flushed without it.
                DrawingStates states(device);
                states.texture(o_.picture ? o_.picture->texture.get() : nullptr);
                for (const MeshPolygon& poly : o_.polygons) polygon(poly);
                // Flushed inside the scope, while this object's texture is still set; vertices
                // left for later would be drawn with another state.
                frame_.triangles.flushTriangles(device);
            }
            frame_.triangles.count = 0;
            if constexpr (K == Kind::TransparentOutlineTextured) {
                // The outlines follow the triangles, so they are drawn over the fill they
                // surround.
                frame_.lines.flushLines(device);
                frame_.lines.count = 0;
            }
        }
    }

private:
    // The sign is tested first, as a negative index cast to size_t would become a huge number.
    // points_ is the length of the shortest array, so one test covers all four.
    bool valid(int32_t i) const { return i >= 0 && static_cast<size_t>(i) < points_; }

    // Rejects what cannot be seen, cheapest tests first, then picks the path by the number of
    // corners behind the near plane: none goes to unclipped(), one to oneBehind(), two to
    // twoBehind().
    void polygon(const MeshPolygon& poly) {
        // An i2 of -1 marks a two-point line. It must be taken out before the index tests below,
        // which would refuse -1 as invalid.
        if (poly.i2 == -1) {
            if constexpr (K == Kind::Outline) line(poly);
            return;
        }
        // A face a planar map saw edge-on is the untextured draws' (outlines take every face).
        if constexpr (K != Kind::Outline) {
            if constexpr (T::textured) {
                // Without edgeOnFaces a textured kind takes every face, marked or not; with it,
                // the unmarked faces are left to the untextured kinds.
                if (o_.edgeOnFaces && !poly.texture) return;
            } else if (poly.texture) {
                return;
            }
        }
        if (!valid(poly.i0) || !valid(poly.i1) || !valid(poly.i2)) return;
        const int32_t idx[3] = {poly.i0, poly.i1, poly.i2};
        const Point3* v[3] = {&o_.viewPoints[idx[0]], &o_.viewPoints[idx[1]],
                              &o_.viewPoints[idx[2]]};

        int behind = 0;
        // Each comparison adds 0 or 1. A corner exactly on the near plane counts as in front, so a
        // behind corner and a front corner never have equal z, which the divisions in the cutting
        // code rely on.
        for (const Point3* p : v) behind += p->z < kNearPlane;
        if (behind == 3) return;

        const double fog = scene_.fogDistance;
        bool fogSkip = fog != 0.0;
        if constexpr (T::fogSkipOnlyWhenHidden) fogSkip = fogSkip && scene_.hideTransparentInFog;
        // A fog distance of 0 means no fog. One corner nearer than the fog keeps the whole
        // polygon.
        if (fogSkip && v[0]->z >= fog && v[1]->z >= fog && v[2]->z >= fog) return;

        const Point3* s[3] = {&o_.screenPoints[idx[0]], &o_.screenPoints[idx[1]],
                              &o_.screenPoints[idx[2]]};
        // Screen positions are only usable when all corners are in front of the near plane, so cut
        // polygons skip this test. A polygon goes only when all three corners lie off the same
        // side: at width 640, x of 640, 650 and 700 is dropped, while 639, 650 and 700 is kept.
        if (behind == 0) {
            const double w1 = frame_.screenWidth - 1, h1 = frame_.screenHeight - 1;
            if (s[0]->x > w1 && s[1]->x > w1 && s[2]->x > w1) return;
            if (s[0]->x < 0 && s[1]->x < 0 && s[2]->x < 0) return;
            if (s[0]->y > h1 && s[1]->y > h1 && s[2]->y > h1) return;
            if (s[0]->y < 0 && s[1]->y < 0 && s[2]->y < 0) return;
        }

        Point3 n{};
        if constexpr (!T::smoothLit) {
            n = faceNormal(o_, poly);
            if constexpr (T::cameraFacing) {
                // Keep only faces turned towards the camera; V0 is also the view direction.
                const double g =
                    std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z) *
                    std::sqrt(v[0]->x * v[0]->x + v[0]->y * v[0]->y + v[0]->z * v[0]->z);
                // V0 runs from the camera to the corner, so a negative cosine means the normal
                // points back at the camera: normal (0, 0, -2) with V0 (0, 0, 5) gives -1 and is
                // kept. A polygon without area has g = 0 and is dropped.
                if (!(g != 0.0 && (n.x * v[0]->x + n.y * v[0]->y + n.z * v[0]->z) / g < 0.0))
                    return;
            }
        }
        if constexpr (T::setsSurfaceColour) ctx_.surfaceColour = poly.colour;

        if (behind == 0) {
            unclipped(poly, idx, v, s, n);
        } else {
            // The cut works on copies, because moving the object's own points would disturb the
            // neighbouring polygons that share them.
            Corner c[3];
            for (int q = 0; q < 3; ++q) {
                c[q].pos = *v[q];
                // Flat kinds leave the colour at its default here; they light the corners after
                // the cut, at their new positions.
                if constexpr (T::smoothLit) c[q].colour = o_.vertexColors[idx[q]];
            }
            if constexpr (T::textured) {
                c[0].uv[0] = poly.texU0, c[0].uv[1] = poly.texV0;
                c[1].uv[0] = poly.texU1, c[1].uv[1] = poly.texV1;
                c[2].uv[0] = poly.texU2, c[2].uv[1] = poly.texV2;
            }
            if (behind == 1) {
                oneBehind(c, n);
            } else {
                twoBehind(c, n);
            }
        }
    }

    void unclipped(const MeshPolygon& poly, const int32_t (&idx)[3], const Point3* const (&v)[3],
                   const Point3* const (&s)[3], const Point3& n) {
        if constexpr (!T::smoothLit) {
            StageScope lighting(times_, Stage::Lighting);
            // This writes into the object's shared vertex colours, so they hold the last polygon's
            // lighting and must be used before the next polygon overwrites them.
            for (int q = 0; q < 3; ++q)
                flatLightCorner(o_, *v[q], n, lights_, scene_.ambient, o_.vertexColors[idx[q]]);
        }
        double uv[3][2] = {
            {poly.texU0, poly.texV0}, {poly.texU1, poly.texV1}, {poly.texU2, poly.texV2}};
        for (int q = 0; q < 3; ++q) ctx_.setCorner(q, s[q], &o_.vertexColors[idx[q]], uv[q]);
        fill();
        if constexpr (T::edges) {
            bool draw = true;
            // A beat of 0 or of 51 and more draws the edges; 1 to 50 leaves them out. Only uncut
            // polygons are gated this way.
            if constexpr (T::spectrumGate) draw = frame_.beat == 0 || frame_.beat > 50;
            if (draw) {
                toLines();
                clipTriangleEdges(ctx_);
                // The batch must be switched back, or the next polygon's fill would go into the
                // line batch.
                toTriangles();
            }
        }
    }

    // One corner behind: the quadrilateral A, Vj, Vk, B is drawn as (A, Vj, Vk) and (A, B, Vk);
    // neither the diagonal A-Vk nor the cut A-B is outlined.
    void oneBehind(Corner (&c)[3], const Point3& n) {
        // The search needs no bound because polygon() counted exactly one corner with this same
        // comparison.
        int i = 0;
        while (!(c[i].pos.z < kNearPlane)) ++i;
        // Counting on from i keeps the polygon's corner order: i = 1 gives j = 2 and k = 0.
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        // The share of the way from the behind corner to the front one. With the near plane at N,
        // corners at N - 1 and N + 3 give 1 / 4. The divisor is above zero, since i is behind and
        // j is not.
        const double tj = (kNearPlane - c[i].pos.z) / (c[j].pos.z - c[i].pos.z);
        const double tk = (kNearPlane - c[i].pos.z) / (c[k].pos.z - c[i].pos.z);
        const Corner a = onNearPlane(c[i], c[j], tj);
        // Both cut points are taken before slot i is overwritten, since both start from the corner
        // behind.
        Corner b = onNearPlane(c[i], c[k], tk);

        c[i] = a;
        if constexpr (!T::smoothLit) {
            StageScope lighting(times_, Stage::Lighting);
            // Lighting works in camera space, so it must come before projectPoint replaces x and y
            // with screen coordinates.
            for (Corner& q : c) flatLightCorner(o_, q.pos, n, lights_, scene_.ambient, q.colour);
        }
        for (Corner& q : c) projectPoint(o_, q.pos);
        pointAt(c);
        fill();
        edges(c, {{i, j}, {j, k}});

        if constexpr (!T::smoothLit) {
            StageScope lighting(times_, Stage::Lighting);
            flatLightCorner(o_, b.pos, n, lights_, scene_.ambient, b.colour);
        }
        // B is projected alone: the corners in c are already on screen, and projecting them again
        // would ruin them.
        projectPoint(o_, b.pos);
        // A, B, Vk runs round the opposite way to A, Vj, Vk. For the screen-facing kinds the
        // exchange below undoes that; otherwise isBackFacing in fill() would judge this half by
        // the wrong side and leave a gap.
        c[j] = b;
        if constexpr (T::screenFacing) {
            ctx_.setCorner(0, &c[1].pos, &c[1].colour, c[1].uv);
            ctx_.setCorner(1, &c[0].pos, &c[0].colour, c[0].uv);
            ctx_.setCorner(2, &c[2].pos, &c[2].colour, c[2].uv);
        } else {
            pointAt(c);
        }
        fill();
        // Slot j now holds B, so this is the edge B-Vk, the rest of the side that was cut.
        edges(c, {{j, k}});
    }

    // Two corners behind: both move along their edges from the front corner to the near plane;
    // the cut j-k is not outlined.
    void twoBehind(Corner (&c)[3], const Point3& n) {
        int i = 0;
        while (c[i].pos.z < kNearPlane) ++i;
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        // Here i is the front corner, so numerator and divisor are both zero or negative and t
        // runs from 0 up to below 1. A front corner exactly on the plane gives 0 for both cuts,
        // and the triangle shrinks to a point.
        const double tj = (kNearPlane - c[i].pos.z) / (c[j].pos.z - c[i].pos.z);
        const double tk = (kNearPlane - c[i].pos.z) / (c[k].pos.z - c[i].pos.z);
        const Corner cj = onNearPlane(c[i], c[j], tj);
        const Corner ck = onNearPlane(c[i], c[k], tk);
        c[j] = cj;
        c[k] = ck;
        if constexpr (!T::smoothLit) {
            StageScope lighting(times_, Stage::Lighting);
            for (Corner& q : c) flatLightCorner(o_, q.pos, n, lights_, scene_.ambient, q.colour);
        }
        for (Corner& q : c) projectPoint(o_, q.pos);
        pointAt(c);
        fill();
        edges(c, {{i, j}, {i, k}});
    }

    // Two-point polygons: outlined only when both ends are in front of the near plane; the line
    // clipper trims them to the screen.
    void line(const MeshPolygon& poly) {
        if (!valid(poly.i0) || !valid(poly.i1)) return;
        // No cut is made, so the object's own screen points can be used as they are; a line with
        // one end behind the plane vanishes whole.
        if (!(o_.viewPoints[poly.i0].z >= kNearPlane && o_.viewPoints[poly.i1].z >= kNearPlane))
            return;
        ctx_.setCorner(0, &o_.screenPoints[poly.i0], &o_.vertexColors[poly.i0]);
        ctx_.setCorner(1, &o_.screenPoints[poly.i1], &o_.vertexColors[poly.i1]);
        ctx_.surfaceColour = poly.colour;
        clipEdge(ctx_, 1, 0);
    }

    void pointAt(Corner (&c)[3]) {
        // Slot q takes corner q, so the index pairs given to edges() name the same corners in the
        // context.
        for (int q = 0; q < 3; ++q) ctx_.setCorner(q, &c[q].pos, &c[q].colour, c[q].uv);
    }

    void fill() {
        if constexpr (T::fills) {
            if constexpr (T::screenFacing) {
                // The test reads the corners in the context, so they must be set before fill() is
                // called.
                if (isBackFacing(ctx_)) return;
            }
            if constexpr (T::textured) {
                clipTexturedTriangle(ctx_);
            } else {
                clipFlatTriangle(ctx_);
            }
        }
    }

    // Edges of a clipped triangle, always drawn by the renderers that draw edges.
    void edges(Corner (&c)[3], std::initializer_list<std::pair<int, int>> list) {
        if constexpr (T::edges) {
            // The corners are set again here, so the index pairs hold whatever order the preceding
            // fill used.
            pointAt(c);
            toLines();
            for (auto [a, b] : list) clipEdge(ctx_, a, b);
            toTriangles();
        } else {
            (void)c;
            (void)list;
        }
    }

    void toLines() {
        if constexpr (T::edgesToLineBatch) ctx_.batch = &frame_.lines;
    }
    void toTriangles() { ctx_.batch = &frame_.triangles; }

    const RenderContext& frame_;
    const Scene& scene_;
    SceneObject& o_;
    const LightList& lights_;
    ClipContext ctx_;
    size_t points_ = 0;
    StageTimes* times_ = nullptr;  // set when a benchmark measures the stages
};

template <Kind K>
void run(const RenderContext& frame, const Scene& scene, SceneObject& object) {
    // A fresh pipeline for each call, so no surface colour or batch choice carries over from one
    // object to the next.
    Pipeline<K>(frame, scene, object).run();
}

}  // namespace

void renderSmooth(const RenderContext& f, const Scene& s, SceneObject& o) {
    run<Kind::Smooth>(f, s, o);
}
void renderSmoothTextured(const RenderContext& f, const Scene& s, SceneObject& o) {
    run<Kind::SmoothTextured>(f, s, o);
}
void renderFlat(const RenderContext& f, const Scene& s, SceneObject& o) {
    run<Kind::Flat>(f, s, o);
}
void renderFlatTextured(const RenderContext& f, const Scene& s, SceneObject& o) {
    run<Kind::FlatTextured>(f, s, o);
}
void renderOutline(const RenderContext& f, const Scene& s, SceneObject& o) {
    run<Kind::Outline>(f, s, o);
}
void renderTransparentOutline(const RenderContext& f, const Scene& s, SceneObject& o) {
    run<Kind::TransparentOutline>(f, s, o);
}
void renderTransparentOutlineTextured(const RenderContext& f, const Scene& s, SceneObject& o) {
    run<Kind::TransparentOutlineTextured>(f, s, o);
}

void renderObject(const RenderContext& frame, const Scene& scene, SceneObject& object) {
    // The cast below is not checked at run time; this test is what ensures that the object is a
    // FlareObject. Everything else is drawn flat and textured.
    if (object.isLensFlare()) {
        renderLensFlare(frame, scene, static_cast<FlareObject&>(object));
    } else {
        renderFlatTextured(frame, scene, object);
    }
}

}  // namespace zel
