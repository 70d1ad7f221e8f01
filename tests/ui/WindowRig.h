#pragma once

#include <support/TestProgram.h>

#include <ui/frmMain.h>

#include <memory>

using Bot = QList<QPair<QByteArray, QByteArray>>;

// A program folder with the given bots (Recorder plugin available), and the
// program's own settings when given, and a main window started over it.
struct WindowRig {
    TestProgram p;
    std::unique_ptr<frmMain> w;
    explicit WindowRig(const QList<Bot>& bots, const QByteArray& settings = {}) {
        p.installRecorder();
        p.writeFile("Config.ini", TestProgram::configFor(bots));
        if (!settings.isEmpty())
            p.writeFile("Quorvil.ini", settings);
        w = std::make_unique<frmMain>(p.start());
    }
    Core& core() { return w->core(); }
};
