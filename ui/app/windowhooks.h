// windowHooks: what the capture engine asks of the main window: the start-up splash and the
// sound cues. The splash runs on the GUI thread during hOpenNI's construction; PlayCue comes
// from the capture thread.
#pragma once

#include "capture/capturehooks.h"

class QWidget;

class windowHooks : public captureHooks
{
  public:
    explicit windowHooks(QWidget* window);

    void ShowSplash() override;
    void CloseSplash() override;
    void PlayCue(const QString& file) override;

  private:
    QWidget* window;
};
