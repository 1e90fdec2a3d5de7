#include "dialogs/aboutdialog.h"

#include <QIcon>

#include "dialogs/donation.h"
#include "dialogs/programversion.h"
#include "shipped/shippedfile.h"

aboutDialog::aboutDialog(QWidget* parent) : QDialog(parent)
{
    ui.setupUi(this);
    // The form names the icon relative to the working directory; it may sit beside the program.
    ui.pushButton_donate->setIcon(QIcon(ShippedFile("docs/donate.gif")));
    ui.label_version->setText(VersionText());
    connect(ui.pushButton_donate, &QPushButton::released, this, &aboutDialog::Donate);
}

aboutDialog::~aboutDialog() = default;

void aboutDialog::Donate()
{
    OpenDonationPage();
}
