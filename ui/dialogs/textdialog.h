// textDialog: a resizable reader for the release log and the help pages, with a text-size
// slider. Paths are relative: to the working directory, or else to the program's folder (see
// ShippedFile). GUI thread only.
#pragma once

#include <QDialog>
#include <QString>

#include "ui_textdialog.h"

class textDialog : public QDialog
{
    Q_OBJECT
  public:
    explicit textDialog(QWidget* parent);
    ~textDialog() override;

    // A file found in neither folder, or unreadable, prints its path and leaves the browser empty.
    void LoadReleaseLog();
    void LoadDocument(const QString& path);
    void LoadTutorial_Motor();
    void LoadTutorial_Install();
    void LoadTutorial_Scan();
    void LoadTutorial_ScanDynamic();
    void LoadTutorial_BVH();
    void LoadTutorial_Skeleton();
    void LoadTutorial_Nuke();

    Ui_DialogText ui;

  private slots:
    void OnChangeTextSize();
};
