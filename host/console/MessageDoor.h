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
    // A question with Yes and No; true for Yes. A door that cannot ask says No.
    virtual bool ask(const QString& question) {
        Q_UNUSED(question);
        return false;
    }
};

class RecordingDoor : public MessageDoor {
  public:
    void show(Icon icon, const QString& text) override {
        icons.append(icon);
        texts.append(text);
    }
    bool ask(const QString& question) override {
        questions.append(question);
        return answer;
    }
    QList<Icon> icons;
    QStringList texts;
    QStringList questions;
    bool answer = true;
};
