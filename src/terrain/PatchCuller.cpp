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
constexpr float edgeSlackX = 8.0f / windowWidth;
constexpr float edgeSlackY = 8.0f / windowHeight;
constexpr float depthSlack = 1e-3f;

} // namespace

float whiteFogDepth(const glm::vec4& color) {
    // A channel shows 1 + factor * (c - 1); it is 255 once that is within half a step of 1.
    double spread = 0.0;
    for (int channel = 0; channel < 3; ++channel) {
        const double distance = std::fabs(static_cast<double>(color[channel]) - 1.0);
        if (!std::isfinite(distance)) {
            return std::numeric_limits<float>::infinity();
        }
        spread = std::max(spread, distance);
    }
    if (spread == 0.0) {
        return 0.0f; // white already
    }
    // Half of the half step: room for the GPU's exp2 and rounding.
    const double factor = 0.25 / 255.0 / spread;
    if (factor >= 1.0) {
        return 0.0f;
    }
    // factor = exp(-density^2 * z^2) with z = 1 - q / 1500, for q beyond 1500.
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
