// New files that no other copy of the program sees unlocked: made unnamed and named once locked,
// or, where the file system has no unnamed files, made under a temporary name and made again
// when another copy's clean-up took it before the lock.
#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "formats/binfile.h"
#include "formats/outputfile.h"
#include "formats/regularfiles.h"
#include "foldernames.h"
#include "formatstestutil.h"

namespace
{
// Another copy of the program, acting once in the folder while a new file is not locked yet:
// what it saw there, and its clean-up of temporaries left by a kill.
struct anotherCopy
{
    std::string folder;
    bool acted = false;
    std::vector<std::string> seen;
};
anotherCopy other;

void ActOnce()
{
    if (other.acted)
        return;
    other.acted = true;
    other.seen = FolderNames(other.folder);
    formats::RemoveLeftTemporaries(other.folder, [](const std::string&) { return true; });
}

bool WriteLocked(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    struct flock held = {};
    held.l_type = F_WRLCK;
    const bool locked = fd >= 0 && ::fcntl(fd, F_OFD_GETLK, &held) == 0 && held.l_type == F_WRLCK;
    if (fd >= 0)
        ::close(fd);
    return locked;
}

class NewFiles : public ::testing::TestWithParam<bool>
{
  protected:
    void SetUp() override
    {
        const int unnamed = ::open(folder.File("").c_str(), O_TMPFILE | O_RDWR, 0600);
        if (unnamed >= 0)
            ::close(unnamed);
        else if (GetParam())
            GTEST_SKIP() << "the file system of the temporary folder has no unnamed files";
        formats::UnnamedNewFiles() = GetParam();
        formats::BeforeNewFileLock() = &ActOnce;
        other = anotherCopy{folder.File(""), false, {}};
    }
    void TearDown() override
    {
        formats::UnnamedNewFiles() = true;
        formats::BeforeNewFileLock() = [] {};
    }
    std::string Console(const std::function<void()>& action)
    {
        testing::internal::CaptureStdout();
        action();
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
    TempFolder folder;
};
} // namespace

// The name another copy acts on never shows a file that is not locked; one taken already is
// left as it is, and nothing is left beside it.
TEST_P(NewFiles, ANewFileHasItsNameOnlyOnceItIsLocked)
{
    const std::string name = folder.File("capturing.bvh");
    int fd = -1;
    const std::string removed = Console([&] { fd = formats::CreateLockedFile(name); });
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(other.acted);
    EXPECT_EQ(std::count(other.seen.begin(), other.seen.end(), "capturing.bvh"), 0);
    EXPECT_TRUE(formats::SameFile(fd, name));
    EXPECT_TRUE(WriteLocked(name));
    EXPECT_EQ(FolderNames(folder.File("")), std::vector<std::string>{"capturing.bvh"});
    // Without unnamed files the temporary was visible: the clean-up took it, and another was made.
    EXPECT_EQ(removed, GetParam() ? ""
                                  : "Removed the file an earlier run left unfinished: " +
                                        folder.File("capturing.bvh.part") + "\n");

    ASSERT_EQ(::write(fd, "take", 4), 4);
    EXPECT_EQ(formats::CreateLockedFile(name), -1);
    EXPECT_EQ(errno, EEXIST);
    ::close(fd);
    EXPECT_EQ(ReadBytes(name), "take");
    EXPECT_EQ(FolderNames(folder.File("")), std::vector<std::string>{"capturing.bvh"});
}

// A writer whose temporary file another copy's clean-up met before its lock still writes its
// file whole.
TEST_P(NewFiles, AWriteGoesOnWhenAnotherCopyCleansUpMeanwhile)
{
    const std::vector<float> frame = SyntheticFrame(640);
    testing::internal::CaptureStdout();
    const bool written = formats::ExportBIN(folder.File("pointCloud_0000.bin"), frame.data(), 640, 120, 0.2);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(written);
    EXPECT_TRUE(other.acted);
    EXPECT_EQ(ReadBytes(folder.File("pointCloud_0000.bin")).size(), 59u + 640u * 12u);
    EXPECT_EQ(FolderNames(folder.File("")), std::vector<std::string>{"pointCloud_0000.bin"});
}

INSTANTIATE_TEST_SUITE_P(, NewFiles, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? "Unnamed" : "WithoutUnnamedFiles"; });
