#pragma once

#include "console/MessageDoor.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QPointer>
#include <QShortcut>
#include <QWidget>

#include <functional>

// The real door: a modal message box with an OK button, over the window the
// message is about — the one `parentFor` names when the box opens. Its text
// is plain text: it often holds a bot's or a server's words. When it closes,
// the window that was active before has the keyboard again.
class WidgetDoor : public MessageDoor {
  public:
    explicit WidgetDoor(std::function<QWidget*()> parentFor) : m_parentFor(std::move(parentFor)) {}
    void show(Icon icon, const QString& text) override {
        run(icon == Icon::Error         ? QMessageBox::Critical
            : icon == Icon::Information ? QMessageBox::Information
                                        : QMessageBox::NoIcon,
            text, QMessageBox::Ok, QMessageBox::Ok);
    }
    bool ask(const QString& question) override {
        return run(QMessageBox::Question, question, QMessageBox::Yes | QMessageBox::No,
                   QMessageBox::No) == QMessageBox::Yes;
    }

  private:
    int run(QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons,
            QMessageBox::StandardButton preferred) {
        const QPointer<QWidget> before = QApplication::activeWindow();
        QWidget* parent = m_parentFor ? m_parentFor() : nullptr;
        QMessageBox box(icon, QStringLiteral("Quorvil"), text, buttons, parent);
        box.setTextFormat(Qt::PlainText);
        box.setDefaultButton(preferred);
        // Ctrl+C copies the message, to paste into a question or a report,
        // as message boxes do on other desktops.
        auto* copy = new QShortcut(QKeySequence::Copy, &box);
        QObject::connect(copy, &QShortcut::activated, &box,
                         [text] { QGuiApplication::clipboard()->setText(text); });
        const int answer = box.exec();
        if (before && before->isVisible() && !before->isMinimized()) {
            before->raise();
            before->activateWindow();
        }
        return answer;
    }

    std::function<QWidget*()> m_parentFor;
};
