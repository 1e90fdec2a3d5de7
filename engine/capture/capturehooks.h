// captureHooks: what the capture engine asks of the window it runs in: the start-up splash and
// the sound cues. The engine has no widgets; the window implements this (tests may pass none).
#pragma once

#include <QString>

class captureHooks
{
  public:
    virtual ~captureHooks() = default;

    // GUI thread, during hOpenNI's construction: shown while OpenNI starts, then closed.
    virtual void ShowSplash() = 0;
    virtual void CloseSplash() = 0;
    // Capture thread (user events): plays a wav cue once, without waiting for it. The file is
    // named as the engine knows it, relative ("sound/..."); the window finds where it lies.
    virtual void PlayCue(const QString& file) = 0;
};
