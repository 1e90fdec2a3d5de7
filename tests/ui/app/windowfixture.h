// What the window tests share: the QApplication in a real X server, a fresh settings store and
// documents folder for every test (HOME and XDG_CONFIG_HOME in a temporary folder), and a friend
// that reads the window's private state. The event-loop waits are the engine tests'.
#pragma once

#include <cstdlib>
#include <functional>
#include <memory>
#include <random>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/halvidkinect.h"
#include "capture/capturethread.h"
#include "guiapp.h"

class halvidKinectProbe
{
  public:
    explicit halvidKinectProbe(halvidKinect* window) : window(window) {}
    Ui_Scanner& ui() { return window->ui; }
    hOpenNI* openNI() { return window->openNI; }
    double SmoothedFPS() const { return window->smoothedFPS; }

  private:
    halvidKinect* window;
};

// A user with no settings yet: an empty config folder and home for each test.
class freshUser : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        setenv("HOME", qPrintable(home.path()), 1);
        setenv("XDG_CONFIG_HOME", qPrintable(ConfigFolder()), 1);
        GuiApp();
        // QSettings reads the folder once per process; a test may follow another in one run.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, ConfigFolder());
    }

    QString ConfigFolder() const { return home.path() + "/.config"; }
    QString DocumentsFolder() const { return home.path() + "/Documents"; }
    QString DefaultCaptureFolder() const { return DocumentsFolder() + "/Halvid_Kinect_Captures"; }
    QString SettingsFile() const { return ConfigFolder() + "/Halvid/Kinect.conf"; }

    // Values as the store keeps them (already shifted), written before the window starts.
    void Store(const QVariantMap& values)
    {
        QSettings settings("Halvid", "Kinect");
        settings.beginGroup("mainWindow");
        for (auto it = values.begin(); it != values.end(); ++it)
            settings.setValue(it.key(), it.value());
        settings.endGroup();
    }

    // 8 KB that are no settings file, the same in every run: a readable group, then noise.
    static QByteArray NotInTheSettingsFormat()
    {
        QByteArray bytes = "[mainWindow]\nPoint Size=6\nTilt=5\n";
        std::mt19937 noise(8192);
        while (bytes.size() < 8192)
            bytes.append(char(noise() & 0xff));
        return bytes;
    }
    static void WriteFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    static QByteArray ReadFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir home{QDir::tempPath() + "/dc_home_XXXXXX"};
};
