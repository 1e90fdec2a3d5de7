// The capture folder: the folder a typed name stands for, and the folder made ready at start-up:
// what is made, and what is said for each kind of folder no capture can use.
#include "app/capturefoldercheck.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// Home and Documents come from the running environment, so the expected folders follow whatever
// HOME the test has. A relative name or an empty one goes under Documents, ".." is resolved, and a
// trailing slash is dropped.
TEST(CaptureFolderCheck, TypedFoldersLieInTheHomeOrTheDocumentsFolderNeverTheWorkingFolder)
{
    const QString home = QDir::homePath();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const struct
    {
        QString typed, folder;
    } cases[] = {
        {"~", home},
        {"~/caps", home + "/caps"},
        {"~/caps/../other/", home + "/other"},
        {"caps", documents + "/caps"},
        {"./caps/today", documents + "/caps/today"},
        {"~caps", documents + "/~caps"}, // "~" alone or before "/" only
        {"", documents + "/Halvid_Kinect_Captures"},
        {"/data/caps", "/data/caps"},
    };
    // The typed text is printed on failure. The empty case would otherwise be hard to tell apart
    // from the others.
    for (const auto& c : cases)
        EXPECT_EQ(CaptureFolderPath(c.typed), c.folder) << qPrintable(c.typed);
}

TEST(CaptureFolderCheck, UsableFoldersAreMadeAndUnusableOnesSayWhy)
{
    QTemporaryDir scratch(QDir::tempPath() + "/dc_folders_XXXXXX");
    ASSERT_TRUE(scratch.isValid());
    const QString root = scratch.path();
    {
        // An empty file is enough. The scope closes it before the checks, so the file's presence,
        // not an open handle, is what the code meets.
        QFile file(root + "/a_file");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir().mkpath(root + "/read_only"));
    // Owner read and search without write: entries can be listed but nothing can be made inside.
    QFile::setPermissions(root + "/read_only", QFile::ReadOwner | QFile::ExeOwner);

    const struct
    {
        const char* what;
        QString folder;
        QString problem;
        // Root bypasses permission checks, so the two read-only cases could not fail for root and
        // are skipped.
        bool asRootToo; // permissions do not stop root
    } cases[] = {
        {"an existing folder", root, "", true},
        {"missing, with missing parents", root + "/new/deeper/captures", "", true},
        {"a file in its place", root + "/a_file", "cannot be created: a file is in its place", true},
        {"under a file", root + "/a_file/captures", "cannot be created: Not a directory", true},
        {"under /proc", "/proc/dc_no_such_folder/captures", "cannot be created: No such file or directory",
         true},
        {"an over-long path", root + "/" + QString(300, 'x'), "cannot be created: File name too long", true},
        {"a read-only folder", root + "/read_only", "cannot be written: Permission denied", false},
        {"missing, in a read-only folder", root + "/read_only/captures",
         "cannot be created: Permission denied", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (!c.asRootToo && geteuid() == 0)
            continue;
        // An empty problem means the folder is ready. Otherwise the text reads "cannot be created"
        // or "cannot be written" followed by the reason.
        EXPECT_EQ(PrepareCaptureFolder(c.folder), c.problem);
        // The folder exists afterwards exactly when it was usable or existed but was unwritable.
        // No failed case leaves a folder behind, for example under the file or at the over-long
        // path.
        EXPECT_EQ(QFileInfo(c.folder).isDir(),
                  c.problem.isEmpty() || c.problem.startsWith("cannot be written"));
    }
    // Write permission is given back so the temporary folder can be removed when scratch is
    // destroyed.
    QFile::setPermissions(root + "/read_only", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace
