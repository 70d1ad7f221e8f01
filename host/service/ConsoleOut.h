#pragma once

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdio>
#include <vector>

class Core;

// The console of a run without windows: each console line once on standard
// output, as "2026-12-25 09:15:02 INFO  [alpha] alpha has connected to BNCS",
// coloured only on a terminal (and not with NO_COLOR set), so the systemd
// journal gets plain lines; and the same lines in Quorvil.log in the program
// folder, which is rotated by size (Quorvil.log.1 is the one before).
class ConsoleOut : public QObject {
    Q_OBJECT
  public:
    struct Options {
        FILE* out = stdout; // null: no standard output
        bool colour = false;
        QString logPath; // empty: no log file
        qint64 logMaxBytes = 5 << 20;
        int logKeep = 3; // rotated files kept beside the current one
    };
    ConsoleOut(Core& core, Options options, QObject* parent = nullptr);
    ~ConsoleOut() override;

    // The text of one line as written (without colour codes); for tests.
    static QByteArray format(const QString& date, const QString& stamp, const char* level,
                             const QByteArray& bot, const QString& text);
    static const char* levelOf(quint32 colour);
    // The bot a console line is about: its first word names it (a bot's
    // display name), or it is "Bot <id> ..."; 0 when it is about none.
    int botOf(const QString& text);

    // Everything written so far reaches the file.
    void flush();

  private:
    void print(const QString& stamp, const QString& text, quint32 colour, const QString& text2,
               quint32 colour2);
    void writeLog(const QByteArray& line);
    void rotate();
    void rebuildNames();
    void renamed(int firstRow, int lastRow);

    Core& m_core;
    Options m_options;
    QFile m_log;
    qint64 m_logSize = 0;
    QTimer m_flush;
    QHash<QString, int> m_botByName;
    std::vector<QString> m_nameOf; // by BotId
};
