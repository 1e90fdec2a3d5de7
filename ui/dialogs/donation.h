// The donation button of the about and splash dialogs: the page is the setting "donationUrl"
// (group "mainWindow" of the capture program's settings), empty unless the user sets one.
// GUI thread.
#pragma once

#include <QUrl>

QUrl DonationUrl();
// Opens the page with the desktop's default handler; with no address set, nothing opens.
void OpenDonationPage();
