#include "ProgramSettingsDialog.h"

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

constexpr char kSection[] = "Program";

QString Shown(const QByteArray& bytes) {
    return platform::DecodeLine(bytes);
}

// A settings value is one line; what is pasted with a line break keeps its first line.
QByteArray Value(const QLineEdit* box) {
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
        txtServers[i] = new QLineEdit(Shown(s.BattleNetServers.value(i)), this);
        form->addRow(QStringLiteral("Battle.net server &%1:").arg(i + 1), txtServers[i]);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (save())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    txtBNLSBotId->setFocus();
}

bool ProgramSettingsDialog::save() {
    QList<platform::IniChange> changes{{"BNLSBotId", Value(txtBNLSBotId)},
                                       {"BNLSPassword", Value(txtBNLSPassword)},
                                       {"BNLSServer", Value(txtBNLSServer)}};
    for (int i = 0; i < 4; ++i)
        changes.append({"Server" + QByteArray::number(i + 1), Value(txtServers[i])});
    const QString path = m_core.pathOf(QStringLiteral("Quorvil.ini"));
    if (!m_core.ini.editSection(path, kSection, changes)) {
        QMessageBox::warning(this, QStringLiteral("Quorvil"),
                             QStringLiteral("The settings could not be saved to %1.")
                                 .arg(QDir::toNativeSeparators(path)));
        return false;
    }
    m_core.loadProgramSettings();
    return true;
}

void ProgramSettingsDialog::AddTo(QMainWindow* window, Core& core, std::function<void()> applied) {
    QMenu* settings = nullptr;
    for (QAction* a : window->menuBar()->actions())
        if (a->menu() && a->text().remove(QLatin1Char('&')) == QLatin1String("Settings"))
            settings = a->menu();
    if (!settings)
        return;
    settings->addSeparator();
    Core* c = &core;
    QObject::connect(settings->addAction(QStringLiteral("&Program Settings...")),
                     &QAction::triggered, window, [window, c, applied] {
                         ProgramSettingsDialog dialog(*c, window);
                         if (dialog.exec() == QDialog::Accepted && applied)
                             applied();
                     });
}
