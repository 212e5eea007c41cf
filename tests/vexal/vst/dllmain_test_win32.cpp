// The DLL entry notification answers success for every reason and makes no instance.

#include <windows.h>

#include <gtest/gtest.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

namespace {

class DllMainTest : public ::testing::TestWithParam<DWORD> {};

TEST_P(DllMainTest, AnswersSuccess)
{
    EXPECT_EQ(DllMain(GetModuleHandleW(nullptr), GetParam(), nullptr), TRUE);
}

INSTANTIATE_TEST_SUITE_P(Reasons, DllMainTest,
                         ::testing::Values(DWORD(DLL_PROCESS_ATTACH), DWORD(DLL_THREAD_ATTACH),
                                           DWORD(DLL_THREAD_DETACH), DWORD(DLL_PROCESS_DETACH)));

} // namespace
