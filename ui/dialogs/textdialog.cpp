/*
 * Loads text files, located through ShippedFile, into the dialog's browser: the release log as
 * plain text and the help pages as HTML. The browser's font size is rebuilt from the slider each
 * time the slider moves.
 */
#include "dialogs/textdialog.h"

#include <cstdio>

#include <QFile>
#include <QTextStream>

#include "shipped/shippedfile.h"

namespace
{
// %1 is the size in points. The constructor starts it at 8, and each slider change replaces it.
const char* const kFontStyle = "font: %1pt \"MS Shell Dlg 2\"";

// The whole file in the default decoding (local 8-bit, Unicode after a byte-order mark), from
// the working directory or beside the program.
bool ReadWhole(const QString& name, QString& text)
{
    const QString path = ShippedFile(name);
    QFile file(path);
    // On failure the resolved path is printed and flushed so it shows at once, and text is left
    // untouched, so callers keep the browser as it was.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
    {
        printf("Error opening documentation file: %s\n", path.toLocal8Bit().constData());
        fflush(stdout);
        return false;
    }
    QTextStream stream(&file);
    text = stream.readAll();
    return true;
}
} // namespace

textDialog::textDialog(QWidget* parent) : QDialog(parent)
{
    ui.setupUi(this);
    // The browser starts at 8 pt whatever the slider's first position is; the slider takes over
    // only once its value changes.
    ui.textBrowser->setStyleSheet(QString(kFontStyle).arg(8));
    connect(ui.horizontalSlider_textSize, &QSlider::valueChanged, this, &textDialog::OnChangeTextSize);
}

textDialog::~textDialog() = default;

void textDialog::OnChangeTextSize()
{
    // Each change rebuilds the whole style sheet; for example, a slider value of 12 gives a 12 pt
    // font.
    ui.textBrowser->setStyleSheet(QString(kFontStyle).arg(ui.horizontalSlider_textSize->value()));
}

void textDialog::LoadReleaseLog()
{
    QString text;
    // The release log is shown as plain text; LoadDocument shows its files as HTML.
    if (ReadWhole("releaseLog.txt", text))
        ui.textBrowser->setText(text);
}

void textDialog::LoadDocument(const QString& path)
{
    QString text;
    if (ReadWhole(path, text))
        ui.textBrowser->setHtml(text);
}

void textDialog::LoadTutorial_Motor()
{
    // Each tutorial is a fixed HTML page under docs, located like any other shipped file.
    LoadDocument("docs/Installing motor drivers.html");
}

void textDialog::LoadTutorial_Install()
{
    LoadDocument("docs/Installation instructions.html");
}

void textDialog::LoadTutorial_Scan()
{
    LoadDocument("docs/Capturing 3D objects.html");
}

void textDialog::LoadTutorial_ScanDynamic()
{
    LoadDocument("docs/Capturing dynamic pointclouds.html");
}

void textDialog::LoadTutorial_BVH()
{
    LoadDocument("docs/Capture motion to a BVH file.html");
}

void textDialog::LoadTutorial_Skeleton()
{
    LoadDocument("docs/Streaming a skeleton into MotionBuilder.html");
}

void textDialog::LoadTutorial_Nuke()
{
    LoadDocument("docs/Getting a pointcloud into Nuke.html");
}
