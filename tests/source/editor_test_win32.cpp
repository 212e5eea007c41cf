// The Windows DLL claims an editor and answers its size before any window is opened.
#include "support/plugin_fixture.h"

using namespace kestrunetest;
using namespace vexal;

namespace {

TEST(WindowsEditor, TheRecordClaimsAnEditorOf666By412)
{
    Plugin p(library());
    EXPECT_EQ(p.host.effect()->flags, 0x1031);
    ERect* rect = nullptr;
    ASSERT_EQ(p.host.dispatch(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->left, 0);
    EXPECT_EQ(rect->bottom, 412);
    EXPECT_EQ(rect->right, 666);
}

} // namespace
