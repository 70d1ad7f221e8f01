/*
 * Fills the Help menu and runs the dialogs behind it. The guide entries hand a local file to the
 * desktop's viewer and fall back to a message box when that fails, while the About box shows text
 * from About::Text() with links to the same guides. Both dialogs live on the stack and run
 * modally, so they and their child widgets are gone when the call returns. The Core is kept only
 * as a pointer in the About action, so it must outlive any use of the menu.
 */
#include "HelpMenu.h"

#include "program/About.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace HelpMenu {

namespace {

QString Native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// An empty path becomes an empty string, which the callers read as "not installed". The address is
// returned as text because the About box puts it into an href; OpenGuide() parses it back.
QString GuideUrl(const QString& file) {
    const QString path = About::GuidePath(file);
    return path.isEmpty() ? QString() : QUrl::fromLocalFile(path).toString();
}

void OpenGuide(QWidget* parent, const QString& file) {
    const QString url = GuideUrl(file);
    // The empty test comes first, so the desktop is never asked to open an empty address.
    if (url.isEmpty() || !QDesktopServices::openUrl(QUrl(url))) {
        // No viewer to hand it to: say where the guide is, or that it is missing.
        QDialog box(parent);
        box.setWindowTitle(QStringLiteral("Quorvil"));
        auto* layout = new QVBoxLayout(&box);
        // Turns the address back into a native path, selectable so that it can be copied into
        // another program.
        auto* where = new QLabel(
            url.isEmpty() ? QStringLiteral("The guides are not installed with this copy.")
                          : QStringLiteral("Open this file to read the guide:\n") +
                                Native(QUrl(url).toLocalFile()),
            &box);
        where->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(where);
        auto* ok = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
        QObject::connect(ok, &QDialogButtonBox::accepted, &box, &QDialog::accept);
        layout->addWidget(ok);
        box.exec();
    }
}

void ShowAbout(QWidget* parent, Core& core) {
    QDialog box(parent);
    box.setWindowTitle(QStringLiteral("About Quorvil"));
    auto* layout = new QVBoxLayout(&box);
    // Taken once, so Copy Details puts exactly the text on display on the clipboard.
    const QString text = About::Text(core);
    // Paths and versions only, set as plain text; the links are our own.
    auto* facts = new QLabel(text, &box);
    facts->setTextFormat(Qt::PlainText);
    facts->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(facts);
    auto* guides = new QLabel(&box);
    guides->setTextFormat(Qt::RichText);
    if (const QString readme = GuideUrl(QStringLiteral("README.md")); !readme.isEmpty()) {
        // Escaping keeps an ampersand or quote in the folder's name from breaking the markup. Both
        // addresses go into one arg() call, so a percent escape in the first cannot be taken for
        // the second's placeholder.
        guides->setText(QStringLiteral("Guides: <a href=\"%1\">README</a> &middot; "
                                       "<a href=\"%2\">writing a plugin</a>")
                            .arg(readme.toHtmlEscaped(),
                                 GuideUrl(QStringLiteral("plugins.md")).toHtmlEscaped()));
        guides->setOpenExternalLinks(true);
    } else {
        guides->setText(QStringLiteral("Guides: not installed with this copy."));
    }
    layout->addWidget(guides);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
    // The action role makes this button emit neither accepted nor rejected, so the box stays open
    // after copying.
    QPushButton* copy =
        buttons->addButton(QStringLiteral("&Copy Details"), QDialogButtonBox::ActionRole);
    QObject::connect(copy, &QPushButton::clicked, &box,
                     [text] { QGuiApplication::clipboard()->setText(text); });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    layout->addWidget(buttons);
    // Enter or Space pressed right away closes the box instead of copying.
    buttons->button(QDialogButtonBox::Ok)->setFocus();
    box.exec();
}

} // namespace

// The menu is appended, so call this after the other menus are added if Help is to stay last. The
// window is the context of each connection, which ends the connections when it is destroyed.
void Add(QMainWindow* window, Core& core) {
    QMenu* help = window->menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    QObject::connect(help->addAction(QStringLiteral("&Guides")), &QAction::triggered, window,
                     [window] { OpenGuide(window, QStringLiteral("README.md")); });
    QObject::connect(help->addAction(QStringLiteral("&Writing a Plugin")), &QAction::triggered,
                     window, [window] { OpenGuide(window, QStringLiteral("plugins.md")); });
    help->addSeparator();
    Core* c = &core;
    QObject::connect(help->addAction(QStringLiteral("&About Quorvil")), &QAction::triggered, window,
                     [window, c] { ShowAbout(window, *c); });
}

} // namespace HelpMenu
