#pragma once

#include "MessageDoor.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

// The real door: a modal message box with an OK button.
class WidgetDoor : public MessageDoor {
public:
    explicit WidgetDoor(QWidget* parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget* parent) { m_parent = parent; }
    void show(Icon icon, const QString& text) override {
        QMessageBox box(icon == Icon::Error         ? QMessageBox::Critical
                        : icon == Icon::Information ? QMessageBox::Information
                                                    : QMessageBox::NoIcon,
                        QStringLiteral("Quorvil"), text, QMessageBox::Ok, m_parent);
        box.exec();
    }

private:
    QPointer<QWidget> m_parent;
};
