#include "app/windowhooks.h"

windowHooks::windowHooks(QWidget* window) : window(window) {}

void windowHooks::ShowSplash() {}

void windowHooks::CloseSplash() {}

void windowHooks::PlayCue(const QString&) {}
