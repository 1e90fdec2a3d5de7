// Archive folders: a second archive within the same second goes into that second's folder;
// a folder that already holds one of the names, or something else in the folder's place, sends
// the files to a free folder beside it and is left as it was; a file that cannot be moved is
// said and stays, and the others move.
#include "app/capturearchive.h"

#include <functional>
#include <string>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "capturefolder.h" // stdoutCapture

namespace
{

// A single fixed instant is passed to every archive call in a test, so two calls in a row name the
// same dated folder and the expected names never depend on the clock.
const QDateTime WHEN(QDate(2024, 3, 5), QTime(14, 7, 9));

// The archive folder's name for WHEN (the short day name is the locale's).
QString Dated(const QString& suffix = "")
{
    // The two spaces before the time belong to the expected name. The day name comes from the
    // system locale, so the test passes under any language. A suffix such as " (2)" gives the name
    // of a folder beside the dated one.
    return "05-03-2024 (" + QLocale::system().toString(WHEN.date(), "ddd") + ")  14.07.09" + suffix;
}

// Each test gets an empty temporary capture folder of its own. Archive runs the function under
// test on it and returns what it printed, which the tests compare line by line.
class CaptureArchive : public ::testing::Test
{
  protected:
    // Without the temporary folder every path below would point nowhere, so the test stops here
    // instead of reporting confusing failures.
    void SetUp() override { ASSERT_TRUE(captures.isValid()); }

    QString Path(const QString& name) const { return captures.path() + "/" + name; }

