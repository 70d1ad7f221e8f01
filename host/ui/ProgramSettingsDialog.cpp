/*
 * Lets the user edit the program-wide settings in a modal dialog. The constructor fills the fields
 * from the Core's settings, and save() reads them back into a copy that goes to
 * Commands::SaveProgramSettings(). AddTo() hooks this into an existing Settings menu and builds a
 * new dialog for each opening, so the fields start from the current settings and Cancel has
 * nothing to undo.
 */
#include "ProgramSettingsDialog.h"

#include "program/Commands.h"
#include "program/Core.h"

#include <platform/Text.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QVBoxLayout>

namespace {

QString Shown(const QByteArray& bytes) {
    return platform::DecodeLine(bytes);
}

// A settings value is one line; what is pasted with a line break keeps its first line.
QByteArray Value(const QLineEdit* box) {
    // Trimming applies to every field, the password included: "  host " is stored as "host".
    return platform::EncodeText(box->text().section(QLatin1Char('\n'), 0, 0).trimmed());
}

} // namespace

ProgramSettingsDialog::ProgramSettingsDialog(Core& core, QWidget* parent)
    : QDialog(parent), m_core(core) {
    setWindowTitle(QStringLiteral("Program Settings"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    const ProgramSettings& s = core.settings;

    txtBNLSBotId = new QLineEdit(Shown(s.BNLSBotId), this);
    txtBNLSPassword = new QLineEdit(Shown(s.BNLSPassword), this);
    txtBNLSPassword->setEchoMode(QLineEdit::Password);
    txtBNLSServer = new QLineEdit(Shown(s.DefaultBNLSServer), this);
    form->addRow(QStringLiteral("BNLS &identity:"), txtBNLSBotId);
    form->addRow(QStringLiteral("BNLS &password:"), txtBNLSPassword);
    form->addRow(QStringLiteral("BNLS server for &new bots:"), txtBNLSServer);
    for (int i = 0; i < 4; ++i) {
        // value(i) gives an empty entry when the list holds fewer than four servers, so the box is
        // just blank. The labels run from 1 to 4, with the digit as the shortcut key.
        txtServers[i] = new QLineEdit(Shown(s.BattleNetServers.value(i)), this);
        form->addRow(QStringLiteral("Battle.net server &%1:").arg(i + 1), txtServers[i]);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // OK is not wired straight to accept(): after a failed save the dialog stays open with what
    // was typed.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (save())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    txtBNLSBotId->setFocus();
}

bool ProgramSettingsDialog::save() {
    // Starting from a copy of the current settings keeps the values this dialog has no field for.
    ProgramSettings shown = m_core.settings;
    shown.BNLSBotId = Value(txtBNLSBotId);
    shown.BNLSPassword = Value(txtBNLSPassword);
    shown.DefaultBNLSServer = Value(txtBNLSServer);
    // Rebuilt with one entry per box in box order, blank ones included, so a server keeps its
    // position.
    shown.BattleNetServers.clear();
    for (QLineEdit* box : txtServers)
        shown.BattleNetServers.append(Value(box));
    if (Commands::SaveProgramSettings(m_core, shown))
        return true;
    QMessageBox::warning(this, QStringLiteral("Quorvil"),
                         QStringLiteral("The settings could not be saved to %1.")
                             .arg(QDir::toNativeSeparators(Commands::ProgramSettingsFile(m_core))));
    return false;
}

void ProgramSettingsDialog::AddTo(QMainWindow* window, Core& core,
                                  const std::function<void()>& applied) {
    QMenu* settings = nullptr;
    // Compares without the shortcut marker, so "&Settings" matches; text() returns a copy, so the
    // menu's title is unchanged. The Settings menu has to exist before this call, otherwise
    // nothing is added.
    for (QAction* a : window->menuBar()->actions())
        if (a->menu() && a->text().remove(QLatin1Char('&')) == QLatin1String("Settings"))
            settings = a->menu();
    if (!settings)
        return;
    settings->addSeparator();
    Core* c = &core;
    // The callback is captured by value because the reference may be gone by the time the action
    // is triggered. It may be empty, and it runs only after a save that succeeded.
    QObject::connect(settings->addAction(QStringLiteral("&Program Settings...")),
                     &QAction::triggered, window, [window, c, applied] {
                         ProgramSettingsDialog dialog(*c, window);
                         if (dialog.exec() == QDialog::Accepted && applied)
                             applied();
                     });
}
