// A write under a plain name (an export made again) replaces only a regular file the user may
// write, never a link; the new file takes the earlier one's mode, and is on the disk before the
// rename, so a failure after it never leaves the name without a whole file.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "formats/outputfile.h"
#include "formats/regularfiles.h"
#include "formatstestutil.h"

namespace
{
// What stands in a folder, entry by entry: a file's mode and bytes, a link's target.
std::map<std::string, std::string> Entries(const std::string& folder)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        const std::string path = entry.path().string();
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0)
            continue;
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(info.st_mode & 07777));
        entries[entry.path().filename().string()] =
            S_ISLNK(info.st_mode)   ? "link to " + std::filesystem::read_symlink(path).string()
            : S_ISREG(info.st_mode) ? std::string(mode) + " " + ReadBytes(path)
                                    : "something else";
    }
    return entries;
}

unsigned ModeOf(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 ? unsigned(info.st_mode & 07777) : 0;
}

// Writes text under name as an export made again, with meanwhile() run while the file is
// written; what it printed goes to said.
bool Replace(
    const std::string& name, const std::string& text, std::string& said,
    const std::function<void()>& meanwhile = [] {})
{
    testing::internal::CaptureStdout();
    formats::OutputFile out(name, formats::ExportConsole(), "Wrote %s\n");
    bool whole = false;
    if (out.Open())
    {
        out.Write(text);
        meanwhile();
        whole = out.Finish();
    }
    said = testing::internal::GetCapturedStdout();
    return whole;
}

struct keptCase
{
    const char* what;
    std::function<void(const std::string& name, const std::string& elsewhere)> make;
    const char* line; // before the name
    const char* reason;
    bool meanwhile = false; // made while the file is written
};

// Root writes whatever it likes: a file its owner may not write counts as kept from root too,
// so these hold in a test run as root. Nothing of the earlier state changes, a link's target
// included, and no temporary file is left.
TEST(ReplacingWrite, LeavesAFileOrLinkTheUserKeepsAsItWas)
{
    const auto readOnly = [](const std::string& name, const std::string&)
    {
        WriteBytes(name, "hand-edited");
        ::chmod(name.c_str(), 0444);
    };
    const keptCase cases[] = {
        {"a read-only file", readOnly, "Cannot open file for writing: ", "Permission denied"},
        {"a file without write permission for its owner",
         [](const std::string& name, const std::string&)
         {
             WriteBytes(name, "hand-edited");
             ::chmod(name.c_str(), 0466);
         },
         "Cannot open file for writing: ", "Permission denied"},
        {"a link to a file",
         [](const std::string& name, const std::string& elsewhere)
         {
             WriteBytes(elsewhere + "/kept", "kept elsewhere");
             std::filesystem::create_symlink(elsewhere + "/kept", name);
         },
         "Cannot open file for writing: ", "a symbolic link"},
        {"a dangling link",
         [](const std::string& name, const std::string& elsewhere)
         { std::filesystem::create_symlink(elsewhere + "/not yet", name); },
         "Cannot open file for writing: ", "a symbolic link"},
        {"a file made read-only while the new one is written", readOnly,
         "Cannot write file: ", "Permission denied", true},
        {"a link put there while the new one is written",
         [](const std::string& name, const std::string& elsewhere)
         { std::filesystem::create_symlink(elsewhere + "/not yet", name); },
         "Cannot write file: ", "a symbolic link", true},
    };
    for (const keptCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        TempFolder folder, elsewhere;
        const std::string name = folder.File("cloud.obj"), other = elsewhere.File("");
        if (c.meanwhile)
            WriteBytes(name, "earlier");
        else
            c.make(name, other);
        std::map<std::string, std::string> before = Entries(folder.File("")),
                                           beforeElsewhere = Entries(other);
        std::string said;
        EXPECT_FALSE(Replace(name, "new", said,
                             [&]
                             {
                                 if (!c.meanwhile)
                                     return;
                                 std::filesystem::remove(name);
                                 c.make(name, other);
                                 before = Entries(folder.File(""));
                                 before.erase("cloud.obj.part"); // the writer's own, to go
                                 beforeElsewhere = Entries(other);
                             }));
        EXPECT_EQ(said, std::string(c.line) + name + " (" + c.reason + ")\n");
        EXPECT_EQ(Entries(folder.File("")), before);
        EXPECT_EQ(Entries(other), beforeElsewhere);
    }
}

