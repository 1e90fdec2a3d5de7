// windowHooks: what the capture engine asks of the main window: the start-up splash and the
// sound cues. The splash runs on the GUI thread during hOpenNI's construction; PlayCue comes
// from the capture thread and is handed to the GUI thread queued, never waiting. Every cue,
// the window's own included, plays on the GUI thread while the "Sounds" action is checked.
#pragma once

#include <memory>

#include <QString>

#include "capture/capturehooks.h"

class QAction;
class QWidget;
class cueRelay;
class splashDialog;

// Where a cue goes to be heard: QSound by default (silent without an audio device); tests put
// a recorder here. GUI thread.
using cuePlayer = void (*)(const QString& file);
cuePlayer& CuePlayer();
// The default player.
void PlayCueWithQSound(const QString& file);

class windowHooks : public captureHooks
{
  public:
    explicit windowHooks(QWidget* window);
    ~windowHooks() override;

    void ShowSplash() override;
    void CloseSplash() override;
    void PlayCue(const QString& file) override;

    // GUI thread: plays the cue once, if the window's "Sounds" action is checked. The file, named
    // relative to the working directory, is looked for there and then beside the program.
    void PlayOnGuiThread(const QString& file);

  private:
    QWidget* window;
    QAction* sounds = nullptr; // found on the first cue, once the form exists
    std::unique_ptr<splashDialog> splash;
    std::unique_ptr<cueRelay> relay; // lives on the GUI thread; receives the engine's cues
};
