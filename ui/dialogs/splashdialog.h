// splashDialog: shown while the capture engine starts OpenNI; never modal, so its donation button
// works while start-up processes events. GUI thread only.
#pragma once

#include <QDialog>

#include "ui_splashdialog.h"

class splashDialog : public QDialog
{
    Q_OBJECT
  public:
    explicit splashDialog(QWidget* parent);
    ~splashDialog() override;

    Ui_DialogSplash ui;

  private slots:
    void Donate();
};
