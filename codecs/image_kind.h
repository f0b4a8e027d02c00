// What an image came from: the ImageType codes the decoders report and the image buffer keeps.
#pragma once

#include <cstdint>

namespace tarvix {

// ImageType codes.
namespace image_type {
constexpr int32_t kNone = -1;
constexpr int32_t kBlank = 0;
constexpr int32_t kBitmap = 1;
constexpr int32_t kMetafile = 2;
constexpr int32_t kIconMask = 3;
constexpr int32_t kEnhMetafile = 4;
constexpr int32_t kCursorMask = 5;
constexpr int32_t kBitmapStraightAlpha = 6;
constexpr int32_t kBitmapPremultipliedAlpha = 7;
constexpr int32_t kIconAlpha = 8;
constexpr int32_t kGif = 9;
constexpr int32_t kPng = 10;
constexpr int32_t kPngIcon = 11;
constexpr int32_t kCursorAlpha = 12;
constexpr int32_t kCheckerBoard = 64;
}  // namespace image_type

}  // namespace tarvix
