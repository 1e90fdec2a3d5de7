/*
 * Points both function objects at QFileDialog's static dialogs, which a test may later replace.
 */
#include "app/filedialogs.h"

#include <QFileDialog>

fileDialogs::fileDialogs()
{
    openFileNames = [](QWidget* parent, const QString& caption, const QString& folder, const QString& filter)
    { return QFileDialog::getOpenFileNames(parent, caption, folder, filter); };
    // ShowDirsOnly lists folders alone in the chooser.
    existingDirectory = [](QWidget* parent, const QString& caption, const QString& folder)
    { return QFileDialog::getExistingDirectory(parent, caption, folder, QFileDialog::ShowDirsOnly); };
}
