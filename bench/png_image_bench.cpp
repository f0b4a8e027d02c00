// The image control on a form (headless backend, the engine's own blending):
// - painting a 256 x 256 alpha image at its own size with opacity 50 into the form's back buffer
//   (the dirty repaint of the control: the form's background under it, then the image), beside
//   pixman compositing the same image OVER a buffer of the same size through a 50 % mask;
// - a 30-tick fade on the virtual clock: the time of the whole fade and the pixels presented per
//   tick, against the control's own rectangle.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "imagecontrol/png_image.h"
#include "platform/form.h"
#include "platform/headless/headless_window_system.h"

namespace tarvix::bench {
namespace {

constexpr int32_t kSide = 256;

// A soft-edged disc with coloured gradients, as a logo: 8-bit RGBA, straight alpha, in a
// bitmap file (the control decodes it like any picture).
std::vector<uint8_t> LogoBitmapFile() {
  c32bppDIB image;
  image.InitializeDIB(kSide, kSide);
  const double centre = kSide / 2.0, radius = kSide / 2.0 - 8;
  for (int32_t y = 0; y < kSide; ++y) {
    for (int32_t x = 0; x < kSide; ++x) {
      const double d = std::hypot(x + 0.5 - centre, y + 0.5 - centre);
      const double alpha = std::clamp((radius - d) / 6 + 0.5, 0.0, 1.0);
      const auto a = static_cast<uint32_t>(alpha * 255 + 0.5);
      uint8_t* p = image.Row(y) + x * 4;
      p[0] = static_cast<uint8_t>(x * a / 255);
      p[1] = static_cast<uint8_t>(y * a / 255);
      p[2] = static_cast<uint8_t>((255 - x / 2) * a / 255);
      p[3] = static_cast<uint8_t>(a);
    }
  }
  image.SetAlpha(true);
  std::vector<uint8_t> bytes;
  image.SaveToStream(bytes);
  return bytes;
}

struct LogoForm {
  std::unique_ptr<Form> form;
  PngImage* logo = nullptr;
};

LogoForm MakeLogoForm(int32_t opacity) {
  RegisterPngImageClass();
  LogoForm made;
  made.form = std::make_unique<Form>("frmLogo");
  made.form->Move(0, 0, PixelsToTwips(320), PixelsToTwips(300));
  made.form->SetBackColor(0xF5F5F5);
  made.logo = &made.form->Add(std::make_unique<PngImage>("pngLogo"));
  made.logo->Move(PixelsToTwips(32), PixelsToTwips(22), PixelsToTwips(kSide), PixelsToTwips(kSide));
  made.logo->InitProperties();
  std::vector<uint8_t> bytes = LogoBitmapFile();
  made.logo->LoadImage_FromArray(bytes);
  made.logo->Opacity(opacity);
  made.form->Show();
  made.form->PaintNow();
  return made;
}

void BM_PngImagePaint256AtOpacity50(benchmark::State& state) {
  LogoForm made = MakeLogoForm(50);
  for (auto _ : state) {
    made.logo->Invalidate();
    made.form->PaintNow();
    benchmark::DoNotOptimize(made.form->BackBuffer().BitsPointer());
  }
  made.form->Close();
}
BENCHMARK(BM_PngImagePaint256AtOpacity50)->Unit(benchmark::kMicrosecond);

// pixman: the background fill of the same area and the image OVER it at 50 %.
void BM_PixmanPaint256AtOpacity50(benchmark::State& state) {
  LogoForm made = MakeLogoForm(50);
  const c32bppDIB& source = made.logo->SourceImage();
  std::vector<uint32_t> frame(static_cast<std::size_t>(kSide) * kSide);
  pixman_image_t* target = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide, frame.data(), kSide * 4);
  pixman_image_t* image = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide,
                                                   reinterpret_cast<uint32_t*>(source.BitsPointer()), source.scanWidth());
  const pixman_color_t half{0, 0, 0, 0x7F7F};
  pixman_image_t* mask = pixman_image_create_solid_fill(&half);
  const pixman_color_t ground{0xF5F5, 0xF5F5, 0xF5F5, 0xFFFF};
  const pixman_rectangle16_t whole{0, 0, kSide, kSide};
  for (auto _ : state) {
    pixman_image_fill_rectangles(PIXMAN_OP_SRC, target, &ground, 1, &whole);
    pixman_image_composite32(PIXMAN_OP_OVER, image, mask, target, 0, 0, 0, 0, 0, 0, kSide, kSide);
    benchmark::DoNotOptimize(frame.data());
  }
  pixman_image_unref(mask);
  pixman_image_unref(image);
  pixman_image_unref(target);
  made.form->Close();
}
BENCHMARK(BM_PixmanPaint256AtOpacity50)->Unit(benchmark::kMicrosecond);

// FadeInOut(100, 3) from opacity 10: 30 ticks of 30 ms on the virtual clock. Counters: the
// ticks, the pixels presented per tick and the control's own area.
void BM_PngImageFade30Ticks(benchmark::State& state) {
  HeadlessWindowSystem& system = DefaultHeadlessWindowSystem();
  LogoForm made = MakeLogoForm(10);
  HeadlessWindowSystem::WindowRecord* window = system.Window(made.form->Window());
  int32_t ticks = 0;
  int64_t presented = 0;
  for (auto _ : state) {
    state.PauseTiming();
    made.logo->Opacity(10);
    made.form->PaintNow();
    window->presented.clear();
    bool finished = false;
    made.logo->FadeTerminated = [&finished](int32_t) { finished = true; };
    state.ResumeTiming();
    made.logo->FadeInOut(100, 3);
    while (!finished) system.AdvanceTime(30);
    system.AdvanceTime(1);  // the last tick's paint
    state.PauseTiming();
    ticks = static_cast<int32_t>(window->presented.size());
    presented = 0;
    for (const Rect& area : window->presented) presented += int64_t{area.Width()} * area.Height();
    state.ResumeTiming();
  }
  state.counters["ticks"] = ticks;
  state.counters["px_per_tick"] = ticks > 0 ? static_cast<double>(presented) / ticks : 0;
  state.counters["control_px"] = kSide * kSide;
  made.form->Close();
}
BENCHMARK(BM_PngImageFade30Ticks)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarvix::bench
