// aboutDialog: the about box of the File menu, modeless, one new instance per use.
// GUI thread only.
#pragma once

#include <QDialog>

#include "ui_aboutdialog.h"

class aboutDialog : public QDialog
{
    Q_OBJECT
  public:
    explicit aboutDialog(QWidget* parent);
    ~aboutDialog() override;

    Ui_DialogAbout ui;

  private slots:
    void Donate();
};
