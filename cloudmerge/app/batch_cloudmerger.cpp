#include "app/batch_cloudmerger.h"

#include "app/pathdelegate.h"
#include "merge/pointcloudexporter.h"
#include "merge/processor.h"
#include "placement/windowplacement.h"
#include "quit/quitsignals.h"
#include "settings/settingsfailure.h"
#include "style/darkhalvidstyle.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>

namespace
{
const float kVersion = 0.22f;
const char* const kStart = "Start Processing";
const char* const kStop = "Stop Processing";
const char* const kStopping = "Stopping after the file in hand";
const QColor kRowColour(30, 30, 30);
const QColor kHighlightColour(30, 40, 90);

// Deepest first: a layout's sizes come from those of the widgets it holds.
void SettleLayouts(QWidget* widget)
{
    for (QObject* child : widget->children())
        if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow())
            SettleLayouts(w);
    if (widget->layout())
        widget->layout()->activate();
}

void SetEnabled(std::initializer_list<QWidget*> widgets, bool enabled)
{
    for (QWidget* w : widgets)
        w->setEnabled(enabled);
}
} // namespace

batch_cloudMerger::batch_cloudMerger(QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags)
{
    ui.setupUi(this);

    darkStyle = new DarkHalvidStyle;
    QApplication::setStyle(darkStyle);

    const QString title = QString::asprintf("Halvid Kinect Batch Cloud Merger v%.2f", double(kVersion));
    setWindowTitle(QCoreApplication::translate("Dialog", title.toUtf8().constData()));

    idleProgressMaximum = ui.progressBar->maximum();
    ui.progressBar->reset();
    SetUpFileList();
    worker = new processor(ui.widget_pointCloud);
    ConnectControls();
    LoadState();
    KeepFrameOnScreen(this);
    SyncPreviewAction();
    LetThePreviewTakeTheRoom();
    PushParameters();

    glUpdateTimer = new QTimer(this);
    connect(glUpdateTimer, &QTimer::timeout, this, &batch_cloudMerger::UpdateGLwidget);
    glUpdateTimer->start(100);

    // The capture program's default capture folder.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    defaultFolder = documents + "/Halvid_Kinect_Captures";
}

batch_cloudMerger::~batch_cloudMerger()
{
    // The worker shows its clouds in a widget of this window: it goes first, after its last file
    // and the last export it handed over.
    disconnect(worker, nullptr, this, nullptr);
    disconnect(worker->exporter, nullptr, this, nullptr);
    // The base's destructor hides the dock, which must not reach this half-destroyed window.
    disconnect(ui.dockWidget_Preview, nullptr, this, nullptr);
    worker->stop = true;
    worker->wait();
    (void)worker->RunEnded();
    while (worker->exporter->request.load())
        QThread::msleep(5);
    delete worker;
}

