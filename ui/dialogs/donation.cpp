/*
 * Reads the donation address from the stored settings in strict mode, and opens it only when it is
 * valid and not empty.
 */
#include "dialogs/donation.h"

#include <QDesktopServices>
#include <QSettings>

QUrl DonationUrl()
{
    QSettings settings("Halvid", "Kinect");
    settings.beginGroup("mainWindow");
    return QUrl(settings.value("donationUrl").toString(), QUrl::StrictMode);
}

void OpenDonationPage()
{
    const QUrl url = DonationUrl();
    if (url.isValid() && !url.isEmpty())
        QDesktopServices::openUrl(url);
}
