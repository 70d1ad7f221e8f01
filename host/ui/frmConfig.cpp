/*
 * Builds the setup dialog's controls once, in the constructor, and reuses them for adding and for
 * configuring a bot. AddBot and Configure first ask AddDelete to begin the edit, then fill the
 * controls and show the window. Done lays what the controls hold over a copy of the bot's stored
 * settings and hands it to Commands::ApplySettings; Cancel and the close box call
 * AddDelete::CancelAdd instead. Which bot is being edited is kept in the core, as EditBotId, so a
 * Begin call has to come before Done. Small rules enable or disable boxes as radio buttons change,
 * and loading code runs them directly through select.
 */
#include "frmConfig.h"

#include "ProductChoice.h"

#include "console/MessageDoor.h"
#include "uisupport/Look.h"
#include "uisupport/Placement.h"
#include "uisupport/Twips.h"

#include "program/AddDelete.h"
#include "program/Commands.h"

#include <platform/Text.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTimer>

namespace {

// Settings hold encoded bytes and controls hold QString; this is the way back to the settings, and
// text() below is the way in.
QByteArray bytes(const QLineEdit* box) {
    return platform::EncodeText(box->text());
}

QString text(const QByteArray& b) {
    return platform::DecodeText(b);
}

// Left, top, width and height are in twips, measured inside `parent`, which also owns the label.
QLabel* label(const QString& caption, QWidget* parent, int l, int t, int w, int h) {
    auto* lbl = new QLabel(caption, parent);
    Twips::place(lbl, l, t, w, h);
    return lbl;
}

// Radio buttons with the same parent exclude one another. The proxy versions and the logon methods
// each have a group box as parent, so a choice in one set leaves the other alone.
QRadioButton* option(const char* caption, QWidget* parent, int l, int t, int w, int h) {
    auto* o = new QRadioButton(QString::fromLatin1(caption), parent);
    Twips::place(o, l, t, w, h);
    return o;
}

} // namespace

