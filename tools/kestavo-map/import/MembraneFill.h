#pragma once

#include <vector>

namespace kestavo::map {

// Fills every sample whose `known` byte is 0 with a smooth membrane that meets the known
// samples, solved coarse to fine. Throws MapError when no sample is known.
void fillMembrane(std::vector<float>& values, int width, int height,
                  const std::vector<unsigned char>& known);

} // namespace kestavo::map
