// The dialogs read their files relative to the working directory: a test runs in the program
// folder (where the build copies them) or in an empty temporary folder, and goes back after.
#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

class workingFolder
{
  public:
    // The folder beside the programs, holding sound/, docs/ and releaseLog.txt.
    static QString RuntimeDir() { return QString::fromLocal8Bit(DC_BINARY_DIR "/bin"); }

    explicit workingFolder(const QString& folder) : previous(QDir::currentPath())
    {
        QDir::setCurrent(folder);
    }
    ~workingFolder() { QDir::setCurrent(previous); }
    workingFolder(const workingFolder&) = delete;
    workingFolder& operator=(const workingFolder&) = delete;

  private:
    QString previous;
};