void batch_cloudMerger::ConnectControls()
{
    const auto comboIndex = QOverload<int>::of(&QComboBox::currentIndexChanged);
    const auto doubleValue = QOverload<double>::of(&QDoubleSpinBox::valueChanged);
    const auto button = &QPushButton::released;
    connect(ui.actionPreview, &QAction::triggered, this, &batch_cloudMerger::ToggleDockPreview);
    // The dock's own close button (and a floating dock's window) hide it without the action.
    connect(ui.dockWidget_Preview, &QDockWidget::visibilityChanged, this,
            [this]()
            {
                SyncPreviewAction();
                LetThePreviewTakeTheRoom();
            });
    connect(ui.dockWidget_Preview, &QDockWidget::topLevelChanged, this,
            [this]() { LetThePreviewTakeTheRoom(); });
    connect(ui.dockWidget_Preview, &QDockWidget::dockLocationChanged, this,
            [this]() { LetThePreviewTakeTheRoom(); });
    connect(ui.pushButton_addFiles, button, this, &batch_cloudMerger::AddFiles);
    connect(ui.pushButton_addFolder, button, this, &batch_cloudMerger::AddFolder);
    connect(ui.pushButton_toggleList, button, this, &batch_cloudMerger::ToggleList);
    connect(ui.pushButton_CheckAll, button, this, &batch_cloudMerger::CheckAll);
    connect(ui.pushButton_UncheckAll, button, this, &batch_cloudMerger::UncheckAll);
    connect(ui.pushButton_clearList, button, this, &batch_cloudMerger::ClearList);
    connect(ui.pushButton_StartStop, button, this, &batch_cloudMerger::StartStop);
    connect(ui.pushButton_previewAll, button, this, &batch_cloudMerger::PreviewAll);
    connect(ui.checkBox_fillInvalids, &QCheckBox::stateChanged, this,
            &batch_cloudMerger::OnChangeFillInvalids);
    connect(ui.comboBox_outputFormat, comboIndex, this, &batch_cloudMerger::OnChangeExportFormat);
    connect(ui.comboBox_exportType, comboIndex, this, &batch_cloudMerger::OnChangeExportType);
    connect(ui.doubleSpinBox_stretchFilter, doubleValue, this, &batch_cloudMerger::OnChangeStretchFilter);
    connect(ui.comboBox_AlignTo, comboIndex, this, &batch_cloudMerger::OnChangeAlignTo);
    connect(ui.comboBox_Master, comboIndex, this, &batch_cloudMerger::OnChangeMaster);
    connect(ui.checkBox_downsample, &QCheckBox::stateChanged, this, &batch_cloudMerger::OnChangeDoDownsample);
    connect(ui.doubleSpinBox_leafsize, doubleValue, this, &batch_cloudMerger::OnChangeLeafSize);
    connect(ui.spinBox_iterations, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &batch_cloudMerger::OnChangeIterations);
    connect(ui.doubleSpinBox_epsilon, doubleValue, this, &batch_cloudMerger::OnChangeEpsilon);
    connect(ui.doubleSpinBox_distanceThreshold, doubleValue, this,
            &batch_cloudMerger::OnChangeDistanceThreshold);
    connect(ui.doubleSpinBox_SearchRadius, doubleValue, this, &batch_cloudMerger::OnChangeSearchRadius);
    connect(ui.doubleSpinBox_minSampleDistance, doubleValue, this,
            &batch_cloudMerger::OnChangeMinSampleDistance);
    connect(ui.tableWidget_fileList, &QTableWidget::cellClicked, this, &batch_cloudMerger::OnCellClicked);
    connect(ui.tableWidget_fileList, &QTableWidget::cellEntered, this, &batch_cloudMerger::OnCellClicked);
    connect(worker, &processor::AdvanceProgress, this, &batch_cloudMerger::AdvanceProgress);
    connect(worker, &processor::DoneProcessing, this, &batch_cloudMerger::ResetProgressBar);
    connect(worker, &processor::DoneProcessing, this, &batch_cloudMerger::UnHighlightFiles);
    connect(worker, &processor::HighlightFile, this, &batch_cloudMerger::HighlightFile);
    connect(worker, &processor::SetStatusMessage, this, &batch_cloudMerger::SetStatusMessage);
    connect(worker, &processor::FileNotRead, this,
            [this](QString filePath) { outcomes[filePath].unread = true; });
    connect(worker, &processor::ExportHandedOver, this,
            [this](QString filePath) { outcomes[filePath].exportPending = true; });
    connect(worker, &processor::ExportFinished, this,
            [this](QString filePath, bool whole)
            {
                fileOutcome& outcome = outcomes[filePath];
                outcome.exportPending = false;
                outcome.exportFailed = !whole;
                ShowOutcome(filePath);
            });
    connect(ui.comboBox_RegistrationType, comboIndex, this, &batch_cloudMerger::OnChangeRegistrationType);
    connect(ui.pushButton_Preset_ICP_Quick, button, this, &batch_cloudMerger::Preset_ICP_Quick);
    connect(ui.pushButton_Preset_ICP, button, this, &batch_cloudMerger::Preset_ICP);
    connect(ui.pushButton_Preset_ICP_Accurate, button, this, &batch_cloudMerger::Preset_ICP_Accurate);
    connect(ui.pushButton_Preset_SACIA_Quick, button, this, &batch_cloudMerger::Preset_SACIA_Quick);
    connect(ui.pushButton_Preset_SACIA, button, this, &batch_cloudMerger::Preset_SACIA);
    connect(ui.pushButton_Preset_SACIA_Accurate, button, this, &batch_cloudMerger::Preset_SACIA_Accurate);
    // Arrives after the worker's last signal of a batch: its thread has ended.
    connect(worker, &QThread::finished, this, &batch_cloudMerger::OnWorkerFinished);
    // A close waiting for the batch's last export (made here, so none can pass unseen).
    connect(worker->exporter, &pointcloudExporter::ExportDone, this, &batch_cloudMerger::FinishClosing);
}

