// Scene design. Each scene's LastFrame is one loop of its motion, sized to the speed and the
// ticks the script plays it for; every curve is periodic over that loop, so wrapping the scene
// time never jumps. Units are file units (the player scales by 100).
#include "Scenes.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "Lwob.h"
#include "Meshes.h"
#include "Motion.h"
#include "Random.h"

namespace zel::showgen {

namespace {

// Collects one scene: the scene description with its objects, lights and camera, and next to it
// the encoded object files. The scene functions fill scene through add() and light() or directly,
// then move it out, after which the builder must not be used again.
class Builder {
public:
    Builder(std::string prefix, std::string file, int lastFrame) : prefix_(std::move(prefix)) {
        scene.file = std::move(file);
        scene.desc.lastFrame = lastFrame;
    }
    double loop() const { return scene.desc.lastFrame; }

    // Registers one object in two places that must agree on the file name: the description gets
    // the path with its folder, the object list the bare name with the encoded bytes. Prefix d104
    // and name seed give d104_seed.lwo. The mesh is encoded at once, so later changes to it have
    // no effect, and a name must not repeat within a prefix.
    void add(const std::string& name, const Mesh& mesh, Surface surface, std::vector<Key> keys) {
        std::string file = prefix_ + "_" + name + ".lwo";
        surface.name = name;  // the player names the object after its first surface
        scene.desc.objects.push_back({"data\\objects\\" + file, std::move(keys)});
        scene.objects.emplace_back(file, encodeLwob(mesh, surface));
    }
    void light(LightEntry l) { scene.desc.lights.push_back(std::move(l)); }

