#include "Console.h"

#include <platform/BgrColor.h>
#include <platform/Text.h>

#include <QTextCursor>
#include <QTextCharFormat>
#include <QTime>

Console::Console(QObject* parent) : QObject(parent) {
    m_doc.setUndoRedoEnabled(false);
}

QColor Console::toColor(quint32 bgr) {
    if (bgr & 0x80000000u)
        bgr = Colors::ScrollBarGrey;
    return platform::FromBgr(bgr);
}

void Console::ConsolePrint(const QString& text, quint32 color, const QString& text2,
                           quint32 color2) {
    const QString crlf = QStringLiteral("\r\n");
    ConsoleStamp();
    if (text2.isEmpty())
        ConsoleAppend(text + crlf, color);
    else
        ConsoleAppend(text, color, text2 + crlf, color2);
}

void Console::ConsolePrint(const QByteArray& text, quint32 color, const QByteArray& text2,
                           quint32 color2) {
    ConsolePrint(platform::DecodeText(text), color, platform::DecodeText(text2), color2);
}

void Console::ConsoleStamp() {
    ConsoleAppend(QLatin1Char('[') + QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) +
                      QStringLiteral("] "),
                  Colors::White);
}

void Console::ConsoleAppend(const QString& text, quint32 color, const QString& text2,
                            quint32 color2) {
    // Always at the very end, whatever the view has selected: a cursor of our
    // own, independent of any view's cursor. The document keeps LF paragraphs;
    // the CR of CR LF is dropped there but kept in the plain log.
    const int before = m_lines;
    auto insert = [this](const QString& run, quint32 c) {
        QTextCursor cursor(&m_doc);
        cursor.movePosition(QTextCursor::End);
        QTextCharFormat fmt;
        fmt.setForeground(toColor(c));
        QString shown = run;
        shown.remove(QLatin1Char('\r'));
        cursor.insertText(shown, fmt);
        m_text += run;
        m_lines += int(run.count(QLatin1Char('\n')));
    };
    insert(text, color);
    if (!text2.isEmpty())
        insert(text2, color2);
    if (m_lines != before)
        emit lineWritten();
}