frmConfig::frmConfig(Core& core, QWidget* parent)
    : QWidget(parent,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_core(core) {
    setWindowTitle(QStringLiteral("Bot Setup"));
    // The controls are null until build() has run, so the lines that use optHash must follow it.
    build();
    optHash->setEnabled(core.HashingAvailable());
    // Disabling a radio button does not uncheck it: if hashing goes away, optHash may stay
    // checked, which is why saveSettings asks HashingAvailable() again.
    connect(&core, &Core::hashingAvailableChanged, optHash, &QRadioButton::setEnabled);
    core.setConfigWindow(this);
}

frmConfig::~frmConfig() {
    // Withdraws this window's own registration and leaves another window's in place, so the core
    // keeps no pointer to a destroyed dialog.
    if (m_core.configWindow() == this)
        m_core.setConfigWindow(nullptr);
}

void frmConfig::build() {
    // At 15 twips to the pixel this is 461 by 397 pixels.
    setFixedSize(Twips::toPixels(this, 6915), Twips::toPixels(this, 5955));
    QFont captions(QStringLiteral("Verdana"));
    captions.setPointSizeF(8.25);
    setFont(captions);
    buildConfiguration();
    buildProxy();
    buildClient();
    buildConnection();
    cmdSave = new QPushButton(QStringLiteral("Done"), this);
    Twips::place(cmdSave, 4440, 5520, 1095, 315);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    Twips::place(cmdCancel, 5640, 5520, 1095, 315);
    // Captions in 8.25 point, what is typed in 9 point.
    QFont boxes(QStringLiteral("Verdana"));
    boxes.setPointSizeF(9);
    // The search goes through the group boxes too, so it must come after the build steps. Combo
    // boxes are not line edits and are named one by one below.
    for (QLineEdit* box : findChildren<QLineEdit*>())
        box->setFont(boxes);
    for (QComboBox* box : {boxServer, boxPlugins})
        box->setFont(boxes);
    // Last, because it connects controls made above, and because the setChecked calls made while
    // building then run no rule. The first enabled states are therefore set by hand in the build
    // functions and must match the options checked there.
    connectRules();
}

void frmConfig::buildConfiguration() {
    auto* conf = new QGroupBox(QStringLiteral("Configuration"), this);
    Twips::place(conf, 240, 120, 3615, 3855);
    // One caption and its box. The box ends at 1320 + 2055 = 3375, inside the frame's 3615; the
    // rows are 480 apart, so the Server row continues at 2160 + 480 = 2640.
    auto row = [&](const char* caption, int top, int height) {
        label(QString::fromLatin1(caption), conf, 240, top, 1020, height);
        auto* box = new QLineEdit(conf);
        Twips::place(box, 1320, top, 2055, height);
        return box;
    };
    txtUsername = row("Username", 240, 285);
    txtPassword = row("Password", 720, 285);
    txtPassword->setEchoMode(QLineEdit::Password);
    txtCdkey = row("CD-Key", 1200, 285);
    txtExpcdkey = row("Exp. Key", 1680, 285);
    txtExpcdkey->setEnabled(false);
    txtHome = row("Home", 2160, 285);
    label(QStringLiteral("Server"), conf, 240, 2640, 1020, 315);
    boxServer = new QComboBox(conf);
    // A server outside the list can be typed, so the value is read and set as text, not as an
    // index.
    boxServer->setEditable(true);
    Twips::place(boxServer, 1320, 2640, 2055, 315);
    chkPingspoof = new QCheckBox(QStringLiteral("Ping Spoof"), conf);
    Twips::place(chkPingspoof, 240, 3120, 1335, 255);
    chkPingspoof->setEnabled(false);
    txtPingSpoof = new QLineEdit(conf);
    Twips::place(txtPingSpoof, 1920, 3120, 855, 285);
    txtPingSpoof->setEnabled(false);
    label(QStringLiteral("ms"), conf, 2835, 3120, 400, 285);
    chkBotplug = new QCheckBox(QStringLiteral("Use NOUDP Plug"), conf);
    Twips::place(chkBotplug, 240, 3480, 1815, 255);
    chkBotplug->setEnabled(false);
}

void frmConfig::buildProxy() {
    auto* socks = new QGroupBox(QStringLiteral("SOCKS Proxy"), this);
    Twips::place(socks, 240, 4080, 3615, 1695);
    label(QStringLiteral("Ver:"), socks, 240, 240, 480, 255);
    optSOCKSNone = option("None", socks, 720, 240, 855, 255);
    optSOCKS4 = option("v4", socks, 1560, 240, 615, 255);
    optSOCKS4A = option("v4a", socks, 2160, 240, 615, 255);
    optSOCKS5 = option("v5", socks, 2880, 240, 615, 255);
    // Disabled options can still be checked from code, which is how loadProxy shows a bot stored
    // with type "4a" or "5".
    optSOCKS4A->setEnabled(false);
    optSOCKS5->setEnabled(false);
    optSOCKSNone->setChecked(true);
    label(QStringLiteral("U:"), socks, 240, 600, 240, 255);
    txtSOCKSUser = new QLineEdit(socks);
    Twips::place(txtSOCKSUser, 480, 600, 1335, 255);
    label(QStringLiteral("P:"), socks, 1920, 600, 240, 255);
    txtSOCKSPass = new QLineEdit(socks);
    txtSOCKSPass->setEchoMode(QLineEdit::Password);
    Twips::place(txtSOCKSPass, 2160, 600, 1215, 255);
    label(QStringLiteral("Address:"), socks, 240, 960, 1500, 240);
    txtSOCKSAddress = new QLineEdit(socks);
    Twips::place(txtSOCKSAddress, 240, 1200, 2295, 315);
    label(QStringLiteral("Port:"), socks, 2640, 960, 735, 240);
    txtSOCKSPort = new QLineEdit(QStringLiteral("1080"), socks);
    Twips::place(txtSOCKSPort, 2640, 1200, 735, 315);
    // Matches "None", checked above; onProxySelected opens the boxes a version needs.
    for (QLineEdit* b : {txtSOCKSUser, txtSOCKSPass, txtSOCKSAddress, txtSOCKSPort})
        b->setEnabled(false);
}

void frmConfig::buildClient() {
    products = new ProductChoice(this, 4080, 120);
}

void frmConfig::buildConnection() {
    auto* plug = new QGroupBox(QStringLiteral("Plugin/Connection"), this);
    Twips::place(plug, 4080, 3360, 2655, 2055);
    label(QStringLiteral("Plugin:"), plug, 240, 240, 2175, 240);
    boxPlugins = new QComboBox(plug);
    Twips::place(boxPlugins, 240, 480, 2175, 315);
    label(QStringLiteral("Connection:"), plug, 240, 840, 2175, 240);
    optBNLS = option("BNLS", plug, 240, 1080, 855, 255);
    optHash = option("Hashing", plug, 1320, 1080, 1095, 255);
    optHash->setEnabled(false);
    optBNLS->setChecked(true);
    txtBNLSServer = new QLineEdit(plug);
    Twips::place(txtBNLSServer, 240, 1320, 2175, 285);
    cmdChkhash = new QPushButton(QStringLiteral("Check Hashes"), plug);
    Twips::place(cmdChkhash, 240, 1680, 2175, 255);
    cmdChkhash->setEnabled(false);
}

// Each enabling rule runs when its option becomes selected.
void frmConfig::connectRules() {
    connect(products, &ProductChoice::chosen, this, &frmConfig::onProductSelected);
    // toggled fires for the option being left as well as the one chosen; testing `on` gives one
    // run for each switch.
    for (QRadioButton* o : {optBNLS, optHash})
        connect(o, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                onLogonSelected();
        });
    for (QRadioButton* o : {optSOCKSNone, optSOCKS4, optSOCKS4A, optSOCKS5})
        connect(o, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                onProxySelected();
        });
    connect(cmdSave, &QPushButton::clicked, this, &frmConfig::cmdSave_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmConfig::cmdCancel_Click);
    // As in a dialog box: Enter presses Done (or the button that has the
    // keyboard), Escape is Cancel. A list that is open takes these keys itself.
    cmdSave->setDefault(true);
    // Return is the main key and Enter the keypad's. Shortcuts are needed because Qt lets a
    // default button answer Enter just inside a QDialog, and this is a plain QWidget.
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)})
        connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, this, [this] {
            // The cast gives null when a text box, or nothing, has the keyboard; Done is clicked
            // then, and also when the focused button is disabled.
            auto* button = qobject_cast<QPushButton*>(focusWidget());
            (button && button->isEnabled() ? button : cmdSave)->click();
        });
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            [this] { cmdCancel->click(); });
    connect(cmdChkhash, &QPushButton::clicked, this, &frmConfig::cmdChkhash_Click);
}

