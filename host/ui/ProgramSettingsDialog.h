#pragma once

#include <QDialog>

#include <functional>

class Core;
class QLineEdit;
class QMainWindow;

// Settings > Program Settings: the program-wide settings of Quorvil.ini's
// [Program] section that a person otherwise edits by hand — the BNLS
// identity and password every bot authorizes with, the BNLS server a new bot
// starts with, and the Battle.net servers the setup dialog offers. OK writes
// them in one replace of the file and they take effect at once: the next
// logon uses them, and the setup dialog's lists show them.
class ProgramSettingsDialog : public QDialog {
    Q_OBJECT
  public:
    ProgramSettingsDialog(Core& core, QWidget* parent);

    // Adds "Program Settings..." at the end of the window's Settings menu;
    // `applied` runs after each save (the setup dialog refills its lists).
    static void AddTo(QMainWindow* window, Core& core, const std::function<void()>& applied);

    // Writes the fields and reloads the settings; false, having said why, when
    // the file could not be written.
    bool save();

  private:
    Core& m_core;
    QLineEdit* txtBNLSBotId = nullptr;
    QLineEdit* txtBNLSPassword = nullptr;
    QLineEdit* txtBNLSServer = nullptr;
    QLineEdit* txtServers[4] = {};
};
