// Repainting a form: a 489 x 361 installer-like window of 40 nodes (a title band and page panels,
// labels, shapes, plain images, and 20 alpha images drawn by a windowless control the way the
// image control draws an unscaled image: only the exposed part, through Render) on the headless
// backend.
// - full repaint of the whole form into its back buffer and the present;
// - the dirty repaint of one 49 x 49 alpha image (what a fade tick costs);
// beside pixman doing the compositing part of the same frame: the panel fills and the 20 images
// OVER the same positions and opacities (no text), into an a8r8g8b8 buffer of the same size.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/c32bppDIB.h"
#include "platform/form.h"

namespace tarvix::bench {
namespace {

constexpr int32_t kFormWidth = 489, kFormHeight = 361;

// A soft round badge: premultiplied, opaque in the middle, anti-aliased edge, a faint glow.
void PaintBadge(c32bppDIB& image, int32_t width, int32_t height, uint32_t seed) {
  image.InitializeDIB(width, height);
  const double cx = width / 2.0, cy = height / 2.0, radius = std::min(width, height) / 2.0 - 2;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      double alpha = std::clamp(radius - d + 0.5, 0.0, 1.0);
      if (alpha == 0) alpha = 0.25 * std::clamp(1 - (d - radius) / 6, 0.0, 1.0);
      const auto a = static_cast<uint8_t>(alpha * 255 + 0.5);
      uint8_t* p = image.Row(y) + x * 4;
      p[0] = static_cast<uint8_t>(((seed * 37 + x * 3) & 0xFF) * a / 255);
      p[1] = static_cast<uint8_t>(((seed * 91 + y * 5) & 0xFF) * a / 255);
      p[2] = static_cast<uint8_t>(((seed * 53 + x + y) & 0xFF) * a / 255);
      p[3] = a;
    }
  }
  image.SetAlpha(true);
}

// Draws an unscaled image: only the part inside the clip box.
class BenchImage final : public WindowlessControl {
 public:
  BenchImage(std::string name, int32_t index, int32_t width, int32_t height, int32_t opacity)
      : WindowlessControl(std::move(name), index), opacity_(opacity) {
    PaintBadge(image_, width, height, static_cast<uint32_t>(index + 1));
  }
  const char* ClassName() const override { return "BenchImage"; }
  const c32bppDIB& Image() const { return image_; }
  int32_t Opacity() const { return opacity_; }

  void OnPaint(DeviceContext dc, const Rect& clip) override {
    const Rect part = clip.Intersect({0, 0, image_.Width(), image_.Height()});
    if (part.Empty()) return;
    image_.Render(dc, part.left, part.top, part.Width(), part.Height(), part.left, part.top, part.Width(),
                  part.Height(), opacity_);
  }

 private:
  c32bppDIB image_;
  int32_t opacity_;
};

struct Placement {
  int32_t x, y, width, height, opacity;
};

// Where the 20 images sit (form pixels): title-bar glyphs, a logo, button faces, switch shadows.
const std::vector<Placement>& ImagePlacements() {
  static const std::vector<Placement> placements = [] {
    std::vector<Placement> list = {{392, 0, 49, 49, 100}, {440, 0, 49, 49, 100}, {392, 0, 49, 49, 60},
                                   {440, 0, 49, 49, 60},  {20, 70, 128, 128, 100}};
    for (int i = 0; i < 3; ++i) {  // three buttons of three stacked images each
      for (int layer = 0; layer < 3; ++layer) list.push_back({100 + i * 140, 290, 139, 56, layer == 0 ? 100 : 40});
    }
    for (int i = 0; i < 6; ++i) list.push_back({200 + (i % 3) * 90, 120 + (i / 3) * 60, 19, 41, 100});
    return list;
  }();
  return placements;
}

