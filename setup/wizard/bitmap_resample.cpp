/*
 * Resizes a picture in two passes, one per axis. MakeTaps works out which source samples feed each
 * destination sample and with what weights; ResamplePixels applies these weights along every
 * source row and then down the columns of that result. The intermediate rows stay in float, so
 * rounding to bytes happens once, at the end. The four channels are filtered independently and
 * alike, alpha included.
 */
#include "bitmap_resample.h"

#include <algorithm>
#include <cmath>

namespace {

// Contributions of the source samples to one destination sample along one axis.
struct Tap {
  // May be negative, and first plus the weight count may run past the last sample. ResamplePixels
  // clamps each index, which repeats the edge pixel.
  int first = 0;
  std::vector<float> weights;
};

// Shrinking 4 samples to 2 gives ratio 2 and radius 2. For x = 0 the centre is 0.5, the samples
// are -1 to 2 and the raw weights 0.25, 0.75, 0.75, 0.25; divided by their sum 2 they become
// 0.125, 0.375, 0.375, 0.125.
std::vector<Tap> MakeTaps(int sourceSize, int size) {
  std::vector<Tap> taps(static_cast<size_t>(size));
  const double ratio = static_cast<double>(sourceSize) / size;
  // Not below 1, so that enlarging still blends the two nearest samples.
  const double radius = std::max(ratio, 1.0);
  for (int x = 0; x < size; ++x) {
    const double center = (x + 0.5) * ratio - 0.5;
    const int first = static_cast<int>(std::ceil(center - radius));
    const int last = static_cast<int>(std::floor(center + radius));
    Tap& tap = taps[static_cast<size_t>(x)];
    tap.first = first;
    double sum = 0.0;
    for (int i = first; i <= last; ++i) {
      const double w = std::max(0.0, 1.0 - std::fabs(i - center) / radius);
      tap.weights.push_back(static_cast<float>(w));
      sum += w;
    }
    if (sum <= 0.0) {
      // The centre fell exactly between taps of zero weight: take the nearest sample.
      tap.first = std::clamp(static_cast<int>(std::lround(center)), 0, sourceSize - 1);
      tap.weights.assign(1, 1.0f);
    } else {
      // The weights must add up to 1, or flat areas would change brightness.
      for (float& w : tap.weights) w = static_cast<float>(w / sum);
    }
  }
  return taps;
}

uint8_t Channel(uint32_t pixel, int shift) { return static_cast<uint8_t>(pixel >> shift); }

}  // namespace

std::vector<uint32_t> ResamplePixels(const std::vector<uint32_t>& source, int sourceWidth, int sourceHeight,
                                     int width, int height) {
  if (sourceWidth <= 0 || sourceHeight <= 0 || width <= 0 || height <= 0) return {};
  if (source.size() < static_cast<size_t>(sourceWidth) * static_cast<size_t>(sourceHeight)) return {};

  // Horizontal pass into float channels, then the vertical pass into packed pixels.
  const std::vector<Tap> across = MakeTaps(sourceWidth, width);
  std::vector<float> rows(static_cast<size_t>(width) * sourceHeight * 4);
  for (int y = 0; y < sourceHeight; ++y) {
    const uint32_t* line = source.data() + static_cast<size_t>(y) * sourceWidth;
    for (int x = 0; x < width; ++x) {
      const Tap& tap = across[static_cast<size_t>(x)];
      float sum[4] = {};
      for (size_t k = 0; k < tap.weights.size(); ++k) {
        const int i = std::clamp(tap.first + static_cast<int>(k), 0, sourceWidth - 1);
        for (int c = 0; c < 4; ++c) sum[c] += tap.weights[k] * Channel(line[i], c * 8);
      }
      float* out = &rows[(static_cast<size_t>(y) * width + x) * 4];
      std::copy(sum, sum + 4, out);
    }
  }

  const std::vector<Tap> down = MakeTaps(sourceHeight, height);
  std::vector<uint32_t> result(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const Tap& tap = down[static_cast<size_t>(y)];
    for (int x = 0; x < width; ++x) {
      float sum[4] = {};
      for (size_t k = 0; k < tap.weights.size(); ++k) {
        const int j = std::clamp(tap.first + static_cast<int>(k), 0, sourceHeight - 1);
        const float* in = &rows[(static_cast<size_t>(j) * width + x) * 4];
        for (int c = 0; c < 4; ++c) sum[c] += tap.weights[k] * in[c];
      }
      uint32_t pixel = 0;
      for (int c = 0; c < 4; ++c) {
        // Without the clamp a float sum just above 255 could round to 256 and spill into the next
        // channel.
        const long value = std::lround(std::clamp(sum[c], 0.0f, 255.0f));
        pixel |= static_cast<uint32_t>(value) << (c * 8);
      }
      result[static_cast<size_t>(y) * width + x] = pixel;
    }
  }
  return result;
}
