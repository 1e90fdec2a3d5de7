// fileDialogs: the two Qt file dialogs the main window opens, behind function objects so that a
// test can answer them without a person. GUI thread only.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

struct fileDialogs
{
    // Answers of QFileDialog::getOpenFileNames (empty when cancelled).
    std::function<QStringList(QWidget* parent, const QString& caption, const QString& folder,
                              const QString& filter)>
        openFileNames;
    // Answers of QFileDialog::getExistingDirectory, directories only (empty when cancelled).
    std::function<QString(QWidget* parent, const QString& caption, const QString& folder)> existingDirectory;

    // Both set to the real dialogs.
    fileDialogs();
};
