// Writes scene text: header, objects with their motion, ambient, lights, camera, zoom and fog.
#include "Lws.h"

#include <cmath>
#include <cstdio>

namespace zel::showgen {

namespace {

// Fixed notation with trailing zeros dropped, so equal values always print the same.
std::string number(double v) {
    // Values that would print as zero are made exactly zero, so -0.0000002 gives "0" and not a
    // signed zero.
    if (std::fabs(v) < 5e-7) v = 0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    // The six decimals put a point in ordinary numbers, and it stops the removal of zeros: 100
    // prints as "100.000000", shrinks to "100." and ends as "100".
    if (!s.empty() && s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
}

// The 9 matches the nine numbers written per key: position, three angles and scale. Keys go out in
// the order given, without sorting, and an empty list gives a count of 0.
void motion(std::string& out, const char* keyword, const std::vector<Key>& keys) {
    out += keyword;
    out += " (unnamed)\n  9\n  " + std::to_string(keys.size()) + "\n";
    for (const Key& k : keys) {
        out += "  " + number(k.position.x) + " " + number(k.position.y) + " " +
               number(k.position.z) + " " + number(k.heading) + " " + number(k.pitch) + " " +
               number(k.bank) + " " + number(k.scale.x) + " " + number(k.scale.y) + " " +
               number(k.scale.z) + "\n";
        // frame, then linear, tension, continuity and bias
        out += "  " + number(k.frame) + " 0 0 0 0\n";
    }
    out += "EndBehavior 2\n";
}

std::string colour(Colour c) {
    return std::to_string(c.red) + " " + std::to_string(c.green) + " " + std::to_string(c.blue);
}

}  // namespace

// Builds the text in one pass, section by section. Since the reader scans for keywords in
// sequence, the order of these blocks is part of the format and must not be rearranged.
std::string encodeLws(const SceneDesc& scene) {
    std::string out = "LWSC\n1\n\n";
    out += "FirstFrame 0\nLastFrame " + std::to_string(scene.lastFrame) + "\nFrameStep 1\n";
    out += "PreviewFirstFrame 0\nPreviewLastFrame " + std::to_string(scene.lastFrame) +
           "\nPreviewFrameStep 1\nFramesPerSecond 30.000000\n\n";
    for (const ObjectEntry& o : scene.objects) {
        out += "LoadObject " + o.path + "\nShowObject 8 7\n";
        motion(out, "ObjectMotion", o.keys);
        out += "ShadowOptions 7\n\n";
    }
    out += "AmbientColor " + colour(scene.ambient) + "\nAmbIntensity " +
           number(scene.ambientIntensity) + "\n\n";
    for (size_t i = 0; i < scene.lights.size(); ++i) {
        const LightEntry& l = scene.lights[i];
        out += "AddLight\nLightName " + l.name + "\nShowLight 1 7\n";
        motion(out, "LightMotion", l.keys);
        out += "LightColor " + colour(l.colour) + "\nLgtIntensity " + number(l.intensity) +
               "\nLightType 1\n";
        out += std::string("LightFalloff ") + (l.falloff ? "1" : "0") + "\n";
        // The range line appears just when falloff is on, and a range of 0 is still written,
        // because that value has its own meaning.
        if (l.falloff) out += "LightRange " + number(l.range) + "\n";
        if (l.flare) {
            out += "LensFlare 1\nFlareIntensity " + number(l.flareIntensity) +
                   "\nFlareDissolve 0\nLensFlareFade 0\n";
        } else {
            out += "LensFlare 0\n";
        }
        out += "ShadowType 0\n\n";
    }
    out += "ShowCamera 1 7\n";
    motion(out, "CameraMotion", scene.camera);
    out += "ZoomFactor " + number(scene.zoom) + "\nResolution 1\nPixelAspectRatio -1\n\n";
    // The backdrop takes the fog colour even without fog. With fog, fully fogged objects blend
    // into the background.
    out += "SolidBackdrop 1\nBackdropColor " + colour(scene.fogColour) + "\n";
    // A distance of zero or less selects the short form without range and colour lines.
    if (scene.fogDistance > 0) {
        out += "FogType 1\nFogMinDist 0\nFogMaxDist " + number(scene.fogDistance) +
               "\nFogMinAmount 0\nFogMaxAmount 1\nFogColor " + colour(scene.fogColour) + "\n";
    } else {
        out += "FogType 0\n";
    }
    out += "DitherIntensity 1\nAnimatedDither 0\n\nRenderMode 2\n";
    return out;
}

}  // namespace zel::showgen
