// The 40 stored controls of the main form as one map (by store key, decoded values), and the
// map a first run must show.
#pragma once

#include <cmath>

#include <QVariantMap>

#include <gtest/gtest.h>

#include "ui_scanner.h"

// Each control is read the way its stored setting holds it: combo boxes by index, spin boxes and
// the slider by value, the capture folder as text, and check boxes, checkable group boxes and
// checkable menu actions by checked state. The keys are the store's key names.
inline QVariantMap FormValues(const Ui_Scanner& ui)
{
    return {
        {"Update Method", ui.comboBox_updateMethod->currentIndex()},
        {"Calculation Method", ui.comboBox_calculationMode->currentIndex()},
        {"Pointcloud Format", ui.comboBox_pointCloud_exportFormat->currentIndex()},
        {"Drawing Mode", ui.comboBox_drawingMode->currentIndex()},
        {"Point Size", ui.spinBox_pointSize->value()},
        {"Stretch Filter", ui.doubleSpinBox_stretchFilter->value()},
        {"Min Depth", ui.doubleSpinBox_minDepth->value()},
        {"Max Depth", ui.doubleSpinBox_maxDepth->value()},
        {"Capture Folder", ui.lineEdit_captureFolder->text()},
        {"Color Source", ui.comboBox_colorSource->currentIndex()},
        {"Color Export Format", ui.comboBox_color_exportFormat->currentIndex()},
        {"Depth Export Format", ui.comboBox_depth_exportFormat->currentIndex()},
        {"Depth Interpolation Mode", ui.comboBox_depthInterpolationMethod->currentIndex()},
        {"Skeleton Smoothing", ui.doubleSpinBox_skeletonSmoothing->value()},
        {"BVH Type", ui.comboBox_BVHtype->currentIndex()},
        {"Auto Camera Rotation Speed", ui.doubleSpinBox_autoCamRotSpeed->value()},
        {"Auto Camera Rotation Amount", ui.doubleSpinBox_autoCamRotAmount->value()},
        {"BVH Start Delay", ui.spinBox_BVHstartDelay->value()},
        {"Tilt", ui.verticalSlider_tilt->value()},
        {"Wrist Estimate Ratio", ui.doubleSpinBox_wristEstimateRatio->value()},
        {"Wrist Search Radius", ui.doubleSpinBox_wristSearchRadius->value()},
        {"Max Continuous FPS", ui.doubleSpinBox_maxContinuousFPS->value()},
        {"Do PointCloud", ui.checkBox_enablePointCloud->isChecked()},
        {"Do NITE", ui.groupBox_userTracking->isChecked()},
        {"Reuse Calib Data", ui.checkBox_reuseCalibData->isChecked()},
        {"SaveLoad Calib Data", ui.checkBox_userCalibToDisk->isChecked()},
        {"Auto Camera Rotation", ui.groupBox_autoCamRot->isChecked()},
        {"Dark Skin", ui.actionDark_Skin->isChecked()},
        {"BVH Write Positions", ui.checkBox_writePositions->isChecked()},
        {"Show PointCloud", ui.actionPointcloud_points->isChecked()},
        {"Show User Text", ui.actionUser_text->isChecked()},
        {"Show User Status Text", ui.actionUser_Status_Text->isChecked()},
        {"Show Joints", ui.actionUser_Joint_Positions->isChecked()},
        {"Show Bones Global", ui.actionUser_Bones_Global->isChecked()},
        {"Show Bones Local", ui.actionUser_Bones_Local->isChecked()},
        {"Show Axis", ui.actionUser_Axis->isChecked()},
        {"Show Search Radii", ui.actionSearch_Radii->isChecked()},
        {"Sounds", ui.actionSounds->isChecked()},
        {"Show Low FPS Warnings", ui.actionLow_FPS_warnings->isChecked()},
        {"Extensions Enable Wrists", ui.groupBox_Extensions_Wrists->isChecked()},
    };
}

// These are the values a first run must show. The capture folder is passed in because it depends
// on the user's Documents folder. Values written with a decimal point, such as 0.0 and 10.0, make
// the QVariant a Double, so ExpectValues compares them with a tolerance. Whole numbers stay int
// and must match exactly.
inline QVariantMap FirstRunValues(const QString& captureFolder)
{
    return {
        {"Update Method", 0},
        {"Calculation Method", 1},
        {"Pointcloud Format", 2},
        {"Drawing Mode", 0},
        {"Point Size", 1},
        {"Stretch Filter", 0.3},
        {"Min Depth", 0.0},
        {"Max Depth", 10.0},
        {"Capture Folder", captureFolder},
        {"Color Source", 0},
        {"Color Export Format", 9},
        {"Depth Export Format", 0},
        {"Depth Interpolation Mode", 0},
        {"Skeleton Smoothing", 0.6},
        {"BVH Type", 0},
        {"Auto Camera Rotation Speed", 0.04},
        {"Auto Camera Rotation Amount", 5.0},
        {"BVH Start Delay", 4},
        {"Tilt", 0},
        {"Wrist Estimate Ratio", 0.8},
        {"Wrist Search Radius", 0.1},
        {"Max Continuous FPS", 30.0},
        {"Do PointCloud", true},
        {"Do NITE", true},
        {"Reuse Calib Data", false},
        {"SaveLoad Calib Data", false},
        {"Auto Camera Rotation", true},
        {"Dark Skin", true},
        {"BVH Write Positions", false},
        {"Show PointCloud", true},
        {"Show User Text", true},
        {"Show User Status Text", true},
        {"Show Joints", true},
        {"Show Bones Global", false},
        {"Show Bones Local", true},
        {"Show Axis", false},
        {"Show Search Radii", false},
        {"Sounds", true},
        {"Show Low FPS Warnings", true},
        {"Extensions Enable Wrists", false},
    };
}

// Every key of expected, doubles to the spin boxes' two decimals.
inline void ExpectValues(const QVariantMap& actual, const QVariantMap& expected, const char* what)
{
    // Checking the size first catches an extra or missing key in actual, which the loop cannot see
    // because it visits only expected's keys. On failure ASSERT_EQ returns from this function, not
    // from the calling test.
    ASSERT_EQ(actual.size(), 40);
    for (auto it = expected.begin(); it != expected.end(); ++it)
    {
        // A key absent from actual yields an invalid QVariant. That fails the comparison and names
        // the key.
        const QVariant value = actual.value(it.key());
        // The type is taken from expected. A Double there is compared within 1e-9, whatever the
        // spin box stores; anything else needs exact QVariant equality, so an int expected against
        // a bool control, for example, is reported as a mismatch.
        if (it.value().type() == QVariant::Double)
            EXPECT_NEAR(value.toDouble(), it.value().toDouble(), 1e-9)
                << what << ": " << qPrintable(it.key());
        else
            EXPECT_EQ(value, it.value())
                << what << ": " << qPrintable(it.key()) << " is " << qPrintable(value.toString());
    }
}
