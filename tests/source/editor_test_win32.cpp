// The Windows DLL claims an editor; until the plug-in builds one, opening it does nothing.
#include "source/plugin_fixture.h"

using namespace kestrunetest;
using namespace vexal;

namespace {

TEST(WindowsEditor, TheRecordClaimsAnEditor)
{
    static PluginLibrary lib;
    Plugin p(lib);
    EXPECT_EQ(p.host.effect()->flags, 0x1031);
    ERect* rect = nullptr;
    EXPECT_EQ(p.host.dispatch(effEditGetRect, 0, 0, &rect), 0);
    EXPECT_EQ(rect, nullptr);
}

} // namespace
