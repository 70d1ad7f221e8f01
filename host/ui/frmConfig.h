#pragma once

#include "program/Core.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class ProductChoice;
struct ProductInfo;

// The bot setup dialog: one bot's account, keys, server, proxy, product,
// plugin and logon method. Created once, hidden, and reused; while it is
// shown the bot commands refuse (it is the core's ConfigWindowPresence).
class frmConfig : public QWidget, public ConfigWindowPresence {
    Q_OBJECT
  public:
    explicit frmConfig(Core& core, QWidget* parent = nullptr);
    ~frmConfig() override;

    // ConfigWindowPresence
    bool isShown() const override { return isVisible(); }
    void bringToFront() override;

    // Fills the lists that come from the program's settings (the Server list,
    // the default BNLS server); run once start-up has read them.
    void LoadSettings();

    // One bot's settings in and out of the controls. loadSettings is
    // Configure's fill; saveSettings checks the proxy boxes (false after their
    // message, with nothing changed) and then takes what the dialog shows into
    // `settings`; a plugin or product it shows no choice for comes out empty.
    void loadSettings(const BotSettings& settings);
    bool saveSettings(BotSettings* settings);

    // The commands that open the dialog.
    void AddBot();
    void Configure(int selectedRow);

    // The dialog's own buttons.
    void cmdSave_Click();
    void cmdChkhash_Click();
    void cmdCancel_Click();

    // The Client frame's option for the product `code`, as the product table
    // spells it; nullptr when it offers none.
    QRadioButton* productOption(const char* code) const;

    QLineEdit* txtUsername = nullptr;
    QLineEdit* txtPassword = nullptr;
    QLineEdit* txtCdkey = nullptr;
    QLineEdit* txtExpcdkey = nullptr;
    QLineEdit* txtHome = nullptr;
    QComboBox* boxServer = nullptr;
    QCheckBox* chkPingspoof = nullptr;
    QLineEdit* txtPingSpoof = nullptr;
    QCheckBox* chkBotplug = nullptr;

    QRadioButton* optSOCKSNone = nullptr;
    QRadioButton* optSOCKS4 = nullptr;
    QRadioButton* optSOCKS4A = nullptr;
    QRadioButton* optSOCKS5 = nullptr;
    QLineEdit* txtSOCKSUser = nullptr;
    QLineEdit* txtSOCKSPass = nullptr;
    QLineEdit* txtSOCKSAddress = nullptr;
    QLineEdit* txtSOCKSPort = nullptr;

    ProductChoice* products = nullptr;

    QComboBox* boxPlugins = nullptr;
    QRadioButton* optBNLS = nullptr;
    QRadioButton* optHash = nullptr;
    QLineEdit* txtBNLSServer = nullptr;
    QPushButton* cmdChkhash = nullptr;

    QPushButton* cmdSave = nullptr;
    QPushButton* cmdCancel = nullptr;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    // Shows the dialog for Add Bot or Configure: over the main window, the
    // keyboard in the first box.
    void present();
    void build();
    void buildConfiguration();
    void buildProxy();
    void buildClient();
    void buildConnection();
    void connectRules();
    void fillPlugins();
    void fillServers();
    void select(QRadioButton* option);
    void onProductSelected(const ProductInfo& product);
    void onLogonSelected();
    void onProxySelected();
    bool proxyWithUser() const; // v4a or v5
    void loadProxy(const BotSettings& settings);
    void saveProxy(BotSettings* settings) const;

    Core& m_core;
};
