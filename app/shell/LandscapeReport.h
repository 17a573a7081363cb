#pragma once

#include <uikit/ViewController.h>

// What the application delegate needs of the landscape trend report: a screen it lays over the
// window when the phone is turned, started with the device orientation (3 or 4) and stopped
// before it is taken away. The report's library installs its factory with
// ZerozaviVarIzizirerShell::setReportFactory; without one, turning the phone shows nothing.
class LandscapeReport : public ui::ViewController {
public:
    virtual void start(int orientation) = 0;
    virtual void stop() = 0;
};