void batch_cloudMerger::PushParameters()
{
    OnChangeFillInvalids(ui.checkBox_fillInvalids->checkState());
    OnChangeStretchFilter();
    OnChangeAlignTo();
    OnChangeExportFormat();
    OnChangeExportType();
    OnChangeDoDownsample();
    OnChangeLeafSize();
    OnChangeIterations();
    OnChangeEpsilon();
    OnChangeDistanceThreshold();
    OnChangeMinSampleDistance();
    OnChangeSearchRadius();
    OnChangeRegistrationType();
}

// Parameters: each control's value in its own unit; the worker converts for its aligner.

void batch_cloudMerger::OnChangeFillInvalids(int state)
{
    if (worker)
        worker->fillInvalids = state != 0;
}

void batch_cloudMerger::OnChangeStretchFilter()
{
    worker->exporter->stretch = ui.doubleSpinBox_stretchFilter->value();
}

void batch_cloudMerger::OnChangeDoDownsample()
{
    worker->doDownsample = ui.checkBox_downsample->isChecked();
}

void batch_cloudMerger::OnChangeLeafSize()
{
    worker->leafSize = float(ui.doubleSpinBox_leafsize->value());
}

void batch_cloudMerger::OnChangeIterations()
{
    worker->maxIterations = ui.spinBox_iterations->value();
}

void batch_cloudMerger::OnChangeEpsilon()
{
    worker->epsilon = ui.doubleSpinBox_epsilon->value();
}

void batch_cloudMerger::OnChangeDistanceThreshold()
{
    worker->distanceThreshold = ui.doubleSpinBox_distanceThreshold->value();
}

void batch_cloudMerger::OnChangeSearchRadius()
{
    worker->searchRadius = ui.doubleSpinBox_SearchRadius->value();
}

void batch_cloudMerger::OnChangeMinSampleDistance()
{
    worker->minSampleDistance = ui.doubleSpinBox_minSampleDistance->value();
}

void batch_cloudMerger::OnChangeExportFormat()
{
    const int index = ui.comboBox_outputFormat->currentIndex();
    worker->exportFormat = index;
    const bool obj = index == 1;
    SetEnabled(
        {ui.label_outputType, ui.comboBox_exportType, ui.label_invalidPoints, ui.checkBox_fillInvalids}, obj);
    if (obj)
        OnChangeExportType();
    else
        SetEnabled({ui.label_stretchFilter, ui.doubleSpinBox_stretchFilter}, false);
}

void batch_cloudMerger::OnChangeExportType()
{
    const int index = ui.comboBox_exportType->currentIndex();
    worker->exportType = index;
    SetEnabled({ui.label_stretchFilter, ui.doubleSpinBox_stretchFilter}, index == 1);
}

void batch_cloudMerger::OnChangeAlignTo()
{
    const int index = ui.comboBox_AlignTo->currentIndex();
    worker->alignTo = index;
    SetEnabled({ui.label_Master, ui.comboBox_Master}, index == 0);
}

void batch_cloudMerger::OnChangeMaster()
{
    const int index = ui.comboBox_Master->currentIndex();
    if (index < 0)
        return;
    if (QTableWidgetItem* item = ui.tableWidget_fileList->item(index, 0))
        worker->SetMasterFile(item->text());
}

void batch_cloudMerger::OnChangeRegistrationType()
{
    const int index = ui.comboBox_RegistrationType->currentIndex();
    worker->registrationType = index;
    const bool icp = index == 1 || index == 2;
    const bool sacia = index == 3;
    SetEnabled({ui.label_PCL, ui.label_epsilon, ui.doubleSpinBox_epsilon, ui.pushButton_Preset_ICP_Quick,
                ui.pushButton_Preset_ICP, ui.pushButton_Preset_ICP_Accurate},
               icp);
    SetEnabled({ui.label_SACIA1, ui.label_SACIA2, ui.label_SearchRadius, ui.label,
                ui.doubleSpinBox_SearchRadius, ui.doubleSpinBox_minSampleDistance,
                ui.pushButton_Preset_SACIA_Quick, ui.pushButton_Preset_SACIA,
                ui.pushButton_Preset_SACIA_Accurate},
               sacia);
    SetEnabled({ui.label_AlignTo, ui.comboBox_AlignTo, ui.label_Master, ui.comboBox_Master,
                ui.checkBox_downsample, ui.label_leafsize, ui.doubleSpinBox_leafsize, ui.label_iterations,
                ui.spinBox_iterations, ui.label_distanceThreshold, ui.doubleSpinBox_distanceThreshold},
               index != 0);
    const int alignTo = ui.comboBox_AlignTo->currentIndex();
    worker->alignTo = alignTo;
    SetEnabled({ui.label_Master, ui.comboBox_Master}, alignTo == 0);
}

