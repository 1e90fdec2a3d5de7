#include "app/windowhooks.h"

#include <QAction>
#include <QAudioDeviceInfo>
#include <QMetaObject>
#include <QSound>
#include <QWidget>

#include "dialogs/splashdialog.h"
#include "shipped/shippedfile.h"

namespace
{
// Without a sound server Qt's audio back end complains on the console at every cue: the probe's
// complaints are dropped, and with no output device no cue is tried.
bool AudioOutputAvailable()
{
    static const bool available = []
    {
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        const bool found = !QAudioDeviceInfo::defaultOutputDevice().isNull();
        qInstallMessageHandler(previous);
        return found;
    }();
    return available;
}

} // namespace

void PlayCueWithQSound(const QString& file)
{
    if (AudioOutputAvailable())
        QSound::play(file);
}

cuePlayer& CuePlayer()
{
    static cuePlayer player = PlayCueWithQSound;
    return player;
}

// Receives the engine's cues on the GUI thread. A cue is queued by the slot's name: Qt copies the
// file name into its own event, so nothing of this program is shared between the two threads.
class cueRelay : public QObject
{
    Q_OBJECT
  public:
    explicit cueRelay(windowHooks* hooks) : hooks(hooks) {}

  public slots:
    void Play(const QString& file) { hooks->PlayOnGuiThread(file); }

  private:
    windowHooks* hooks;
};

windowHooks::windowHooks(QWidget* window) : window(window), relay(new cueRelay(this)) {}

windowHooks::~windowHooks() = default;

// A local dialog without parent, drawn at once; the engine processes events between its steps,
// so the splash repaints and its button works.
void windowHooks::ShowSplash()
{
    splash.reset(new splashDialog(nullptr));
    splash->show();
    splash->repaint();
}

void windowHooks::CloseSplash()
{
    if (!splash)
        return;
    splash->close();
    splash.reset();
}

// Capture thread; never waits. A cue still queued when the hooks go is dropped with the relay.
void windowHooks::PlayCue(const QString& file)
{
    QMetaObject::invokeMethod(relay.get(), "Play", Qt::QueuedConnection, Q_ARG(QString, file));
}

void windowHooks::PlayOnGuiThread(const QString& file)
{
    if (!sounds)
        sounds = window->findChild<QAction*>("actionSounds");
    if (sounds && sounds->isChecked())
        CuePlayer()(ShippedFile(file));
}

#include "windowhooks.moc"
