#pragma once

#include "core/MessageDoor.h"

#include <QMessageBox>
#include <QWidget>

#include <functional>

// The real door: a modal message box with an OK button, over the window the
// message is about — the one `parentFor` names when the box opens.
class WidgetDoor : public MessageDoor {
  public:
    explicit WidgetDoor(std::function<QWidget*()> parentFor) : m_parentFor(std::move(parentFor)) {}
    void show(Icon icon, const QString& text) override {
        QWidget* parent = m_parentFor ? m_parentFor() : nullptr;
        QMessageBox box(icon == Icon::Error         ? QMessageBox::Critical
                        : icon == Icon::Information ? QMessageBox::Information
                                                    : QMessageBox::NoIcon,
                        QStringLiteral("Quorvil"), text, QMessageBox::Ok, parent);
        box.exec();
    }

  private:
    std::function<QWidget*()> m_parentFor;
};