void batch_cloudMerger::ToggleDockPreview()
{
    ui.dockWidget_Preview->setVisible(ui.actionPreview->isChecked());
}

void batch_cloudMerger::SyncPreviewAction()
{
    // Open means shown with the window: not hidden by its close button or a restored state.
    ui.actionPreview->setChecked(ui.dockWidget_Preview->isVisibleTo(this));
}

void batch_cloudMerger::LetThePreviewTakeTheRoom()
{
    // A main window gives room it gains to its central widget first; one that cannot grow beyond
    // what it asks for leaves it to the docks.
    const QDockWidget* dock = ui.dockWidget_Preview;
    const bool beside = dock->isVisibleTo(this) && !dock->isFloating();
    const Qt::DockWidgetArea area = dockWidgetArea(ui.dockWidget_Preview);
    const bool below = beside && (area == Qt::TopDockWidgetArea || area == Qt::BottomDockWidgetArea);
    const bool aside = beside && (area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea);
    QSizePolicy policy = ui.centralWidget->sizePolicy();
    policy.setVerticalPolicy(below ? QSizePolicy::Maximum : QSizePolicy::Preferred);
    policy.setHorizontalPolicy(aside ? QSizePolicy::Maximum : QSizePolicy::Preferred);
    ui.centralWidget->setSizePolicy(policy);
}

// Presets set the controls; their change signals update the worker and the enabled states.

void batch_cloudMerger::ApplyPreset(int registration, double leaf, int iterations, double epsilon,
                                    double distance)
{
    ui.comboBox_RegistrationType->setCurrentIndex(registration);
    ui.doubleSpinBox_leafsize->setValue(leaf);
    ui.spinBox_iterations->setValue(iterations);
    ui.doubleSpinBox_epsilon->setValue(epsilon);
    ui.doubleSpinBox_distanceThreshold->setValue(distance);
}

void batch_cloudMerger::ApplySACIAPreset(double leaf, int iterations)
{
    ui.comboBox_RegistrationType->setCurrentIndex(3);
    ui.doubleSpinBox_leafsize->setValue(leaf);
    ui.spinBox_iterations->setValue(iterations);
    ui.doubleSpinBox_distanceThreshold->setValue(5.0);
    ui.doubleSpinBox_SearchRadius->setValue(0.4);
    ui.doubleSpinBox_minSampleDistance->setValue(0.01);
}

void batch_cloudMerger::Preset_ICP_Quick()
{
    ApplyPreset(1, 5.0, 256, 0.1, 5.0);
}

void batch_cloudMerger::Preset_ICP()
{
    ApplyPreset(1, 2.0, 512, 0.01, 5.0);
}

void batch_cloudMerger::Preset_ICP_Accurate()
{
    ApplyPreset(1, 0.1, 1024, 0.001, 5.0);
}

void batch_cloudMerger::Preset_SACIA_Quick()
{
    ApplySACIAPreset(4.0, 64);
}

void batch_cloudMerger::Preset_SACIA()
{
    ApplySACIAPreset(3.0, 256);
}

void batch_cloudMerger::Preset_SACIA_Accurate()
{
    ApplySACIAPreset(2.0, 512);
}

// File list: one checkable item per row holding the full path; combo index i names row i.

QString batch_cloudMerger::GetCurrentFolder()
{
    QTableWidgetItem* item = ui.tableWidget_fileList->currentItem();
    if (!item)
        item = ui.tableWidget_fileList->item(0, 0);
    if (!item)
        return QString();
    const QString folder = QFileInfo(item->text()).absolutePath();
    printf("%s\n", qPrintable(folder));
    return folder;
}

