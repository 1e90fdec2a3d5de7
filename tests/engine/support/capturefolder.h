// A unique temporary capture folder per test (ctest runs tests in parallel), its file list,
// and stdout captured around a block (the engine reports on the console).
#pragma once

#include <cstdio>

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class captureFolder
{
  public:
    captureFolder() : dir(QDir::tempPath() + "/dc_capture_XXXXXX") {}
    QString Path() const { return dir.path(); }
    QStringList Files() const
    {
        QStringList names = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
        return names;
    }
    QString File(const QString& name) const { return dir.path() + "/" + name; }

  private:
    QTemporaryDir dir;
};

// An absolute folder that cannot be created or written.
inline QString UnwritableFolder()
{
    return "/proc/dc_no_such_folder";
}

// printf output to stdout between construction and Text().
class stdoutCapture
{
  public:
    stdoutCapture()
    {
        fflush(stdout);
        ::testing::internal::CaptureStdout();
    }
    // Ends the capture even when a failed assertion left before Text(): captures cannot nest.
    ~stdoutCapture()
    {
        if (!taken)
            Text();
    }
    // After a failure the captured text is shown too: it holds the failure messages.
    std::string Text()
    {
        fflush(stdout);
        taken = true;
        std::string text = ::testing::internal::GetCapturedStdout();
        if (::testing::Test::HasFailure())
            fputs(text.c_str(), stdout);
        return text;
    }

  private:
    bool taken = false;
};