QRadioButton* frmConfig::productOption(const char* code) const {
    return products->option(code);
}

void frmConfig::LoadSettings() {
    fillServers();
    // fillServers puts the old text back, so the first server has to be chosen after it; -1 stands
    // for an empty list.
    boxServer->setCurrentIndex(boxServer->count() ? 0 : -1);
    txtBNLSServer->setText(text(m_core.settings.DefaultBNLSServer));
}

void frmConfig::fillServers() {
    QStringList hosts;
    for (const QByteArray& host : m_core.settings.BattleNetServers)
        hosts.append(text(host));
    QStringList shown;
    for (int i = 0; i < boxServer->count(); ++i)
        shown.append(boxServer->itemText(i));
    // An unchanged list is left alone. With two hosts shown and the same two in the settings
    // nothing happens; a third host, or another order, rebuilds it.
    if (shown == hosts)
        return;
    // clear() empties the edit field and adding to an empty list selects its first item, so the
    // text is saved here and put back at the end.
    const QString typed = boxServer->currentText();
    boxServer->clear();
    boxServer->addItems(hosts);
    boxServer->setEditText(typed);
}

void frmConfig::bringToFront() {
    // Minimised with the main window, it would stay out of sight: the guard
    // that points at it must show it.
    if (windowState() & Qt::WindowMinimized)
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void frmConfig::present() {
    // Read before show(), which makes the window visible; asked later, it would be false and both
    // placing steps would be skipped. A dialog already open stays where the user moved it.
    const bool opening = !isVisible();
    // Typing goes to the first box, each time the dialog opens.
    txtUsername->setFocus(Qt::OtherFocusReason);
    // Each time it opens: over the main window, wholly on its screen, so
    // that Done and Cancel are in reach.
    if (opening)
        Placement::CentreOver(this, parentWidget());
    show();
    bringToFront();
    // Should the window manager's frame be bigger than the main window's.
    if (opening)
        QTimer::singleShot(0, this, [this] { Placement::KeepOnScreen(this, parentWidget()); });
}

void frmConfig::showEvent(QShowEvent* event) {
    // A dialog of the main window, with no taskbar button of its own.
    Look::KeepOffTaskbar(this);
    QWidget::showEvent(event);
}

// Selecting an option runs its rule even when it was already the selected one.
void frmConfig::select(QRadioButton* o) {
    // If this changes the option, toggled has already run the rule and it runs again below. That
    // does no harm, as the rules just derive enabled states from what is checked.
    o->setChecked(true);
    if (o == optBNLS || o == optHash)
        onLogonSelected();
    else if (o == optSOCKSNone || o == optSOCKS4 || o == optSOCKS4A || o == optSOCKS5)
        onProxySelected();
}

// Going from a product with an expansion key to the chat client therefore leaves the Exp. Key box
// enabled.
void frmConfig::onProductSelected(const ProductInfo& product) {
    // A client without a game (the chat client) asks for no key: the boxes stay as they are.
    if (!product.hashFolder)
        return;
    // Disabling keeps the text, and saveSettings reads the box either way.
    txtExpcdkey->setEnabled(product.expansionKey);
}

void frmConfig::onLogonSelected() {
    // The server box and Check Hashes are opposites: exactly one of them is enabled after this.
    const bool hashing = optHash->isChecked();
    txtBNLSServer->setEnabled(!hashing);
    cmdChkhash->setEnabled(hashing);
}

void frmConfig::onProxySelected() {
    // None enables no box, v4 the address and port, v4a and v5 all four.
    const bool any = !optSOCKSNone->isChecked();
    const bool withUser = optSOCKS4A->isChecked() || optSOCKS5->isChecked();
    txtSOCKSAddress->setEnabled(any);
    txtSOCKSPort->setEnabled(any);
    txtSOCKSUser->setEnabled(withUser);
    txtSOCKSPass->setEnabled(withUser);
}

void frmConfig::fillPlugins() {
    boxPlugins->clear();
    for (const QByteArray& name : m_core.pluginList.names)
        boxPlugins->addItem(text(name));
    // Filling an empty list selects its first item, so the choice is set explicitly. A name not
    // found gives -1, no selection; Configure then replaces this choice with the bot's own plugin.
    boxPlugins->setCurrentIndex(boxPlugins->findText(text(m_core.pluginList.text)));
}

void frmConfig::AddBot() {
    // Asked before a control is touched: on refusal the dialog keeps its contents and is not
    // opened.
    if (!AddDelete::BeginAdd(m_core))
        return;
    fillPlugins();
    fillServers();
    // The dialog is reused, so the last bot's values are still in these boxes.
    for (QLineEdit* b : {txtUsername, txtPassword, txtCdkey, txtExpcdkey, txtHome, txtPingSpoof,
                         txtSOCKSUser, txtSOCKSPass, txtSOCKSAddress})
        b->clear();
    // fillServers above kept the last bot's server as typed text.
    boxServer->setEditText(QString());
    // 1080 is the usual SOCKS port; loading a bot without a proxy empties this box, so it is
    // filled again here.
    txtSOCKSPort->setText(QStringLiteral("1080"));
    // Done by hand because checking "None" below emits no signal when it is already checked, and
    // its rule would not run.
    for (QLineEdit* b : {txtExpcdkey, txtSOCKSUser, txtSOCKSPass, txtSOCKSAddress, txtSOCKSPort})
        b->setEnabled(false);
    optSOCKSNone->setChecked(true);
    products->option(0)->setChecked(true);
    txtBNLSServer->setText(text(m_core.settings.DefaultBNLSServer));
    setWindowTitle(QStringLiteral("Add Bot"));
    present();
}

void frmConfig::Configure(int selectedRow) {
    BotSettings stored;
    if (!AddDelete::BeginConfigure(m_core, selectedRow, &stored))
        return;
    fillPlugins();
    fillServers();
    // After fillPlugins, since the stored plugin can be selected just when the list already holds
    // it.
    loadSettings(stored);
    setWindowTitle(QStringLiteral("Configure Bot %1").arg(m_core.EditBotId()));
    present();
}

void frmConfig::loadSettings(const BotSettings& r) {
    txtUsername->setText(text(r.Username));
    txtPassword->setText(text(r.Password));
    txtCdkey->setText(text(r.CDkey));
    txtExpcdkey->setText(text(r.CDkey2));
    txtHome->setText(text(r.Home));
    boxServer->setEditText(text(r.Server));
    txtBNLSServer->setText(text(r.BNLSServer));
    // The list takes only what discovery found: a plugin that is gone shows
    // no selection, and Done then keeps the stored name.
    boxPlugins->setCurrentIndex(boxPlugins->findText(text(r.Plugin), Qt::MatchExactly));
    // Goes through select so that the server box and Check Hashes are right even if this option
    // was already checked.
    select(r.Hashing ? optHash : optBNLS);
    loadProxy(r);
    products->choose(r.Product);
}

void frmConfig::loadProxy(const BotSettings& r) {
    // The boxes are emptied although the bot may still have proxy values stored; saveProxy keeps
    // those as long as None stays chosen.
    if (!r.UseSOCKS) {
        select(optSOCKSNone);
        for (QLineEdit* box : {txtSOCKSAddress, txtSOCKSPort, txtSOCKSUser, txtSOCKSPass})
            box->clear();
        return;
    }
    if (!r.SOCKSType.isEmpty()) {
        if (r.SOCKSType == "4")
            select(optSOCKS4);
        else if (r.SOCKSType == "4a")
            select(optSOCKS4A);
        else if (r.SOCKSType == "5")
            select(optSOCKS5);
        txtSOCKSAddress->setEnabled(true);
        txtSOCKSAddress->setText(text(r.SOCKSServer));
        txtSOCKSPort->setEnabled(true);
        txtSOCKSPort->setText(text(r.SOCKSPort));
        // Emptied before the user is looked up below, so a proxy without one does not show the
        // previous bot's name and password.
        txtSOCKSUser->clear();
        txtSOCKSPass->clear();
    }
    if (r.proxyHasUser()) {
        txtSOCKSUser->setEnabled(true);
        txtSOCKSUser->setText(text(r.SOCKSUser));
        txtSOCKSPass->setEnabled(true);
        txtSOCKSPass->setText(text(r.SOCKSPass));
    }
}

void frmConfig::cmdChkhash_Click() {
    // Checks the product chosen in the dialog now, which may differ from the one stored for the
    // bot.
    Commands::CheckHashes(m_core, ProductChoice::codeAt(products->chosenSlot()));
}

void frmConfig::cmdCancel_Click() {
    // Called for a configured bot as well as a new one; the main window's Shutdown also comes
    // through here when the dialog is open.
    AddDelete::CancelAdd(m_core);
    hide();
}

void frmConfig::closeEvent(QCloseEvent* event) {
    // The title bar's close box does what Cancel does. Accepting the event hides the window; the
    // object stays for the next use.
    AddDelete::CancelAdd(m_core);
    event->accept();
}

bool frmConfig::proxyWithUser() const {
    // onProxySelected opens the user and password boxes by the same test. The two must agree, or
    // saveProxy would store boxes the user could not edit.
    return optSOCKS4A->isChecked() || optSOCKS5->isChecked();
}

bool frmConfig::saveSettings(BotSettings* settings) {
    // Work is done on a copy, so a refused proxy leaves the caller's settings as they were.
    BotSettings shown = *settings;
    // The proxy comes first because ProxyProblem judges the values now in the dialog; a null
    // answer means it found nothing to report.
    saveProxy(&shown);
    if (const char* problem = Commands::ProxyProblem(shown)) {
        m_core.message(int(MessageDoor::Icon::None), QString::fromLatin1(problem));
        return false;
    }
    shown.Username = bytes(txtUsername);
    shown.Password = bytes(txtPassword);
    shown.CDkey = bytes(txtCdkey);
    shown.CDkey2 = bytes(txtExpcdkey);
    shown.Home = bytes(txtHome);
    shown.Server = platform::EncodeText(boxServer->currentText());
    shown.BNLSServer = bytes(txtBNLSServer);
    shown.Hashing = m_core.HashingAvailable() && optHash->isChecked();
    // Index -1 means no plugin is selected, which comes out as an empty name.
    shown.Plugin = boxPlugins->currentIndex() >= 0 ? platform::EncodeText(boxPlugins->currentText())
                                                   : QByteArray();
    shown.Product = ProductChoice::codeAt(products->chosenSlot());
    *settings = shown;
    return true;
}

// A type "4" proxy keeps the user and password it had; no proxy keeps every proxy field.
void frmConfig::saveProxy(BotSettings* r) const {
    const bool withUser = proxyWithUser();
    // With None just the switch is turned off: address, port, type and user remain and return if
    // the proxy is used again.
    if (!optSOCKS4->isChecked() && !withUser) {
        r->UseSOCKS = false;
        return;
    }
    r->UseSOCKS = true;
    // At least one of the three versions is checked here, so when it is neither v4 nor v4a it must
    // be v5.
    r->SOCKSType = optSOCKS4->isChecked() ? "4" : optSOCKS4A->isChecked() ? "4a" : "5";
    r->SOCKSServer = bytes(txtSOCKSAddress);
    r->SOCKSPort = bytes(txtSOCKSPort);
    if (withUser) {
        r->SOCKSUser = bytes(txtSOCKSUser);
        r->SOCKSPass = bytes(txtSOCKSPass);
    }
}

void frmConfig::cmdSave_Click() {
    const int id = m_core.EditBotId();
    // If the core has no row for this id, nothing is saved and the dialog stays open.
    if (!m_core.rowOf(id))
        return;
    // Starting from the stored settings keeps fields that saveSettings does not write, such as the
    // proxy user under v4.
    BotSettings shown = m_core.bot(id);
    if (!saveSettings(&shown))
        return;
    // A missing hash folder keeps the dialog open, to choose another road or product.
    if (Commands::ApplySettings(m_core, id, shown, {}) != Commands::Applied::HashFolderMissing)
        hide();
}
