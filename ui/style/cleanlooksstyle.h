// Cleanlooks comes as a style plug-in on Qt 5 (qt5-style-plugins); where the plug-in is missing
// the programs fall back to Fusion, saying so on the console once.
#pragma once

class QStyle;

// A new Cleanlooks style (or Fusion when the plug-in is missing), owned by the caller until it
// is handed to QApplication::setStyle.
QStyle* CreateCleanlooksStyle();
