#include "terrain/PatchCuller.h"

#include "app/WindowSize.h"
#include "terrain/PatchTree.h"
#include "world/WorldConstants.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Slack around the screen's edges, in normalised units: lines just outside the view can still
// light the border pixels through their width and multisampling. Four pixels of the window.
// No pose of the culling test needs it (without it no pixel changes there); kept as a margin.
constexpr float edgeSlackX = 8.0f / windowWidth;
constexpr float edgeSlackY = 8.0f / windowHeight;
constexpr float depthSlack = 1e-3f;

} // namespace

float whiteFogDepth(const glm::vec4& color) {
    // Dithering (GL_DITHER is on) may store any value between two steps as the lower one, and
    // without it the GL may truncate, so a channel at 254.9 of 255 can show as 254 either way;
    // only a value a step holds exactly is safe, and 1.0 is 255 under every rule. So
    // the bound is where every channel of mix(1, c, factor) is exactly 1.0 in float: that holds
    // once factor * max(1, |c|, |c - 1|) <= 2^-26, whichever way the GPU forms the mix
    // (1 + f (c - 1), or (1 - f) + c f, fused or not), since every term then stays within half
    // of the last float step below 1. 2^-27 leaves room for the GPU's exp2.
    double scale = 1.0;
    for (int channel = 0; channel < 3; ++channel) {
        const double c = color[channel];
        if (!std::isfinite(c)) {
            return std::numeric_limits<float>::infinity();
        }
        scale = std::max({scale, std::fabs(c), std::fabs(c - 1.0)});
    }
    //
    // The depth a fragment's fog uses, q = (z + w) / 2 in clip terms, is affine in the world
    // position, so over the points of a patch (every vertex lies in its box: HeightBounds covers
    // every texel the filter reads) it is least at a corner of the box. But the GL evaluates it
    // at the pixel's centre, and for a line that centre may lie past the line's end: up to half
    // a pixel along its major axis, more where multisampling lights a pixel through one sample.
    // There the depth is extrapolated along the line, and for a line seen nearly end-on, short
    // on screen but long in depth, half a pixel is a long way: no share of the corners' depth
    // bounds it. Measured on llvmpipe over 150 poses above the hills (8762 patches at least 3000
    // deep): fragments up to 13.4% nearer than every corner of their box with 4x multisampling,
    // 9.4% without; filled triangles without multisampling, none. So the cut-off cannot rest on
    // a small slack. It rests on the fog's steepness instead: a GL that rounds to the nearest
    // step shows a channel below 255 only once factor * scale > 0.5 / 255, at q < 13980 at rest,
    // 40% nearer than this cut-off, three times the extrapolation seen. A GL that truncates or
    // dithers has only the 1% below, and an end-on line in fog could show one step off white.
    const double factor = std::ldexp(1.0, -27) / scale;
    // factor = exp(-density^2 * z^2) with z = q / 1500 - 1, for q beyond 1500.
    const double z = std::sqrt(-std::log(factor)) / double{fogDensity};
    return static_cast<float>(double{fogUnitDepth} * (1.0 + z) * 1.01);
}

PatchCuller::PatchCuller(const glm::mat4& viewProjection, const glm::mat4& model, float whiteDepth)
    : transform(viewProjection * model), whiteDepth(whiteDepth) {}

bool PatchCuller::mayShow(const Patch& patch, HeightSpan heights) const {
    const float xs[2] = {patch.minX, patch.minX + patch.size};
    const float zs[2] = {patch.minZ, patch.minZ + patch.size};
    const float ys[2] = {heights.low, heights.high};
    // Outside when every corner is beyond the same clip plane; a box that straddles one is kept.
    bool allLeft = true, allRight = true, allBelow = true, allAbove = true;
    bool allNear = true, allFar = true, allWhite = true;
    for (float x : xs) {
        for (float y : ys) {
            for (float z : zs) {
                const glm::vec4 clip = transform * glm::vec4(x, y, z, 1.0f);
                const float w = clip.w;
                // Slack only ever makes a plane stricter, whichever side of the eye a corner is.
                const float slackX = std::fabs(w) * edgeSlackX;
                const float slackY = std::fabs(w) * edgeSlackY;
                const float slackZ = std::fabs(w) * depthSlack;
                allLeft = allLeft && clip.x < -w - slackX;
                allRight = allRight && clip.x > w + slackX;
                allBelow = allBelow && clip.y < -w - slackY;
                allAbove = allAbove && clip.y > w + slackY;
                allNear = allNear && clip.z < -w - slackZ;
                allFar = allFar && clip.z > w + slackZ;
                // The fog's depth is window depth over 1/w: (z + w) / 2 in clip terms.
                allWhite = allWhite && (clip.z + w) * 0.5f > whiteDepth;
            }
        }
    }
    return !(allLeft || allRight || allBelow || allAbove || allNear || allFar || allWhite);
}
