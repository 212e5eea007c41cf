// The native library has no window system: a host must not offer an editor frame for it.
#include "support/plugin_fixture.h"

using namespace kestrunetest;
using namespace vexal;

namespace {

TEST(NativeEditor, NoEditorFlagAndNoEditorAnswers)
{
    Plugin p(library());
    AEffect* e = p.host.effect();
    EXPECT_EQ(e->flags, 0x1030); // replacing, chunks and double replacing; no editor
    ERect* rect = reinterpret_cast<ERect*>(uintptr_t(0x5678));
    EXPECT_EQ(p.host.dispatch(effEditGetRect, 0, 0, &rect), 0);
    EXPECT_EQ(rect, reinterpret_cast<ERect*>(uintptr_t(0x5678)));
    int parent = 0;
    EXPECT_EQ(p.host.dispatch(effEditOpen, 0, 0, &parent), 0);
    EXPECT_EQ(p.host.dispatch(effEditClose), 0);
}

} // namespace
