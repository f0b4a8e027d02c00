// The frame the borderless window draws for itself: dragging by its background and its title,
// the close and minimise buttons (a glyph under a highlight that fades in and out), and the step
// bar that slides under the label of the current step.
#include "controls/ease_step.h"
#include "installer/installer_window.h"

namespace tarvix {

void frmInstl::WireFrame() {
  // Dragging: the window's background (the title band, around the step labels) and the title.
  form_->MouseMove = [this](int32_t button, int32_t, double x, double y) { DragMove(button, x, y); };
  lblCap_->MouseMove = [this](int32_t button, int32_t, double x, double y) { DragMove(button, x, y); };

  for (int32_t i = 0; i < 2; ++i) {
    PngImage& highlight = *pngCtrl_[i];
    highlight.MouseEnter = [&highlight] { highlight.FadeInOut(50, 5); };
    highlight.MouseDown = [&highlight](int16_t, int16_t, float, float) { highlight.FadeInOut(80, 5); };
    highlight.MouseUp = [&highlight](int16_t, int16_t, float, float) { highlight.FadeInOut(0, 5); };
    highlight.MouseExit = [&highlight] { highlight.FadeInOut(0, 5); };
  }
  pngCtrl_[0]->Click = [this](int16_t) { EndProgram(); };
  pngCtrl_[1]->Click = [this](int16_t) { form_->Minimise(); };

  tmrSel_->Tick = [this] { tmrSel_Timer(); };
}

// The grabbed point stays under the pointer: the anchor is refreshed on every move without the
// left button alone, and a move with it shifts the window by the distance from the anchor.
void frmInstl::DragMove(int32_t button, double x, double y) {
  if (ended_) return;
  if (button != mouse_button::kLeft) {
    anchorX_ = static_cast<float>(x);
    anchorY_ = static_cast<float>(y);
    return;
  }
  Form& form = *form_;
  form.Move(form.Left() - anchorX_ + x, form.Top() - anchorY_ + y, form.Width(), form.Height());
}

void frmInstl::SlideStepBar(int32_t stepIndex) {
  picSel_->SetWidth(lblStep_[stepIndex]->Width());
  tmrSel_->SetEnabled(true);
}

// Each tick covers a fifth of the rest; the bar keeps fractional twips, so steps of less than a
// pixel still add up, and it stops when the next step would be 0.
void frmInstl::tmrSel_Timer() {
  const auto target = static_cast<float>(lblStep_[stepIndex_]->Left());
  const int32_t step = EaseStep(target, static_cast<float>(picSel_->Left()), 5);
  picSel_->SetLeft(picSel_->Left() + step);
  if (EaseStep(target, static_cast<float>(picSel_->Left()), 5) == 0) tmrSel_->SetEnabled(false);
}

}  // namespace tarvix
