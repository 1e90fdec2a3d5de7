#include "dialogs/aboutdialog.h"

#include "dialogs/donation.h"
#include "dialogs/programversion.h"

aboutDialog::aboutDialog(QWidget* parent) : QDialog(parent)
{
    ui.setupUi(this);
    ui.label_version->setText(VersionText());
    connect(ui.pushButton_donate, &QPushButton::released, this, &aboutDialog::Donate);
}

aboutDialog::~aboutDialog() = default;

void aboutDialog::Donate()
{
    OpenDonationPage();
}
