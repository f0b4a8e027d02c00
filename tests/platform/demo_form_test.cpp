// The demonstration form on the headless backend: built from its compiled data, shown, painted,
// kept as a screenshot (artifacts/demo-form-headless.png), and checked against the layout probes
// that the Win32 run checks on a real window.
#include <gtest/gtest.h>

#include <vector>

#include "platform/headless/headless_window_system.h"
#include "tests/platform/demo_form_support.h"

namespace tarvix::demo_form {
namespace {

class DemoFormHeadless : public ::testing::Test {
 protected:
  void SetUp() override { InstallWindowSystem(&system_); }
  void TearDown() override { InstallWindowSystem(nullptr); }
  HeadlessWindowSystem system_;
};

TEST_F(DemoFormHeadless, ShowsItsLayoutAndKeepsAScreenshot) {
  std::unique_ptr<Form> form = MakeDemoForm();
  ASSERT_NE(form, nullptr);
  form->Show();
  system_.PumpEvents();
  std::vector<uint8_t> png;
  ASSERT_TRUE(form->Screenshot(png));
  KeepScreenshot(png, "demo-form-headless.png");
  ExpectLayout(form->BackBuffer());

  c32bppDIB shot;
  ASSERT_TRUE(shot.LoadPicture_Stream(png));
  ExpectLayout(shot);
  form->Close();
}

}  // namespace
}  // namespace tarvix::demo_form
