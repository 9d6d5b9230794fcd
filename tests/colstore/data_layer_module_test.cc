#include "colstore/actor/data_layer_module.h"

#include <gtest/gtest.h>

#include <string>

#include "support/log_capture.h"

namespace colstore_data_layer_module_test {

namespace {

struct PreloadCase {
  const char *name;
  bool with_params;
  boolean preload;
  const char *line;
  const char *not_line;
};

TEST(DataLayerPreload, StartupSaysWhetherThereIsSomethingToPreload) {
  char list[] = "/nonexistent/preload.lst";
  const PreloadCase cases[] = {
      {"no params", false, FALSE, "Nothing to preload", "Preload file has been defined"},
      {"preload off", true, FALSE, "Nothing to preload", "Preload file has been defined"},
      {"preload on", true, TRUE, "Preload file has been defined - startup preload actor",
       "Nothing to preload"},
  };
  for (const PreloadCase &c : cases) {
    SCOPED_TRACE(c.name);
    vxlgrtb_params_t params = {c.preload, list};
    void *ctx = reinterpret_cast<void *>(1);
    std::string text;
    {
      vxltest::LogCapture cap(VXLGLOG_DATA_COMP, VXLGLOG_NOTE);
      EXPECT_EQ(vxlmdlpl_module.startup_vxlgrtb_module_t(&ctx, c.with_params ? &params : nullptr),
                RT_OK);
      text = cap.Text();
    }
    EXPECT_NE(text.find("[Note] "), std::string::npos) << text;
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
    EXPECT_EQ(text.find(c.not_line), std::string::npos) << text;
    EXPECT_EQ(vxlmdlpl_module.shutdown_vxlgrtb_module_t(ctx), RT_OK);

    // Written in the INFO cell of DATA and nowhere else.
    vxltest::LogCapture other(VXLGLOG_RUNTIME_COMP, VXLGLOG_NOTE);
    EXPECT_EQ(vxlmdlpl_module.startup_vxlgrtb_module_t(&ctx, c.with_params ? &params : nullptr),
              RT_OK);
    EXPECT_EQ(other.Text(), "");
  }
}

}  // namespace

}  // namespace colstore_data_layer_module_test