    BuiltScene scene;

private:
    std::string prefix_;
};

Surface surface(uint8_t r, uint8_t g, uint8_t b) {
    Surface s;
    s.red = r;
    s.green = g;
    s.blue = b;
    return s;
}
Surface flat(uint8_t r, uint8_t g, uint8_t b) {
    return surface(r, g, b);
}
Surface smooth(uint8_t r, uint8_t g, uint8_t b) {
    Surface s = surface(r, g, b);
    s.smoothing = true;
    return s;
}
Surface outline(uint8_t r, uint8_t g, uint8_t b) {
    Surface s = surface(r, g, b);
    s.outline = true;
    return s;
}
Surface transparent(uint8_t r, uint8_t g, uint8_t b, double t) {
    Surface s = surface(r, g, b);
    s.transparency = t;
    return s;
}
Surface transparentOutline(uint8_t r, uint8_t g, uint8_t b, double t) {
    Surface s = transparent(r, g, b, t);
    s.outline = true;
    return s;
}
// Takes a finished surface by value and adds the image, so it can wrap flat(), smooth() or
// transparent() without losing their settings. The ranged() and flared() helpers stack on a light
// in the same way.
Surface textured(Surface s, TextureMap map, Axis axis, const char* image, Vec3 size) {
    s.map = map;
    s.axis = axis;
    s.image = std::string("data\\images\\") + image;
    s.textureSize = size;
    return s;
}
// The spherical map's "Z" row keeps the sphere's pole on the model's y axis.
Surface spherical(Surface s, const char* image) {
    return textured(s, TextureMap::Spherical, Axis::Z, image, {1, 1, 1});
}

LightEntry light(const char* name, Colour c, double intensity, std::vector<Key> keys) {
    LightEntry l;
    l.name = name;
    l.colour = c;
    l.intensity = intensity;
    l.keys = std::move(keys);
    return l;
}
LightEntry ranged(LightEntry l, double range) {
    l.falloff = true;
    l.range = range;
    return l;
}
LightEntry flared(LightEntry l, double size) {
    l.flare = true;
    l.flareIntensity = size;
    return l;
}

// Turns the model's +y axis onto direction d: (heading, pitch) for Mesh::append.
void aimY(Vec3 d, double& heading, double& pitch) {
    d = normalized(d);
    // Pitch tips the y axis away from upright and heading then swings it round: straight up gives
    // 0 and 0, +x gives 90 and 90. The clamp stops acos from returning NaN when rounding pushes
    // d.y just past 1.
    pitch = std::acos(std::clamp(d.y, -1.0, 1.0)) * kDegrees;
    heading = std::atan2(d.x, d.z) * kDegrees;
}

// Draws points in a cube and keeps those within the unit ball, because scaling cube points
// directly would favour the corners. Points closer than 0.1 to the centre are refused so that the
// division by length stays well behaved. About half the tries fail, so the number of draws per
// call varies.
Vec3 randomDirection(Rng& rng) {
    Vec3 d;
    do {
        d = {rng.signedUnit(), rng.signedUnit(), rng.signedUnit()};
    } while (dot(d, d) > 1 || dot(d, d) < 0.01);
    return normalized(d);
}

std::vector<Key> spinKeys(double loop, Vec3 at, double hTurns, double pTurns, double bTurns,
                          double pitch0 = 0, double bank0 = 0) {
    return spin(loop, at, hTurns, pTurns, bTurns, pitch0, bank0);
}

// A camera looking at `target`, on a path given per loop fraction.
std::vector<Key> cameraPath(double loop, int intervals, const std::function<Vec3(double)>& path,
                            const std::function<Vec3(double)>& target,
                            const std::function<double(double)>& bank = nullptr) {
    // t runs from 0 to 1 with both ends included, so path, target and bank must give the same
    // result at 0 and 1 for the loop to close. An empty bank function means a level camera.
    return sampleKeys(loop, intervals, [&](double frame) {
        double t = frame / loop;
        return lookAt(path(t), target(t), bank ? bank(t) : 0.0);
    });
}

// Samples positions alone; the angles keep the defaults of Key. Callers that want a turning object
// write its angles into the returned keys afterwards.
std::vector<Key> pathKeys(double loop, int intervals, const std::function<Vec3(double)>& path) {
    return sampleKeys(loop, intervals, [&](double frame) {
        Key k;
        k.position = path(frame / loop);
        return k;
    });
}

// Inside a sine this needs a whole factor before t, otherwise the curve ends the loop at another
// value than it began with.
constexpr double kTwoPi = 2 * kPi;

// Opening: a pearl seed in blue haze, a ring of ice shards and a wire shell, dust all round.
BuiltScene awakening() {
    Builder b("d104", "d104aa-r1.lws", 104);
    const double L = b.loop();
    Rng rng(104);
    b.add("seed", makeSphere(2.0, 28, 18), spherical(smooth(230, 235, 255), "marble.png"),
          spinKeys(L, {0, 0, 0}, 1, 0, 0));
    Mesh shards;
    for (int k = 0; k < 20; ++k) {
        double a = kTwoPi * k / 20;
        // Twenty places 18 degrees apart on a circle of radius 5.2, which rises and falls three
        // times by 0.5 so the ring isn't flat.
        Vec3 at{5.2 * std::cos(a), 5.2 * std::sin(a), 0.5 * std::sin(3 * a)};
        shards.append(makeCrystal(0.32, 0.9, 0.9, 6), at, rng.range(0, 360), rng.range(40, 140),
                      rng.range(0, 360), rng.range(0.7, 1.3));
    }
    // The ring lies in the xy plane: bank spins it in place, pitch 72 lays it nearly flat.
    b.add("shards", shards, flat(150, 200, 255), spinKeys(L, {0, 0.4, 0}, 0, 0, -1, 72, 0));
    b.add("shell", makeIcosphere(3.4, 1), transparentOutline(90, 150, 255, 0.6),
          spinKeys(L, {0, 0, 0}, 1, 0, 0, 20, 0));
    // The camera moves between 15 and 19 from the axis, inside this shell of 7 to 22, so dust
    // passes in front of it as well as behind. The lines use the same generator after the shards,
    // so changing the shard count rearranges the dust.
    b.add("dust", makeStarLines(rng, 260, 7, 22, 0.3), outline(230, 235, 255), still({0, 0, 0}));

    b.scene.desc.ambient = {170, 190, 255};
    b.scene.desc.ambientIntensity = 0.32;
    b.light(flared(
        ranged(
            light("Warm", {255, 190, 120}, 1.0,
                  pathKeys(L, 16,
                           [](double t) {
                               return orbit({0, 0, 0}, 6.5, 1.5 + std::sin(kTwoPi * t), 1, 0.6, t);
                           })),
            40),
        0.55));
    b.light(light("Cool", {110, 150, 255}, 0.8, still({-12, 9, -8})));
    b.scene.desc.camera = cameraPath(
        L, 20,
        [](double t) {
            // The squared sine goes from 0 to 1 and back in one loop, drawing the camera in from
            // 19 to 15 at half time. The square also makes the speed zero at both ends, so the
            // wrap shows no kink.
            double s = std::sin(kPi * t);
            return orbit({0, 0, 0}, 19 - 4 * s * s, 3 + 1.5 * std::sin(kTwoPi * t), 1, 0, t);
        },
        [](double) {
            return Vec3{0, 0.3, 0};
        });
    b.scene.desc.zoom = 2.8;
    b.scene.desc.fogDistance = 45;
    b.scene.desc.fogColour = {8, 12, 30};
    // scene is a member of a local object, so a plain return would copy it, with its encoded
    // files; the explicit move avoids that.
    return std::move(b.scene);
}

// A flight round a ring of panelled pillars over a glowing grid, through eight gates.
BuiltScene lattice() {
    Builder b("d100", "d100b.lws", 218);
    const double L = b.loop();
    Rng rng(100);
    Mesh pillars;
    // Adds a circle of pillars with random heights. Boxes are centred on their middle, so y = h /
    // 2 stands them on the ground. Both calls share one generator, and swapping or resizing them
    // changes the heights.
    auto ring = [&](double radius, int count, double low, double high) {
        for (int k = 0; k < count; ++k) {
            double a = kTwoPi * (k + 0.5) / count;
            double h = rng.range(low, high);
            pillars.append(
                makeBox({2, h, 2}, {radius * std::sin(a), h * 0.5, radius * std::cos(a)}));
        }
    };
    ring(10, 14, 3, 8);
    ring(22, 22, 5, 12);
    b.add("pillars", pillars,
          textured(flat(255, 255, 255), TextureMap::Cubic, Axis::Y, "panel.png", {2, 2, 2}),
          still({0, 0, 0}));
    b.add("floor", makeGround(30, 24),
          textured(flat(255, 255, 255), TextureMap::Planar, Axis::Y, "grid.png", {4, 1, 4}),
          still({0, 0, 0}));
    Mesh gates;
    for (int k = 0; k < 8; ++k) {
        // The eight gates stand 45 degrees apart, shifted by a quarter step. The tangent is the
        // direction of travel, and the heading derived from it turns the frame across the path:
        // the first gate at 11.25 degrees gets heading 101.25.
        double a = kTwoPi * (k + 0.25) / 8;
        Vec3 tangent{std::cos(a), 0, -std::sin(a)};
        gates.append(makeFrame(2.7, 2.25), {16 * std::sin(a), 2.4, 16 * std::cos(a)},
                     std::atan2(tangent.x, tangent.z) * kDegrees, 0, 0);
    }
    b.add("gates", gates, transparentOutline(80, 230, 255, 0.5), still({0, 0, 0}));
    Mesh spire = makeCylinder(1.2, 0.3, 14, 16);
    spire.append(makeSphere(0.7, 12, 8), {0, 14.3, 0});
    b.add("spire", spire, smooth(200, 240, 255), spinKeys(L, {0, 0, 0}, 1, 0, 0));

    b.scene.desc.ambient = {255, 255, 255};
    b.scene.desc.ambientIntensity = 0.22;
    // The camera rides a circle of radius 16 between the two rings of pillars.
    auto path = [](double t) {
        // The camera stays between radius 15.4 and 16.6 and within 0.35 of height 2.4. That fits
        // the gates, whose openings reach 2.25 from the same centre, and keeps clear of the
        // pillars, whose corners come no nearer than about 11.4 and 20.6. Widen the sway only with
        // those numbers in mind.
        return orbit({0, 0, 0}, 16 + 0.6 * std::sin(kTwoPi * 4 * t),
                     2.4 + 0.35 * std::sin(kTwoPi * 2 * t), 1, 0, t);
    };
    b.light(flared(ranged(light("Guide", {160, 255, 255}, 1.0,
                                pathKeys(L, 48,
                                         [&](double t) {
                                             // The light flies the camera's own path 0.08 of a
                                             // loop ahead, about 17 frames. Near the end t + 0.08
                                             // passes 1, which is fine because the path repeats.
                                             return path(t + 0.08) + Vec3{0, 0.9, 0};
                                         })),
                          30),
                   0.3));
    b.light(light("Sky", {255, 255, 255}, 0.9, still({0, 40, 0})));
    b.light(flared(ranged(light("Beacon", {255, 120, 80}, 1.0, still({0, 15.2, 0})), 0), 0.8));
    b.scene.desc.camera = cameraPath(
        L, 40, path,
        [&](double t) {
            // Aims at a point 0.03 of a loop, or 10.8 degrees, further along the circle. The
            // factor 0.96 draws it slightly inwards and lowers it too: 2.4 becomes about 2.3, and
            // the offset makes it 2.2.
            return path(t + 0.03) * 0.96 + Vec3{0, -0.1, 0};
        },
        [](double t) { return -6 + 2 * std::sin(kTwoPi * 4 * t); });
    b.scene.desc.zoom = 2.6;
    b.scene.desc.fogDistance = 50;
    b.scene.desc.fogColour = {4, 20, 26};
    return std::move(b.scene);
}

// A magenta geode whose edges flash with the hats, a golden knot inside, crystal spikes round.
BuiltScene pulse() {
    Builder b("d103", "d103a1a.lws", 116);
    const double L = b.loop();
    Rng rng(103);
    b.add("geode", makeIcosphere(5, 2), transparentOutline(255, 90, 200, 0.5),
          spinKeys(L, {0, 0, 0}, 1, 0, 0, 20));
    b.add("knot", makeTorusKnot(2.4, 0.38, 2, 3, 128, 6), smooth(255, 200, 120),
          spinKeys(L, {0, 0, 0}, -1, 0, 1));
    // The two rings have radii 7.5 and 8.2 and the spikes begin at 8.5, so the turning rings never
    // reach the fixed spikes.
    Mesh rings = makeTorus(7.5, 0.06, 72, 3);
    rings.append(makeTorus(8.2, 0.06, 72, 3), {}, 0, 65, 0);
    b.add("rings", rings, outline(200, 150, 255), spinKeys(L, {0, 0, 0}, 1, 0, 0));
    Mesh spikes;
    for (int k = 0; k < 14; ++k) {
        Vec3 d = randomDirection(rng);
        double h, p;
        aimY(d, h, p);
        // The crystal has its lower tip at the origin and its upper tip 3 along y. Turned onto d
        // and moved 8.5 along it, each spike points straight outwards from 8.5 to 11.5.
        spikes.append(makeCrystal(0.3, 0, 3, 4), d * 8.5, h, p, 0);
    }
    b.add("spikes", spikes, flat(120, 60, 160), still({0, 0, 0}));

    b.scene.desc.ambient = {255, 180, 255};
    b.scene.desc.ambientIntensity = 0.22;
    b.light(flared(ranged(light("Magenta", {255, 140, 230}, 1.0,
                                pathKeys(L, 16,
                                         [](double t) {
                                             return orbit({0, 0, 0}, 7, 3, 1, 0, t);
                                         })),
                          45),
                   0.6));
    b.light(flared(light("Cyan", {100, 230, 255}, 0.9,
                         pathKeys(L, 16,
                                  [](double t) {
                                      // Starts on the far side of the circle and runs against the
                                      // other orbiting light, so the two colours keep changing
                                      // places.
                                      return orbit({0, 0, 0}, 9, -2, -1, kPi, t);
                                  })),
                   0.4));
    b.light(light("Top", {255, 255, 255}, 0.5, still({0, 20, 5})));
    b.scene.desc.camera = cameraPath(
        L, 20,
        [](double t) {
            // Distance and height follow the same sine: the camera is highest at 5 when it is 19
            // away and lowest at -3 when it is 15 away.
            return orbit({0, 0, 0}, 17 + 2 * std::sin(kTwoPi * t), 1 + 4 * std::sin(kTwoPi * t), 1,
                         0.4, t);
        },
        [](double) {
            return Vec3{0, 0, 0};
        });
    b.scene.desc.zoom = 3.0;
    b.scene.desc.fogDistance = 40;
    b.scene.desc.fogColour = {16, 6, 24};
    return std::move(b.scene);
}

// The core: a star in black space with tumbling rings, light rays and embers. It is also drawn
// into the buffer picture and stretched over itself, so it keeps to bright shapes on black.
BuiltScene core() {
    Builder b("d1031", "d103a1a1.lws", 360);
    const double L = b.loop();
    Rng rng(1031);
    b.add("star", makeSphere(1.6, 20, 14), smooth(255, 235, 190), spinKeys(L, {0, 0, 0}, 1, 0, 0));
    b.add("glow", makeSphere(2.3, 20, 10), spherical(transparent(255, 200, 150, 0.5), "halo.png"),
          spinKeys(L, {0, 0, 0}, -2, 0, 0));
    // The three rings have radii 3.6, 4.6 and 5.6 with tubes of 0.12. As each spins about the
    // common centre it stays in its own thin shell, so they can tumble on different axes without
    // cutting through each other.
    b.add("gyroa", makeTorus(3.6, 0.12, 48, 3), transparentOutline(255, 140, 40, 0.4),
          spinKeys(L, {0, 0, 0}, 0, 2, 0));
    b.add("gyrob", makeTorus(4.6, 0.12, 56, 3), transparentOutline(40, 200, 255, 0.4),
          spinKeys(L, {0, 0, 0}, 1, 0, 3));
    b.add("gyroc", makeTorus(5.6, 0.12, 64, 3), transparentOutline(180, 90, 255, 0.4),
          spinKeys(L, {0, 0, 0}, 0, -3, 2));
    Mesh rays;
    for (int k = 0; k < 90; ++k) {
        Vec3 d = randomDirection(rng);
        // Each ray starts at 2.6, just outside the glow sphere of radius 2.3, and ends at a random
        // distance, which gives the burst an uneven rim.
        int a = rays.addPoint(d * 2.6), c = rays.addPoint(d * rng.range(9, 14));
        rays.addLine(a, c);
    }
    b.add("rays", rays, outline(255, 200, 130), spinKeys(L, {0, 0, 0}, 1, 0, 0));
    Mesh motes;
    for (int k = 0; k < 30; ++k)
        motes.append(makeCrystal(0.18, 0.18, 0.18, 4), randomDirection(rng) * rng.range(6.5, 8.5),
                     rng.range(0, 360), rng.range(0, 180), 0);
    b.add("motes", motes, flat(255, 170, 90), spinKeys(L, {0, 0, 0}, -2, 0, 0));

    b.scene.desc.ambient = {255, 220, 190};
    b.scene.desc.ambientIntensity = 0.75;
    b.light(flared(
        ranged(light("White", {255, 245, 230}, 1.0,
                     pathKeys(L, 24,
                              [](double t) {
                                  // Two turns in 24 intervals make 30 degrees per key. More turns
                                  // would need more intervals, or the straight stretches between
                                  // samples would depart further from the circle.
                                  return orbit({0, 0, 0}, 8, 2 * std::sin(kTwoPi * t), 2, 0, t);
                              })),
               60),
        0.7));
    b.light(light("Ember", {255, 120, 40}, 0.8, still({6, -5, -9})));
    b.light(flared(ranged(light("Blue", {100, 160, 255}, 0.7,
                                pathKeys(L, 16,
                                         [](double t) {
                                             return orbit({0, 0, 0}, 10, -3, -1, 2, t);
                                         })),
                          50),
                   0.4));
    b.scene.desc.camera = cameraPath(
        L, 24,
        [](double t) {
            // The cosine and sine are a quarter wave apart, so distance and height don't peak
            // together: the camera is farthest, at 21, when it passes height 2.
            return orbit({0, 0, 0}, 19 + 2 * std::cos(kTwoPi * t), 2 + 3 * std::sin(kTwoPi * t), 1,
                         0, t);
        },
        [](double) {
            return Vec3{0, 0, 0};
        });
    b.scene.desc.zoom = 3.2;
    b.scene.desc.fogDistance = 70;
    b.scene.desc.fogColour = {0, 0, 0};
    return std::move(b.scene);
}

// Mesh pieces for the tunnel: a floor strip along z.
Mesh makeStrip(double x0, double x1, double z0, double z1, int cellsX, int cellsZ) {
    Mesh m;
    // Points go in row by row along x, and the at() lambda counts on this order and on the mesh
    // being empty at the start. With two cells across, a row has three points, so column 1 of row
    // 2 is 2 * 3 + 1 = 7.
    for (int j = 0; j <= cellsZ; ++j)
        for (int i = 0; i <= cellsX; ++i)
            m.addPoint({x0 + (x1 - x0) * i / cellsX, 0, z0 + (z1 - z0) * j / cellsZ});
    auto at = [&](int i, int j) { return j * (cellsX + 1) + i; };
    for (int j = 0; j < cellsZ; ++j)
        for (int i = 0; i < cellsX; ++i) {
            m.addTriangle(at(i, j), at(i + 1, j), at(i + 1, j + 1), {0, 1, 0});
            m.addTriangle(at(i, j), at(i + 1, j + 1), at(i, j + 1), {0, 1, 0});
        }
    return m;
}

// The rush: a tunnel of rings. Its geometry repeats every 96 units along z and the camera
// travels exactly that far in one loop, with its lights, so the wrap is invisible.
BuiltScene rush() {
    Builder b("d102aa", "d102aa.lws", 403);
    const double L = b.loop();
    // The wrap depends on these values. Whatever repeats along z must do so in a divisor of 96,
    // and 96 / 4 = 24 rings is an even number, so turned and unturned rings still alternate
    // correctly after the jump.
    const double period = 96, spacing = 4, fog = 60;
    // (96 + 60 + 4) / 4 = 40, so the rings run from z = -12 to 160. At the end of the loop the
    // camera is at 96 and the fog distance reaches 156, still inside the tunnel. Raising fog
    // lengthens the tunnel through the same formula.
    const int firstRing = -3, lastRing = static_cast<int>((period + fog + 4) / spacing);
    Rng rng(1022);
    Mesh rings, rails, pods;
    // Octagonal rings stood upright into the xy plane; every other one turned by a sixteenth
    // of a turn in its own plane first.
    Mesh ring = makeAnnulus(3.3, 3.9, 8, false), turned;
    turned.append(ring, {}, 22.5, 0, 0);
    for (int k = firstRing; k <= lastRing; ++k) {
        double z = k * spacing;
        rings.append((k & 1) ? turned : ring, {0, 0, z}, 0, 90, 0);
        for (int j = 0; j < 8; ++j) {
            double a = kTwoPi * (j + 0.5) / 8;
            int p = rails.addPoint({4.4 * std::cos(a), 4.4 * std::sin(a), z});
            int q = rails.addPoint({4.4 * std::cos(a), 4.4 * std::sin(a), z + spacing});
            rails.addLine(p, q);
        }
        // The % operator keeps the sign of k, so -3 % 8 is -3; adding 8 and reducing again gives
        // 5. Without this the rings before z = 0 would break the pattern.
        int m = ((k % 8) + 8) % 8;
        if (m == 2 || m == 6) {
            // Pods alternate between lower left and lower right, midway between two rings. The
            // pattern repeats every 8 rings or 32 units, three times per loop. They reach at most
            // 3.1 from the axis, within the ring opening of 3.3.
            double a = (m == 2 ? -0.75 : -0.25) * kPi;
            pods.append(makeSphere(0.6, 10, 6), {2.5 * std::cos(a), 2.5 * std::sin(a), z + 2});
        }
    }
    b.add("rings", rings, transparentOutline(60, 170, 255, 0.5), still({0, 0, 0}));
    b.add("rails", rails, outline(160, 200, 255), still({0, 0, 0}));
    b.add("pods", pods, smooth(255, 170, 90), still({0, 0, 0}));
    // The grid must repeat with the tunnel: its tile is 1.0201 x TSIZ long (the projections
    // enlarge by 1.01 twice), so TSIZ = 4 / 1.0201 gives exactly 24 tiles per loop.
    const double tile = spacing / 1.0201;
    b.add("floor",
          makeStrip(-2.6, 2.6, firstRing * spacing, lastRing * spacing, 2, lastRing - firstRing),
          textured(flat(255, 255, 255), TextureMap::Planar, Axis::Y, "grid.png", {tile, 1, tile}),
          still({0, -3.2, 0}));
    Mesh glints, one;
    for (int k = 0; k < 30; ++k) {
        double a = rng.uniform() * kTwoPi, r = rng.range(2.0, 3.0), z = rng.uniform() * period;
        // Random places have no period of their own, so each glint is repeated 96 units before and
        // after. One at z = 10 is also placed at 106, and the camera finds the same view at 96 as
        // at 0. Copies beyond the tunnel are skipped.
        for (int copy = -1; copy <= 1; ++copy) {
            double zc = z + copy * period;
            if (zc < firstRing * spacing || zc > lastRing * spacing) continue;
            Mesh quad;
            int p0 = quad.addPoint({-0.15, -0.15, 0}), p1 = quad.addPoint({0.15, -0.15, 0});
            int p2 = quad.addPoint({0.15, 0.15, 0}), p3 = quad.addPoint({-0.15, 0.15, 0});
            // The normals point to -z, towards the camera that comes flying along +z.
            quad.addTriangle(p0, p1, p2, {0, 0, -1});
            quad.addTriangle(p0, p2, p3, {0, 0, -1});
            glints.append(quad, {r * std::cos(a), r * std::sin(a), zc});
        }
    }
    b.add("glints", glints, transparent(255, 120, 200, 0.5), still({0, 0, 0}));

    auto eye = [&](double t) {
        // x and y return to 0 at the end of the loop while z has moved by exactly one period. The
        // wrap sets the camera back 96 units, where the geometry looks the same.
        return Vec3{1.0 * std::sin(kTwoPi * 2 * t), 0.6 * std::sin(kTwoPi * 3 * t), period * t};
    };
    b.scene.desc.ambient = {140, 180, 255};
    b.scene.desc.ambientIntensity = 0.55;
    b.light(flared(ranged(light("Lead", {200, 230, 255}, 1.0,
                                pathKeys(L, 32,
                                         [&](double t) {
                                             // Built on eye(t), so the light keeps its distance to
                                             // the camera and jumps back together with it. The
                                             // other lights also add period * t for this reason;
                                             // one fixed in z would give the wrap away.
                                             return eye(t) + Vec3{0, 0.6, 9};
                                         })),
                          35),
                   0.35));
    b.light(light("Far", {120, 160, 255}, 0.7, pathKeys(L, 32, [&](double t) {
                      return eye(t) + Vec3{0, 2, 35};
                  })));
    b.light(flared(
        ranged(light("Pink", {255, 120, 200}, 1.0,
                     pathKeys(L, 32,
                              [&](double t) {
                                  return Vec3{2 * std::sin(kTwoPi * 3 * t), -1.8, period * t + 18};
                              })),
               20),
        0.25));
    // Aims by angles directly instead of at a target. The three angles are small whole waves that
    // are 0 at both ends, so the camera looks along +z when the loop wraps.
    b.scene.desc.camera = sampleKeys(L, 48, [&](double frame) {
        double t = frame / L;
        Key k;
        k.position = eye(t);
        k.heading = 3 * std::sin(kTwoPi * 2 * t);
        k.pitch = 2 * std::sin(kTwoPi * 3 * t);
        k.bank = 12 * std::sin(kTwoPi * t);
        return k;
    });
    b.scene.desc.zoom = 2.4;
    b.scene.desc.fogDistance = fog;
    b.scene.desc.fogColour = {0, 4, 16};
    return std::move(b.scene);
}

// A ringed planet with a moon and a station; the sun's flare hides behind the planet.
BuiltScene planet() {
    Builder b("105a", "105aa.lws", 300);
    const double L = b.loop();
    Rng rng(105);
    b.add("planet", makeSphere(6, 32, 18), spherical(smooth(255, 255, 255), "planet.png"),
          spinKeys(L, {0, 0, 0}, 1, 0, 0));
    // Planar map seen from above: the rings picture's bands sit at 0.29 to 0.47 of the tile,
    // which a tile of 25 x 1.0201 units puts at radii 7.5 to 12.
    b.add("rings", makeAnnulus(7.5, 12, 72, true),
          textured(transparent(255, 255, 255, 0.5), TextureMap::Planar, Axis::Y, "rings.png",
                   {25, 1, 25}),
          spinKeys(L, {0, 0, 0}, -1, 0, 0));
    auto moonPath = [](double t) {
        // One turn per loop, like the camera, so the moon keeps a steady lead of 1 radian over it
        // while both circle the planet.
        return orbit({0, 0, 0}, 16, 1.0 * std::sin(kTwoPi * t), 1, 1.0, t);
    };
    std::vector<Key> moonKeys = pathKeys(L, 24, moonPath);
    // Written after the sampling, which left the heading at its default. One turn of heading for
    // one turn of orbit keeps the same face towards the planet. The values grow evenly to 360, so
    // they need no unwrapping.
    for (Key& k : moonKeys) k.heading = 360 * k.frame / L;
    b.add("moon", makeIcosphere(1.3, 2), flat(190, 185, 175), moonKeys);
    Mesh station = makeBox({1.2, 1.2, 1.2});
    station.append(makeBox({4, 0.3, 0.3}));
    station.append(makeBox({2, 0.05, 1.2}, {3, 0, 0}));
    station.append(makeBox({2, 0.05, 1.2}, {-3, 0, 0}));
    auto stationPath = [](double t) { return orbit({0, 0, 0}, 10.5, 1.5, -1, 2.5, t); };
    std::vector<Key> stationKeys = pathKeys(L, 24, stationPath);
    for (Key& k : stationKeys) {
        // Negative because the station orbits the other way round; its long axis also rolls twice
        // per loop.
        k.heading = -360 * k.frame / L;
        k.bank = 720 * k.frame / L;
    }
    b.add("station", station,
          textured(flat(255, 255, 255), TextureMap::Cubic, Axis::Y, "panel.png", {1.2, 1.2, 1.2}),
          stationKeys);
    // Two thin bands that mark the orbits: radius 16 for the moon, and radius 10.5 at height 1.5
    // for the station. They are fixed numbers and must be changed along with the two paths.
    Mesh orbits = makeAnnulus(15.9, 16.1, 96, false);
    orbits.append(makeAnnulus(10.4, 10.6, 80, false), {0, 1.5, 0});
    b.add("orbits", orbits, transparentOutline(100, 200, 255, 0.7), still({0, 0, 0}));
    Mesh stars;
    for (int k = 0; k < 220; ++k) {
        Vec3 d = randomDirection(rng);
        Vec3 p = d * rng.range(50, 75);
        // u and v span the plane across the line of sight from the centre. The helper vector just
        // has to differ in direction from d. The corners at (1, 0) and (-0.5, +-0.85) form a
        // nearly equal-sided triangle, whose normal -d faces back to the scene.
        Vec3 u = normalized(cross(d, Vec3{0.2, 1, 0.3})), v = cross(d, u);
        double size = rng.range(0.3, 0.6);
        int a = stars.addPoint(p + u * size),
            c = stars.addPoint(p - u * (size * 0.5) + v * (size * 0.85)),
            e = stars.addPoint(p - u * (size * 0.5) - v * (size * 0.85));
        stars.addTriangle(a, c, e, d * -1.0);
    }
    b.add("stars", stars, transparentOutline(255, 255, 255, 0.3), still({0, 0, 0}));

    b.scene.desc.ambient = {255, 255, 255};
    b.scene.desc.ambientIntensity = 0.16;
    b.light(flared(light("Sun", {255, 240, 220}, 1.0, still({-42, 22, -28})), 1.6));
    b.light(ranged(light("Rim", {90, 140, 255}, 0.8, still({30, -6, 25})), 300));
    b.light(flared(ranged(light("Lamp", {255, 90, 60}, 1.0,
                                pathKeys(L, 24,
                                         [&](double t) {
                                             // Follows the station's path 1 unit higher, using the
                                             // same function so the two cannot drift apart.
                                             return stationPath(t) + Vec3{0, 1, 0};
                                         })),
                          15),
                   0.3));
    b.scene.desc.camera = cameraPath(
        L, 24,
        [](double t) {
            return orbit({0, 0, 0}, 30, 7 + 3 * std::sin(kTwoPi * t), 1, 0, t);
        },
        [](double) {
            return Vec3{0, 0, 0};
        });
    b.scene.desc.zoom = 3.2;
    b.scene.desc.fogDistance = 200;
    b.scene.desc.fogColour = {2, 4, 10};
    return std::move(b.scene);
}

// The finale: a night city round a spire with turning halos, searchlights and beacons; it
// plays on under the title card for as long as the show runs.
BuiltScene city() {
    Builder b("d102", "d102.lws", 500);
    const double L = b.loop();
    Rng rng(102);
    Mesh towers;
    std::vector<Vec3> tops;
    for (int i = -7; i <= 7; ++i) {
        for (int j = -7; j <= 7; ++j) {
            double x = i * 6.0, z = j * 6.0, r = std::sqrt(x * x + z * z);
            // Leaves out the centre cell for the spire and a ring between 11 and 27 for the
            // camera, which flies between 15 and 23. Even with the widest towers turned corner on,
            // the blocks reach about 10.9 from inside and 24.6 from outside. Changing the camera
            // radius means checking these limits.
            if (r < 5 || (r > 11 && r < 27) || r > 44) continue;
            double h = r < 11 ? rng.range(3, 7) : rng.range(6, 18);
            double w = rng.range(2.4, 3.4);
            towers.append(makeBox({w, h, w}, {x, h * 0.5, z}));
            // Stores the middle of the roof, which the searchlights and beacons below use as their
            // base.
            tops.push_back({x, h, z});
        }
    }
    b.add("towers", towers,
          textured(flat(255, 255, 255), TextureMap::Cubic, Axis::Y, "windows.png", {3, 6, 3}),
          still({0, 0, 0}));
    b.add("ground", makeGround(48, 16),
          textured(flat(255, 255, 255), TextureMap::Planar, Axis::Y, "grid.png", {6, 1, 6}),
          still({0, 0, 0}));
    Mesh spire = makeCylinder(1.6, 0.5, 22, 20);
    spire.append(makeSphere(1.0, 16, 10), {0, 22.5, 0});
    b.add("spire", spire, smooth(255, 210, 170), still({0, 0, 0}));
    Mesh halos;
    // Going up, the halos have radii 4, 3.4, 2.8 and 2.2 at heights 6, 11, 16 and 21. Their tilts
    // are -12, -4, 4 and 12 degrees, evenly spread about level.
    for (int k = 0; k < 4; ++k)
        halos.append(makeTorus(4 - 0.6 * k, 0.1, 40, 3), {0, 6.0 + 5 * k, 0}, 0, 8.0 * (k - 1.5),
                     0);
    b.add("halos", halos, transparentOutline(255, 170, 60, 0.45), spinKeys(L, {0, 0, 0}, 1, 0, 0));
    // Searchlights: cones from three tall roofs, tilted and sweeping round.
    std::vector<Vec3> tall = tops;
    // Tallest first: entries 0 to 2 carry the searchlights and 3 and 4 the beacons, so the city
    // needs at least five towers.
    std::sort(tall.begin(), tall.end(), [](Vec3 a, Vec3 c) { return a.y > c.y; });
    for (int k = 0; k < 3; ++k) {
        // The cylinder widens from 0.2 at the roof to 2.5 at its far end, 40 units away. The fixed
        // pitch of 25 leans it over and the heading turn sweeps it round; the second beam turns
        // against the other two.
        b.add("beam" + std::to_string(k + 1), makeCylinder(0.2, 2.5, 40, 12),
              transparent(255, 220, 170, 0.7), spinKeys(L, tall[k], k == 1 ? -1 : 1, 0, 0, 25));
    }
    Mesh dome = makeIcosphere(60, 2);
    for (auto& t : dome.triangles) std::swap(t[1], t[2]);  // seen and lit from inside
    b.add("dome", dome, outline(255, 150, 150), still({0, 0, 0}));

    b.scene.desc.ambient = {255, 200, 200};
    b.scene.desc.ambientIntensity = 0.2;
    b.light(light("Moon", {200, 210, 255}, 0.9, still({-30, 45, 40})));
    b.light(flared(
        ranged(light("Beacon1", {255, 60, 40}, 1.0, still(tall[3] + Vec3{0, 0.5, 0})), 25), 0.5));
    b.light(flared(
        ranged(light("Beacon2", {255, 80, 60}, 1.0, still(tall[4] + Vec3{0, 0.5, 0})), 0), 0.4));
    // The ball on the spire ends at 22.5 + 1 = 23.5, so this light sits just above it.
    b.light(flared(ranged(light("Spire", {255, 180, 90}, 1.0, still({0, 23.8, 0})), 40), 0.9));
    b.light(ranged(
        light("Glow", {255, 120, 200}, 1.0,
              pathKeys(L, 24,
                       [](double t) {
                           return orbit({0, 0, 0}, 6, 10 + 4 * std::sin(kTwoPi * t), 2, 0, t);
                       })),
        30));
    b.scene.desc.camera = cameraPath(
        L, 32,
        [](double t) {
            // The radius swings twice and the height once per loop, from 15 to 23 and from 4 to
            // 14, so the flight dips between the roofs and rises again.
            return orbit({0, 0, 0}, 19 + 4 * std::sin(kTwoPi * 2 * t), 9 + 5 * std::sin(kTwoPi * t),
                         1, 0, t);
        },
        // Looking across the city a little ahead on the circle, so the spire swings through
        // the view instead of standing in its middle.
        [](double t) {
            return orbit({0, 0, 0}, 9, 8 + 3 * std::sin(kTwoPi * t + 1), 1, 0.9, t);
        });
    b.scene.desc.zoom = 3.0;
    b.scene.desc.fogDistance = 95;
    b.scene.desc.fogColour = {40, 10, 22};
    return std::move(b.scene);
}

// A scene of nothing: the black frame between the finale and the title.
BuiltScene black() {
    // No object is added, and with ambient intensity 0 there is nothing for the light to show. The
    // loop length has no visible effect because light and camera have a single key each.
    Builder b("black", "black.lws", 60);
    b.scene.desc.ambient = {0, 0, 0};
    b.scene.desc.ambientIntensity = 0;
    b.light(light("Light", {255, 255, 255}, 1.0, still({0, 10, -10})));
    b.scene.desc.camera = still({0, 0, -10});
    return std::move(b.scene);
}

}  // namespace

// Each scene makes its own builder, and those that need random numbers seed their own generator.
// The order here therefore sets the order of the result but does not alter what a scene contains.
std::vector<BuiltScene> buildScenes() {
    std::vector<BuiltScene> scenes;
    scenes.push_back(black());
    scenes.push_back(awakening());
    scenes.push_back(lattice());
    scenes.push_back(pulse());
    scenes.push_back(city());
    scenes.push_back(rush());
    scenes.push_back(core());
    scenes.push_back(planet());
    return scenes;
}

}  // namespace zel::showgen