// Whatever the umask would give a new file. As root the file stays its owner's too.
TEST(ReplacingWrite, TheNewFileTakesTheModeOfTheOneItReplaces)
{
    for (const unsigned mode : {0600u, 0664u})
    {
        SCOPED_TRACE(mode);
        TempFolder folder;
        const std::string name = folder.File("cloud.obj");
        WriteBytes(name, "earlier");
        ASSERT_EQ(::chmod(name.c_str(), mode), 0);
        const bool root = ::geteuid() == 0;
        if (root)
        {
            ASSERT_EQ(::chown(name.c_str(), 65534, 65534), 0);
        }
        std::string said;
        EXPECT_TRUE(Replace(name, "new", said));
        EXPECT_EQ(said, "Wrote " + name + "\n");
        EXPECT_EQ(ReadBytes(name), "new");
        EXPECT_EQ(ModeOf(name), mode);
        struct stat info;
        ASSERT_EQ(::stat(name.c_str(), &info), 0);
        if (root)
        {
            EXPECT_EQ(info.st_uid, 65534u);
            EXPECT_EQ(info.st_gid, 65534u);
        }
    }
}

// What each sync of the written file found: the earlier file still under the name.
std::vector<std::string> syncedWhileNamed;
std::string syncName;
int RecordSync(int fd)
{
    if (formats::SameFile(fd, formats::TemporaryName(syncName, 0)))
        syncedWhileNamed.push_back(ReadBytes(syncName));
    return ::fsync(fd);
}

int FailingSync(int fd)
{
    (void)fd;
    errno = EIO;
    return -1;
}

// A close that reports a write-back error of a network folder after the file was closed.
int FailingClose(std::FILE* file)
{
    ::fclose(file);
    errno = EIO;
    return -1;
}

struct seams
{
    seams(formats::syncCall sync, formats::closeCall close)
        : savedSync(formats::SyncCall()), savedClose(formats::CloseCall())
    {
        formats::SyncCall() = sync;
        formats::CloseCall() = close;
    }
    ~seams()
    {
        formats::SyncCall() = savedSync;
        formats::CloseCall() = savedClose;
    }
    formats::syncCall savedSync;
    formats::closeCall savedClose;
};

// Only a file that replaces another is synced, and before the rename: a new name loses
// nothing when its file is not on the disk yet.
TEST(ReplacingWrite, AFileThatReplacesAnotherIsOnTheDiskBeforeTheRename)
{
    TempFolder folder;
    syncName = folder.File("cloud.obj");
    std::string said;
    const seams recorded(&RecordSync, &::fclose);
    syncedWhileNamed.clear();
    ASSERT_TRUE(Replace(syncName, "first", said));
    EXPECT_TRUE(syncedWhileNamed.empty());
    ASSERT_TRUE(Replace(syncName, "second", said));
    EXPECT_EQ(syncedWhileNamed, std::vector<std::string>{"first"});
    EXPECT_EQ(ReadBytes(syncName), "second");
}

struct lateFailureCase
{
    const char* what;
    bool earlier;
    formats::syncCall sync;
    formats::closeCall close;
    bool whole;
    const char* left; // under the name afterwards, nullptr for nothing
    const char* line; // before the name
    const char* after;
};

// Write-back errors met by the sync come while the earlier file is still there; a close that
// fails after the rename keeps the file that was on the disk already.
TEST(ReplacingWrite, AFailureAfterTheWriteNeverLeavesTheNameWithoutAWholeFile)
{
    const lateFailureCase cases[] = {
        {"the close of a file that replaced another", true, &::fsync, &FailingClose, true, "new",
         "Cannot close file: ", " (Input/output error); it was on the disk already and is kept\n"},
        {"the sync of a file that was to replace another", true, &FailingSync, &::fclose, false, "earlier",
         "Cannot write file: ", " (Input/output error)\n"},
        {"the close of a new file, never synced", false, &::fsync, &FailingClose, false, nullptr,
         "Cannot write file: ", " (Input/output error)\n"},
    };
    for (const lateFailureCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string name = folder.File("cloud.obj");
        if (c.earlier)
            WriteBytes(name, "earlier");
        std::string said;
        bool whole;
        {
            const seams failing(c.sync, c.close);
            whole = Replace(name, "new", said);
        }
        EXPECT_EQ(whole, c.whole);
        EXPECT_EQ(said, c.line + name + c.after);
        const std::map<std::string, std::string> entries = Entries(folder.File(""));
        EXPECT_EQ(entries.size(), c.left ? 1u : 0u);
        if (c.left)
        {
            EXPECT_EQ(ReadBytes(name), c.left);
        }
    }
}
} // namespace
