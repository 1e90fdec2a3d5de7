#include "dialogs/splashdialog.h"

#include "dialogs/donation.h"
#include "dialogs/programversion.h"

// The resource lives in a static library: its registration must be pulled in by name.
static void InitScannerResources()
{
    Q_INIT_RESOURCE(scanner);
}

splashDialog::splashDialog(QWidget* parent) : QDialog(parent)
{
    InitScannerResources();
    ui.setupUi(this);
    ui.label_version->setText(VersionText());
    connect(ui.pushButton_donate, &QPushButton::released, this, &splashDialog::Donate);
}

splashDialog::~splashDialog() = default;

void splashDialog::Donate()
{
    OpenDonationPage();
}
