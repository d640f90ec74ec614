#pragma once

#include <QString>

class QWidget;

// Saves a picture of the widget as <name>.png in the test artifacts folder
// (SWC_TEST_ARTIFACTS, else the build's test-artifacts) and returns its path;
// empty when it could not be written.
QString saveScreenshot(QWidget *widget, const QString &name);