    // Files holding their own names, unless told otherwise.
    void Write(const QStringList& names, const QString& folder = "")
    {
        for (const QString& name : names)
        {
            // With a folder given, the file is written inside it. That folder must already exist,
            // because nothing here creates it.
            QFile file(Path(folder.isEmpty() ? name : folder + "/" + name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(name.toUtf8());
        }
    }
    QByteArray Content(const QString& name) const
    {
        QFile file(Path(name));
        // A file that cannot be opened reads as a marker rather than as empty. An empty file and
        // an unreadable one therefore compare differently.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
    }
    // Every entry under the capture folder: a file's content, a link's target, or a folder.
    QMap<QString, QByteArray> Tree() const
    {
        QMap<QString, QByteArray> tree;
        // System and Hidden make dangling links and dot entries show up too. Without
        // FollowSymlinks, a link to a folder is listed but not entered, so the folder it points to
        // is never walked twice.
        QDirIterator it(captures.path(),
                        QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
        {
            const QFileInfo entry(it.next());
            // Keys are relative to the capture folder, for example "<dated>/color_0000.tga". The
            // mid drops the base path and its slash.
            const QString name = entry.filePath().mid(captures.path().size() + 1);
            // The symlink test must come first because isDir follows links. A link to a folder
            // would otherwise read as "folder", and a dangling link would fall through to Content
            // and read as unreadable.
            tree[name] = entry.isSymLink() ? "link to " + entry.symLinkTarget().toUtf8()
                         : entry.isDir()   ? QByteArray("folder")
                                           : Content(name);
        }
        return tree;
    }
    QStringList Files(const QString& folder = "") const
    {
        // The result is sorted by name. Hidden entries are left out, unlike in Tree. System is
        // kept so that a dangling link standing in the dated name's place is still listed.
        return QDir(Path(folder))
            .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    // The console, archiving names into the capture folder's archive for WHEN.
    std::string Archive(const QStringList& names)
    {
        // For its lifetime, the capture collects whatever ArchiveCaptureFiles prints, so each
        // success and error line it writes can be checked exactly.
        stdoutCapture out;
        ArchiveCaptureFiles(captures.path(), names, WHEN);
        return out.Text();
    }

    std::string Moving(const QString& name, const QString& into) const
    {
        // This is the console line for one successful move: the source path, a tab, the
        // destination inside the given folder, then a newline.
        return ("Moving file: " + Path(name) + "\tto: " + Path(into + "/" + name) + "\n").toStdString();
    }

    QTemporaryDir captures;
};

TEST_F(CaptureArchive, ASecondArchiveInTheSameSecondGoesIntoThatSecondsFolder)
{
    Write({"color_0000.tga", "pointCloud_0000.bin"});
    Archive({"color_0000.tga", "pointCloud_0000.bin"});
    Write({"color_0001.tga", "pointCloud_0001.bin"});
    EXPECT_EQ(Archive({"color_0001.tga", "pointCloud_0001.bin"}),
              Moving("color_0001.tga", Dated()) + Moving("pointCloud_0001.bin", Dated()));

    // A single top-level entry shows that the second call reused the existing dated folder. Had it
    // treated the folder as taken, a " (2)" folder would have appeared beside it.
    EXPECT_EQ(Files(), QStringList{Dated()});
    const QStringList all = {"color_0000.tga", "color_0001.tga", "pointCloud_0000.bin",
                             "pointCloud_0001.bin"};
    EXPECT_EQ(Files(Dated()), all);
    for (const QString& name : all)
        EXPECT_EQ(Content(Dated() + "/" + name), name.toUtf8());
}

TEST_F(CaptureArchive, WhatCannotTakeTheFilesSendsThemToAFreeFolderBesideAndIsLeftAsItWas)
{
    // Each case puts something under the dated name first, then gives the reason expected in the
    // message and the suffix of the free folder the files must land in.
    const struct
    {
        const char* what;
        std::function<void()> place; // what is under the dated name (and beside it) beforehand
        const char* reason;
        const char* into; // suffix of the folder the files go to
        bool asRootToo;   // permissions do not stop root
    } cases[] = {
        {"a file", [&] { Write({Dated()}); }, "a file is in its place", " (2)", true},
        {"a link to a folder",
         [&]
         {
             QDir().mkdir(Path("elsewhere"));
             QFile::link(Path("elsewhere"), Path(Dated()));
         },
         "a link is in its place", " (2)", true},
        {"a link to nothing", [&] { QFile::link(Path("gone"), Path(Dated())); }, "a link is in its place",
         " (2)", true},
        {"a folder that already holds one of the names",
         [&]
         {
             QDir().mkdir(Path(Dated()));
             QFile file(Path(Dated() + "/depth_grey_0000.exr"));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("earlier");
         },
         "it already holds depth_grey_0000.exr", " (2)", true},
        {"a file, and a file beside it too",
         [&]
         {
             Write({Dated()});
             QDir().mkdir(Path(Dated(" (2)")));
             Write({"color_0000.tga"}, Dated(" (2)"));
         },
         "a file is in its place", " (3)", true},
        {"a read-only folder",
         [&]
         {
             QDir().mkdir(Path(Dated()));
             QFile::setPermissions(Path(Dated()), QFile::ReadOwner | QFile::ExeOwner);
         },
         "it is read-only", " (2)", false},
    };
    const QStringList names = {"color_0000.tga", "depth_grey_0000.exr"};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Root ignores the read-only bit, so that case would archive straight into the folder. It
        // is skipped rather than expected to fail.
        if (!c.asRootToo && geteuid() == 0)
            continue;
        // Each case starts from an empty capture folder, clearing out what the previous case
        // placed and archived.
        ASSERT_TRUE(QDir(captures.path()).removeRecursively() && QDir().mkpath(captures.path()));
        c.place();
        // Both snapshots are taken before the files to archive are written. Later, the only
        // differences allowed are the moved files and their new folder.
        const QStringList before = Files();
        const QMap<QString, QByteArray> earlier = Tree();
        Write(names);

        const QString into = Dated(c.into);
        EXPECT_EQ(Archive(names), ("Archive folder " + Path(Dated()) + " cannot be used (" + c.reason +
                                   "): archiving into " + Path(into) + "\n")
                                          .toStdString() +
                                      Moving(names[0], into) + Moving(names[1], into));
        EXPECT_EQ(Files(into), names);
        // The only new top-level entry may be the free folder. Both lists are sorted because the
        // appended name breaks the name order that Files returns.
        QStringList now = Files(), expected = QStringList(before) << into;
        now.sort();
        expected.sort();
        EXPECT_EQ(now, expected);
        QMap<QString, QByteArray> after = Tree();
        // The moved files and their folder are taken out of the tree. The rest must equal the
        // earlier snapshot, which proves the file, link or folder already in place was neither
        // altered nor written into.
        for (const QString& name : names)
            EXPECT_EQ(after.take(into + "/" + name), name.toUtf8());
        after.remove(into);
        EXPECT_EQ(after, earlier) << "what was there is as it was";
        // Write permission is restored so the next case's removeRecursively, and the temporary
        // folder's own cleanup, can delete the read-only folder.
        QFile::setPermissions(Path(Dated()), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

// Gone since it was listed: said, and the others move.
TEST_F(CaptureArchive, AFileThatCannotBeMovedIsSaidAndTheOthersMove)
{
    // color_0001.tga is listed but never written. Its "Moving" line comes first and its error
    // follows, and color_0002.tga still moves afterwards, so files are handled in the given order
    // and one failure does not stop the rest.
    Write({"color_0000.tga", "color_0002.tga"});
    EXPECT_EQ(Archive({"color_0000.tga", "color_0001.tga", "color_0002.tga"}),
              Moving("color_0000.tga", Dated()) + Moving("color_0001.tga", Dated()) +
                  "Error moving file: " + Path("color_0001.tga").toStdString() +
                  "\tto: " + Path(Dated() + "/color_0001.tga").toStdString() +
                  " (No such file or directory)\n" + Moving("color_0002.tga", Dated()));
    EXPECT_EQ(Files(Dated()), QStringList({"color_0000.tga", "color_0002.tga"}));
}

TEST_F(CaptureArchive, AFolderThatCannotBeMadeIsSaidAndNothingMoves)
{
    Write({"color_0000.tga"});
    stdoutCapture out;
    // The capture folder path passed here does not exist, so the dated folder under it cannot be
    // made. The single error line is all that is printed: no file is tried.
    ArchiveCaptureFiles(Path("missing"), {"color_0000.tga"}, WHEN);
    EXPECT_EQ(out.Text(),
              ("Error creating archive folder: " + Path("missing/" + Dated()) + "\n").toStdString());
    EXPECT_EQ(Files(), QStringList{"color_0000.tga"});
}

} // namespace
