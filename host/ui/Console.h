#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTextDocument>
#include <QtGlobal>

// The host's running log: timestamped coloured lines appended to one
// document, never trimmed. Widget-free; the console view only shows it.
namespace Colors {
// 0x00BBGGRR values, as every caller names them.
inline constexpr quint32 White = 0xFFFFFF;
inline constexpr quint32 Cyan = 0xFFFF00;
inline constexpr quint32 Green = 0x00FF00;
inline constexpr quint32 Yellow = 0x00FFFF;
inline constexpr quint32 Red = 0x0000FF;
inline constexpr quint32 Blue = 0xFF0000;
inline constexpr quint32 ScrollBar = 0x80000000; // system colour 0
// Where there is no desktop scheme to ask, the scroll-bar colour is this grey.
inline constexpr quint32 ScrollBarGrey = 0xC8C8C8;
} // namespace Colors

class Console : public QObject {
    Q_OBJECT
public:
    explicit Console(QObject* parent = nullptr);

    static QColor toColor(quint32 bgr);

    void ConsolePrint(const QString& text, quint32 color, const QString& text2 = {},
                      quint32 color2 = 0);
    // Bytes from the wire or the settings files, shown through the one text boundary.
    void ConsolePrint(const QByteArray& text, quint32 color, const QByteArray& text2 = {},
                      quint32 color2 = 0);
    void ConsoleStamp();
    void ConsoleAppend(const QString& text, quint32 color, const QString& text2 = {},
                       quint32 color2 = 0);

    QTextDocument* document() { return &m_doc; }
    // The whole log as plain text (CR LF line ends); handy for tests.
    QString plainText() const { return m_text; }
    int lineCount() const { return m_lines; }

signals:
    void lineWritten();

private:
    QTextDocument m_doc;
    QString m_text;
    int m_lines = 0;
};
