// A suite marked OPENNI: creating and releasing OpenNI contexts runs clean under the shipped
// sanitizer settings (libOpenNI's mismatched deletes and its ~29 KB of leaks per context).
#include <XnOpenNI.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(OpenNISanitizers, OnlyTheTwoMismatchChecksAreOff)
{
    const char* v = std::getenv("ASAN_OPTIONS");
    ASSERT_NE(v, nullptr);
    const std::string options = v;
    EXPECT_NE(options.find("new_delete_type_mismatch=0"), std::string::npos);
    EXPECT_NE(options.find("alloc_dealloc_mismatch=0"), std::string::npos);
    EXPECT_NE(options.find("detect_leaks=1"), std::string::npos);
    EXPECT_NE(options.find("asan.supp"), std::string::npos);
    ASSERT_NE(std::getenv("LSAN_OPTIONS"), nullptr);
    EXPECT_NE(std::string(std::getenv("LSAN_OPTIONS")).find("lsan.supp"), std::string::npos);
}

TEST(OpenNISanitizers, ContextsCreateAndReleaseCleanly)
{
    for (int i = 0; i < 2; ++i)
    {
        XnContext* context = nullptr;
        const XnStatus status = xnInit(&context);
        ASSERT_EQ(status, XnStatus(XN_STATUS_OK)) << xnGetStatusString(status);
        ASSERT_NE(context, nullptr);
        xnContextRelease(context);
    }
}
