// batch_cloudMerger: the cloud merge program's main window. It lists the BIN files, pushes every
// parameter into the worker as a control changes, runs and stops batches, shows the worker's
// progress, highlights and status, and previews files in widget_pointCloud. Every slot runs on the
// GUI thread; the worker's signals arrive queued (DoneProcessing of a stop directly). A stop is
// said in the status bar at once and stays there while the stopped batch finishes its file; the
// batch's own last word (how many of its files were done) follows once its thread has ended. A
// new batch is handed to the worker only once its thread has ended: a Start pressed while a
// stopped batch still finishes its file waits for that thread and then begins with the rows
// checked then. A close during a batch stops it the same way and keeps the window up, its
// controls off, until the file in hand and its export are done.
#pragma once

#include "app/filedialogs.h"
#include "ui_batch_cloudmerger.h"

#include <QMainWindow>
#include <QHash>
#include <QString>
#include <QVector>

class DarkHalvidStyle;
class processor;
class QCloseEvent;
class QTimer;

class batch_cloudMerger : public QMainWindow
{
    Q_OBJECT

  public:
    explicit batch_cloudMerger(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~batch_cloudMerger() override;

    Ui::batch_cloudMergerClass ui;
    DarkHalvidStyle* darkStyle;
    processor* worker;
    QString defaultFolder;
    QTimer* glUpdateTimer;
    fileDialogs dialogs;

    // As the close button, SIGTERM and SIGINT close the window; the batch stops the moment the
    // signal comes, however busy the GUI thread is, so the file in hand is the last one.
    void CloseOnQuitSignals();

    // True while a Start waits for the stopped batch's thread to end.
    bool StartPending() const { return startPending; }
    // True while some file of a batch waits for its export's outcome before its row shows it.
    bool ResultsPending() const;

  public slots:
    void AddFiles();
    void AddFolder();
    void ToggleList();
    void CheckAll();
    void UncheckAll();
    void ClearList();
    void StartStop();
    void UpdateGLwidget();
    void Preset_ICP_Quick();
    void Preset_ICP();
    void Preset_ICP_Accurate();
    void Preset_SACIA_Quick();
    void Preset_SACIA();
    void Preset_SACIA_Accurate();
    void ToggleDockPreview();
    void OnChangeFillInvalids(int state);
    void OnChangeStretchFilter();
    void OnChangeExportFormat();
    void OnChangeExportType();
    void OnChangeAlignTo();
    void OnChangeMaster();
    void OnChangeDoDownsample();
    void OnChangeLeafSize();
    void OnChangeIterations();
    void OnChangeEpsilon();
    void OnChangeDistanceThreshold();
    void OnChangeSearchRadius();
    void OnChangeMinSampleDistance();
    void OnChangeRegistrationType();
    void OnCellClicked(int row, int column);
    void HighlightFile(QString filePath);
    void UnHighlightFiles();
    // The worker's status; while a stopped batch finishes its file, held back behind the stop's
    // notice (or the waiting Start's) until the thread has ended.
    void SetStatusMessage(QString message);
    void PreviewAll();
    void AdvanceProgress(QString filePath);
    void ResetProgressBar();
    QString GetCurrentFolder();

  private slots:
    void SaveState();
    void LoadState();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void ConnectControls();
    // First start (no stored geometry): at least the size the form's layout asks for.
    void OpenAtTheFormsSize();
    void PushParameters();
    // Window > PointCloud Preview checked exactly while the preview dock is open.
    void SyncPreviewAction();
    // The panels take the room they ask for and the preview docked beside them the rest; with the
    // preview floating or closed the panels take the whole window.
    void LetThePreviewTakeTheRoom();
    // The path column spans the list, each path shown with its whole file name (its folder
    // elided in the middle where the list is narrow) and the whole path as its tool tip.
    void SetUpFileList();
    void FillList(QStringList paths);
    QVector<QString> CheckedPaths() const;
    void SetAllChecked(bool checked);
    void SetRowColours(int highlightedRow);
    void ApplyPreset(int registration, double leaf, int iterations, double epsilon, double distance);
    void ApplySACIAPreset(double leaf, int iterations);
    bool WorkerIdle() const;
    // The worker thread has ended and the last export it handed over is written.
    bool BatchFinished() const;
    void BeginClosing();
    void FinishClosing();
    void BeginBatch(const QVector<QString>& paths);
    // The button reads Start and the progress bar is idle: empty, its maximum the form's.
    void ShowNoBatch();
    void OnWorkerFinished();
    // The waiting Start, once the stopped batch's thread has ended and its file shows its outcome.
    void StartPendingBatch();
    // The stopped batch's last status, held back while it finished its file.
    void ShowHeldStatus();
    // Unchecks the file's row once it is done: processed, and its export (if any) whole.
    void ShowOutcome(const QString& filePath);

    bool startPending = false;
    // From a stop, or a Start that waits, until the finishing batch's thread has ended; the
    // worker's last status meanwhile.
    bool statusHeld = false;
    QString heldStatus;
    // The form's, which a batch replaces with its number of files less one.
    int idleProgressMaximum = 100;
    // A close waits for the file in hand: controls off, a notice in the status bar.
    bool closing = false;
    // The finished batch's aligner target is emptied once the worker thread has ended.
    bool clearTargetPending = false;
    // What is known of a file of a batch until its row can show the outcome: a file not read,
    // or whose export failed, is not done and its row stays checked for another batch.
    struct fileOutcome
    {
        bool advanced = false;
        bool unread = false;
        bool exportPending = false;
        bool exportFailed = false;
    };
    QHash<QString, fileOutcome> outcomes;
};