void batch_cloudMerger::SetUpFileList()
{
    QTableWidget* table = ui.tableWidget_fileList;
    table->setItemDelegateForColumn(0, new pathDelegate(table));
    table->setTextElideMode(Qt::ElideMiddle);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void batch_cloudMerger::FillList(QStringList paths)
{
    paths.sort();
    QTableWidget* table = ui.tableWidget_fileList;
    table->clearContents();
    table->setRowCount(paths.size());
    ui.comboBox_Master->clear();
    for (int i = 0; i < paths.size(); ++i)
    {
        auto* item = new QTableWidgetItem(paths[i]);
        item->setToolTip(paths[i]);
        // The row is the path the batch reads: checkable, never edited in place.
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        item->setCheckState(Qt::Checked);
        table->setItem(i, 0, item);
        ui.comboBox_Master->addItem(QFileInfo(paths[i]).baseName());
    }
}

void batch_cloudMerger::AddFiles()
{
    const QString current = GetCurrentFolder();
    if (!current.isEmpty())
        defaultFolder = current;
    const QStringList paths = dialogs.openFileNames(this, "Select one or more files to open", defaultFolder,
                                                    "Halvid Kinect BIN files (*.bin)");
    if (!paths.isEmpty())
        FillList(paths);
}

void batch_cloudMerger::AddFolder()
{
    const QString current = GetCurrentFolder();
    if (!current.isEmpty())
        defaultFolder = current;
    const QString folder = dialogs.existingDirectory(this, tr("Open Directory"), defaultFolder);
    if (folder.isEmpty())
        return;
    const QDir dir(folder);
    QStringList paths;
    int results = 0;
    for (const QString& name : dir.entryList({"*.bin"}, QDir::Files, QDir::NoSort))
    {
        // The compressed BIN exports are this program's results, not captures to process again
        // (Add File(s) lists them when chosen).
        if (formats::NumberIn(QFile::encodeName(name).toStdString(), pointcloudExporter::kBINResultName) >= 0)
            ++results;
        else
            paths << dir.filePath(name);
    }
    if (results > 0)
        printf("Add Folder left out %d files this program exported (processed_pointCloud_N.bin); Add File(s) "
               "lists them when chosen\n",
               results);
    if (!paths.isEmpty())
        FillList(paths);
}

void batch_cloudMerger::SetAllChecked(bool checked)
{
    for (int row = 0; row < ui.tableWidget_fileList->rowCount(); ++row)
        if (QTableWidgetItem* item = ui.tableWidget_fileList->item(row, 0))
            item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void batch_cloudMerger::ToggleList()
{
    for (int row = 0; row < ui.tableWidget_fileList->rowCount(); ++row)
        if (QTableWidgetItem* item = ui.tableWidget_fileList->item(row, 0))
            item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void batch_cloudMerger::CheckAll()
{
    SetAllChecked(true);
}

void batch_cloudMerger::UncheckAll()
{
    SetAllChecked(false);
}

void batch_cloudMerger::ClearList()
{
    ui.tableWidget_fileList->clearContents();
    ui.tableWidget_fileList->setRowCount(0);
    ui.comboBox_Master->clear();
}

QVector<QString> batch_cloudMerger::CheckedPaths() const
{
    QVector<QString> paths;
    for (int row = 0; row < ui.tableWidget_fileList->rowCount(); ++row)
    {
        const QTableWidgetItem* item = ui.tableWidget_fileList->item(row, 0);
        if (item && item->checkState() == Qt::Checked)
            paths << item->text();
    }
    return paths;
}

// Batches

bool batch_cloudMerger::WorkerIdle() const
{
    // RunEnded also orders everything the last batch did before what the GUI thread does next.
    return worker->RunEnded() && !worker->isRunning();
}

void batch_cloudMerger::StartStop()
{
    if (ui.pushButton_StartStop->text() == kStart)
    {
        const QVector<QString> paths = CheckedPaths();
        if (paths.isEmpty())
            return;
        ui.pushButton_StartStop->setText(kStop);
        if (!WorkerIdle())
        {
            // The worker's list is its own until its thread ends; the batch begins then, with
            // the rows checked at that time (the file in hand is unchecked by then).
            startPending = true;
            statusHeld = true;
            ui.statusBar->showMessage("Waiting for the stopped batch to finish its file");
            return;
        }
        BeginBatch(paths);
    }
    else
    {
        startPending = false;
        worker->StopProcessing();
        ShowNoBatch();
        if (!WorkerIdle())
        {
            statusHeld = true;
            ui.statusBar->showMessage(kStopping);
        }
        else
        {
            // A waiting Start called off once the stopped batch had ended.
            ShowHeldStatus();
        }
    }
}

void batch_cloudMerger::BeginBatch(const QVector<QString>& paths)
{
    if (clearTargetPending)
    {
        worker->aligner.targetName.clear();
        clearTargetPending = false;
    }
    // From here on the worker's messages are the new batch's.
    statusHeld = false;
    heldStatus.clear();
    ui.progressBar->reset();
    ui.progressBar->setMaximum(paths.size() - 1);
    worker->StartProcessing(paths);
}

void batch_cloudMerger::CloseOnQuitSignals()
{
    worker->stopAtOnce = &QuitSignalHeard();
    CloseWindowOnQuitSignals(this);
}

bool batch_cloudMerger::BatchFinished() const
{
    return WorkerIdle() && !worker->exporting;
}

void batch_cloudMerger::BeginClosing()
{
    if (closing)
        return;
    closing = true;
    // Stops the batch (or the Start waiting for it) as the button does; the file in hand is
    // finished, since a file cut off mid-way could leave a half-written export.
    if (ui.pushButton_StartStop->text() == kStop)
        StartStop();
    ui.centralWidget->setEnabled(false);
    // A permanent widget: neither the worker's messages nor the status tips cover it.
    ui.statusBar->addPermanentWidget(new QLabel("Finishing the current file before closing", ui.statusBar));
    // One text at a time: a passing message (the worker's next step, a status tip) would show cut
    // off beside the notice, so none stays.
    ui.statusBar->clearMessage();
    connect(ui.statusBar, &QStatusBar::messageChanged, this,
            [this](const QString& message)
            {
                if (!message.isEmpty())
                    ui.statusBar->clearMessage();
            });
}

void batch_cloudMerger::FinishClosing()
{
    if (closing && BatchFinished())
        close();
}

void batch_cloudMerger::OnWorkerFinished()
{
    if (!WorkerIdle())
    {
        // Qt may still be finishing the thread: look again shortly.
        QTimer::singleShot(5, this, &batch_cloudMerger::OnWorkerFinished);
        return;
    }
    if (clearTargetPending)
    {
        worker->aligner.targetName.clear();
        clearTargetPending = false;
    }
    if (statusHeld)
    {
        statusHeld = false;
        // A waiting Start keeps its notice until its batch begins.
        if (!startPending)
            ShowHeldStatus();
    }
    StartPendingBatch();
    FinishClosing();
}

void batch_cloudMerger::ShowHeldStatus()
{
    // A closing window shows its notice alone.
    if (!closing && !heldStatus.isEmpty())
        ui.statusBar->showMessage(heldStatus);
    heldStatus.clear();
}

void batch_cloudMerger::StartPendingBatch()
{
    // A file finished by the stopped batch is not taken again, one whose export failed is.
    if (!startPending || !WorkerIdle() || ResultsPending())
        return;
    startPending = false;
    const QVector<QString> paths = CheckedPaths();
    if (paths.isEmpty())
    {
        ShowNoBatch();
        ShowHeldStatus();
    }
    else
        BeginBatch(paths);
}

bool batch_cloudMerger::ResultsPending() const
{
    for (const fileOutcome& outcome : outcomes)
        if (outcome.exportPending)
            return true;
    return false;
}

void batch_cloudMerger::ShowOutcome(const QString& filePath)
{
    const auto found = outcomes.constFind(filePath);
    if (found == outcomes.constEnd() || !found->advanced || found->exportPending)
        return;
    const bool done = !found->unread && !found->exportFailed;
    outcomes.erase(found);
    QTableWidget* table = ui.tableWidget_fileList;
    for (int row = 0; done && row < table->rowCount(); ++row)
    {
        QTableWidgetItem* item = table->item(row, 0);
        if (item && item->text() == filePath)
        {
            item->setCheckState(Qt::Unchecked);
            break;
        }
    }
    StartPendingBatch();
}

void batch_cloudMerger::AdvanceProgress(QString filePath)
{
    ui.widget_pointCloud->update();
    // Only a running batch counts: the file in hand of a stopped one leaves the bar idle, or to
    // the waiting batch.
    if (!startPending && ui.pushButton_StartStop->text() == kStop)
    {
        ui.progressBar->setValue(ui.progressBar->value() + 1);
        if (ui.progressBar->value() >= ui.progressBar->maximum())
        {
            ShowNoBatch();
            // The worker may still be on its way out of run(): the target goes once it has ended.
            clearTargetPending = true;
        }
    }
    // Last: it may begin the waiting batch.
    outcomes[filePath].advanced = true;
    ShowOutcome(filePath);
}

void batch_cloudMerger::ResetProgressBar()
{
    ui.progressBar->reset();
}

void batch_cloudMerger::ShowNoBatch()
{
    ui.pushButton_StartStop->setText(kStart);
    // A batch of one file leaves a 0-to-0 range, which the bar draws as busy even when reset.
    ui.progressBar->setMaximum(idleProgressMaximum);
    ui.progressBar->reset();
}

void batch_cloudMerger::SetRowColours(int highlightedRow)
{
    QTableWidget* table = ui.tableWidget_fileList;
    for (int row = 0; row < table->rowCount(); ++row)
        if (QTableWidgetItem* item = table->item(row, 0))
            item->setBackground(row == highlightedRow ? kHighlightColour : kRowColour);
}

void batch_cloudMerger::HighlightFile(QString filePath)
{
    int highlighted = -1;
    QTableWidget* table = ui.tableWidget_fileList;
    for (int row = 0; row < table->rowCount() && highlighted < 0; ++row)
        if (QTableWidgetItem* item = table->item(row, 0); item && item->text() == filePath)
            highlighted = row;
    SetRowColours(highlighted);
}

void batch_cloudMerger::UnHighlightFiles()
{
    SetRowColours(-1);
}

void batch_cloudMerger::SetStatusMessage(QString message)
{
    if (statusHeld)
        heldStatus = message;
    else
        ui.statusBar->showMessage(message);
}

void batch_cloudMerger::UpdateGLwidget()
{
    // A paint of a whole cloud is costly on a software renderer: only a new cloud is worth one
    // (the mouse, resizes and exposes ask for their own).
    if (ui.widget_pointCloud->HasUndrawnCloud())
        ui.widget_pointCloud->update();
}

// Previews read files on the GUI thread into the worker's preview slot.

void batch_cloudMerger::OnCellClicked(int row, int column)
{
    (void)column;
    if (!worker)
        return;
    if (QTableWidgetItem* item = ui.tableWidget_fileList->item(row, 0))
    {
        worker->PreviewFile(item->text());
        ui.widget_pointCloud->update();
    }
}

void batch_cloudMerger::PreviewAll()
{
    if (ui.pushButton_StartStop->text() != kStart || !worker)
        return;
    for (const QString& path : CheckedPaths())
    {
        worker->PreviewFile(path);
        HighlightFile(path);
        ui.widget_pointCloud->update();
        ui.widget_pointCloud->repaint();
    }
    UnHighlightFiles();
}

// Settings: only the window's geometry and dock layout survive a restart.

void batch_cloudMerger::LoadState()
{
    QSettings settings("Halvid", "Batch Cloud Merger");
    settings.beginGroup("mainWindow");
    if (!restoreGeometry(settings.value("geometry").toByteArray()))
        OpenAtTheFormsSize();
    restoreState(settings.value("state").toByteArray(), 0);
    settings.endGroup();
}

void batch_cloudMerger::OpenAtTheFormsSize()
{
    // The form's 800 x 804 is less than its layout asks for in this style and font, and
    // the file list's path column would open cut; a screen smaller than that bounds it (and the
    // window manager's frame, once it is known, shrinks it further: KeepFrameOnScreen).
    ensurePolished();
    // Layouts settle their sizes once shown; the first size needs them now.
    SettleLayouts(ui.centralWidget);
    // The scrolled panels' layout tells the scroll area through a posted event.
    ui.scrollArea_panels->updateGeometry();
    QSize size = this->size().expandedTo(sizeHint());
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableSize());
    resize(size);
}

void batch_cloudMerger::SaveState()
{
    QSettings settings("Halvid", "Batch Cloud Merger");
    settings.beginGroup("mainWindow");
    settings.setValue("geometry", saveGeometry());
    settings.setValue("state", saveState(0));
    settings.endGroup();
    settings.sync();
    if (settings.status() != QSettings::NoError)
    {
        printf("Settings not saved to \"%s\": %s\n", qPrintable(settings.fileName()),
               qPrintable(SettingsWriteFailure(settings)));
        fflush(stdout);
    }
}

void batch_cloudMerger::closeEvent(QCloseEvent* event)
{
    if (!BatchFinished())
    {
        // The window stays up until the file in hand is written, then closes by itself.
        event->ignore();
        BeginClosing();
        return;
    }
    SaveState();
    QMainWindow::closeEvent(event);
}
