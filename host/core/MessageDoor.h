#pragma once

#include <QString>
#include <QStringList>

// Every modal message of the program goes through this one door: the real
// one shows a message box, the test one records the text and returns.
class MessageDoor {
  public:
    enum class Icon { None, Information, Error };
    virtual ~MessageDoor() = default;
    virtual void show(Icon icon, const QString& text) = 0;
};

class RecordingDoor : public MessageDoor {
  public:
    void show(Icon icon, const QString& text) override {
        icons.append(icon);
        texts.append(text);
    }
    QList<Icon> icons;
    QStringList texts;
};