std::unique_ptr<Form> MakeForm(std::vector<BenchImage*>& images) {
  auto form = std::make_unique<Form>("frmBench");
  form->Move(0, 0, PixelsToTwips(kFormWidth), PixelsToTwips(kFormHeight));
  form->SetBackColor(0xF5F5F5);
  // The title band and the page panels.
  auto& band = form->Add(std::make_unique<Panel>("picTitle"));
  band.Move(0, 0, PixelsToTwips(kFormWidth), PixelsToTwips(50));
  band.SetBackColor(0x3A2A22);
  for (int i = 0; i < 3; ++i) {
    auto& page = form->Add(std::make_unique<Panel>("picFrm", i));
    page.Move(PixelsToTwips(10 + i * 5), PixelsToTwips(60 + i * 5), PixelsToTwips(460), PixelsToTwips(220));
    page.SetBackColor(0xFFFFFF - i * 0x080808);
    page.SetBorderStyle(i == 0 ? 1 : 0);
  }
  // Labels (Chinese captions, as the installer's), shapes and plain images: 16 nodes.
  const char* captions[] = {"欢迎使用 Tarvix 安装向导", "安装位置", "可用空间：12.5 GB", "选项",
                            "保留用户设置", "正在安装", "完成", "上一步",
                            "下一步", "取消", "许可协议", "版本 1.0"};
  for (int i = 0; i < 12; ++i) {
    auto& label = form->Add(std::make_unique<Label>("lblShow", i));
    label.Move(PixelsToTwips(30 + (i % 3) * 150), PixelsToTwips(210 + (i / 3) * 18), PixelsToTwips(140),
               PixelsToTwips(16));
    label.SetBackStyle(0);
    label.SetCaption(captions[i]);
  }
  for (int i = 0; i < 2; ++i) {
    auto& shape = form->Add(std::make_unique<Shape>("shpLine", i));
    shape.Move(PixelsToTwips(20), PixelsToTwips(52 + i * 232), PixelsToTwips(449), PixelsToTwips(2));
  }
  for (int i = 0; i < 2; ++i) {
    auto& plain = form->Add(std::make_unique<PlainImage>("imgCtrl", i));
    plain.Move(PixelsToTwips(392 + i * 48), PixelsToTwips(0), PixelsToTwips(49), PixelsToTwips(49));
  }
  // The 20 alpha images.
  int index = 0;
  for (const Placement& place : ImagePlacements()) {
    auto& image = form->Add(std::make_unique<BenchImage>("pngCtrl", index++, place.width, place.height, place.opacity));
    image.Move(PixelsToTwips(place.x), PixelsToTwips(place.y), PixelsToTwips(place.width), PixelsToTwips(place.height));
    images.push_back(&image);
  }
  form->Show();
  return form;
}

void BM_FormFullRepaint(benchmark::State& state) {
  std::vector<BenchImage*> images;
  auto form = MakeForm(images);
  for (auto _ : state) {
    form->Repaint();
    benchmark::DoNotOptimize(form->BackBuffer().BitsPointer());
  }
  state.counters["nodes"] = 40;
}
BENCHMARK(BM_FormFullRepaint)->Unit(benchmark::kMicrosecond);

void BM_FormOneControlDirtyRepaint(benchmark::State& state) {
  std::vector<BenchImage*> images;
  auto form = MakeForm(images);
  form->Repaint();
  BenchImage& glyph = *images[2];  // a 49 x 49 highlight over a title-bar glyph, at 60 %
  for (auto _ : state) {
    glyph.Invalidate();
    form->PaintNow();
    benchmark::DoNotOptimize(form->BackBuffer().BitsPointer());
  }
}
BENCHMARK(BM_FormOneControlDirtyRepaint)->Unit(benchmark::kMicrosecond);

// pixman: the fills and the 20 images of the same frame.
void BM_PixmanFrameComposite(benchmark::State& state) {
  std::vector<BenchImage*> images;
  auto form = MakeForm(images);
  std::vector<uint32_t> frame(static_cast<std::size_t>(kFormWidth) * kFormHeight);
  pixman_image_t* target = pixman_image_create_bits(PIXMAN_a8r8g8b8, kFormWidth, kFormHeight, frame.data(),
                                                    kFormWidth * 4);
  std::vector<pixman_image_t*> sources, masks;
  for (BenchImage* image : images) {
    const c32bppDIB& dib = image->Image();
    sources.push_back(pixman_image_create_bits(PIXMAN_a8r8g8b8, dib.Width(), dib.Height(),
                                               reinterpret_cast<uint32_t*>(dib.BitsPointer()), dib.scanWidth()));
    pixman_image_t* mask = nullptr;
    if (image->Opacity() != 100) {
      const pixman_color_t color{0, 0, 0, static_cast<uint16_t>(image->Opacity() * 255 / 100 * 257)};
      mask = pixman_image_create_solid_fill(&color);
    }
    masks.push_back(mask);
  }
  const pixman_color_t ground{0xF5F5, 0xF5F5, 0xF5F5, 0xFFFF}, band{0x2222, 0x2A2A, 0x3A3A, 0xFFFF},
      page{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  const pixman_rectangle16_t whole{0, 0, kFormWidth, kFormHeight}, title{0, 0, kFormWidth, 50};
  const pixman_rectangle16_t pages[3] = {{10, 60, 460, 220}, {15, 65, 460, 220}, {20, 70, 460, 220}};
  for (auto _ : state) {
    pixman_image_fill_rectangles(PIXMAN_OP_SRC, target, &ground, 1, &whole);
    pixman_image_fill_rectangles(PIXMAN_OP_SRC, target, &band, 1, &title);
    pixman_image_fill_rectangles(PIXMAN_OP_SRC, target, &page, 3, pages);
    for (std::size_t i = 0; i < images.size(); ++i) {
      const Placement& place = ImagePlacements()[i];
      pixman_image_composite32(PIXMAN_OP_OVER, sources[i], masks[i], target, 0, 0, 0, 0, place.x, place.y,
                               place.width, place.height);
    }
    benchmark::DoNotOptimize(frame.data());
  }
  for (pixman_image_t* image : sources) pixman_image_unref(image);
  for (pixman_image_t* mask : masks) {
    if (mask != nullptr) pixman_image_unref(mask);
  }
  pixman_image_unref(target);
}
BENCHMARK(BM_PixmanFrameComposite)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarvix::bench
