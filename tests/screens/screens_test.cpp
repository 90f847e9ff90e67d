// The screens over the real GUI: what a person sees and what each screen does to the model.
#include "screens_fixture.h"

namespace tipctl::screens_test {
namespace {

TEST_F(ScreensTest, SplashShowsTheLogoThenTheMainScreen) {
  expectGolden("splash", panel());
  skipSplash();
  expectGolden("main_standby", panel());
}

}  // namespace
}  // namespace tipctl::screens_test
