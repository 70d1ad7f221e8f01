/*
 * Copies each console line to an output stream and a log file, either of which may be absent, with
 * the date, time, level and bot name in front. Console's linePrinted signal drives print, which
 * finds the bot through botOf, builds the line with format and hands it to writeLog. The two name
 * tables behind botOf follow the bot list through its model signals. writeLog starts a new file
 * when the size limit would be passed, and a short timer flushes what has been written.
 */
#include "ConsoleOut.h"

#include "program/Core.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

namespace {

// The nearest terminal colour for each console colour.
const char* ansiOf(quint32 colour) {
    switch (colour) {
    case Colors::Red:
        return "\x1b[31m";
    case Colors::Green:
        return "\x1b[32m";
    case Colors::Yellow:
        return "\x1b[33m";
    case Colors::Blue:
        return "\x1b[34m";
    case Colors::Cyan:
        return "\x1b[36m";
    case Colors::ScrollBar:
        return "\x1b[90m";
    default:
        return "";
    }
}

QString withoutLineEnd(QString text) {
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return text;
}

} // namespace

ConsoleOut::ConsoleOut(Core& core, Options options, QObject* parent)
    : QObject(parent), m_core(core), m_options(std::move(options)) {
    if (m_options.out)
        std::setvbuf(m_options.out, nullptr, _IOLBF, 0); // one line at a time into a pipe
    if (!m_options.logPath.isEmpty()) {
        m_log.setFileName(m_options.logPath);
        if (m_log.open(QIODevice::WriteOnly | QIODevice::Append)) {
            m_log.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
            // Appending goes on from an earlier run's file, so its size counts towards the limit.
            m_logSize = m_log.size();
        }
    }
    m_flush.setInterval(500);
    // Started by the first write after a flush and not restarted by later ones, so steady output
    // cannot keep putting the flush off.
    m_flush.setSingleShot(true);
    connect(&m_flush, &QTimer::timeout, this, &ConsoleOut::flush);
    connect(&core.console, &Console::linePrinted, this, &ConsoleOut::print);

    BotListModel& list = core.botList;
    connect(&list, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& tl, const QModelIndex& br) {
                // Only a change that touches the Name column matters. Model rows count from 0 and
                // the core's from 1, hence the added 1.
                if (tl.column() <= BotListModel::Name && br.column() >= BotListModel::Name)
                    renamed(tl.row() + 1, br.row() + 1);
            });
    connect(&list, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { renamed(first + 1, last + 1); });
    // A full rebuild, because renamed visits only rows that exist and would keep the name of a bot
    // that is gone.
    connect(&list, &QAbstractItemModel::rowsRemoved, this, &ConsoleOut::rebuildNames);
    connect(&list, &QAbstractItemModel::modelReset, this, &ConsoleOut::rebuildNames);
    rebuildNames();
}

ConsoleOut::~ConsoleOut() {
    flush();
}

const char* ConsoleOut::levelOf(quint32 colour) {
    switch (colour) {
    case Colors::Red:
        return "ERROR";
    case Colors::Yellow:
        return "WARN";
    case Colors::Blue:
        return "PLUGIN";
    default:
        return "INFO";
    }
}

QByteArray ConsoleOut::format(const QString& date, const QString& stamp, const char* level,
                              const QByteArray& bot, const QString& text) {
    // The level is padded to six characters, the length of PLUGIN, so the bot field starts in the
    // same column on every level.
    QByteArray line =
        date.toUtf8() + ' ' + stamp.toUtf8() + ' ' + QByteArray(level).leftJustified(6);
    line += bot.isEmpty() ? QByteArray("-") : '[' + bot + ']';
    line += ' ' + text.toUtf8();
    return line;
}

void ConsoleOut::rebuildNames() {
    m_botByName.clear();
    m_nameOf.clear();
    renamed(1, m_core.rowCount());
}

void ConsoleOut::renamed(int firstRow, int lastRow) {
    for (int row = firstRow; row <= lastRow && row <= m_core.rowCount(); ++row) {
        const int id = m_core.mappedBot(row);
        if (id <= 0)
            continue;
        if (id >= int(m_nameOf.size()))
            m_nameOf.resize(id + 1);
        const QString name = QString::fromUtf8(m_core.GetBotName(row));
        QString& old = m_nameOf[id];
        if (old == name)
            continue;
        // Two bots may share a name, and the table then holds the later one. If bots 1 and 2 are
        // both "ops", renaming bot 1 must leave the entry that points to 2.
        if (m_botByName.value(old) == id)
            m_botByName.remove(old);
        old = name;
        if (!name.isEmpty())
            m_botByName.insert(name, id);
    }
}

int ConsoleOut::botOf(const QString& text) {
    // Takes "Bot 3 ..." only when the second word is a plain number and that bot exists; otherwise
    // the first word is tried as a name.
    if (text.startsWith(QLatin1String("Bot "))) {
        bool ok = false;
        const int id = text.section(QLatin1Char(' '), 1, 1).toInt(&ok);
        if (ok && m_core.botExists(id))
            return id;
    }
    // Stopping at the apostrophe lets "alpha's" find the bot alpha. No match gives 0, which print
    // shows as "-".
    qsizetype end = 0;
    while (end < text.size() && text[end] != QLatin1Char(' ') && text[end] != QLatin1Char('\''))
        ++end;
    return m_botByName.value(text.left(end), 0);
}

// The level follows one colour: a green part followed by a red one makes an ERROR line, while a
// cyan first part keeps it at INFO whatever follows. The log gets no colour codes.
void ConsoleOut::print(const QString& stamp, const QString& rawText, quint32 colour,
                       const QString& rawText2, quint32 colour2) {
    const QString text = withoutLineEnd(rawText);
    const QString text2 = withoutLineEnd(rawText2);
    // The echo of the send box is its label and the words: the words tell.
    const quint32 tells = text2.isEmpty() || colour == Colors::Cyan ? colour : colour2;
    const QString whole = text + text2;
    const int bot = botOf(whole);
    const QByteArray name = bot ? m_core.nameOf(bot) : QByteArray();
    const QString date = QDate::currentDate().toString(Qt::ISODate);
    const QByteArray line = format(date, stamp, levelOf(tells), name, whole);
    if (m_options.out) {
        if (m_options.colour) {
            QByteArray shown = format(date, stamp, levelOf(tells), name, {});
            shown += ansiOf(colour) + text.toUtf8();
            // The reset is needed because ansiOf gives nothing for a colour it does not know, and
            // the first colour would run on.
            if (!text2.isEmpty())
                shown += QByteArray("\x1b[0m") + ansiOf(colour2) + text2.toUtf8();
            shown += "\x1b[0m\n";
            std::fwrite(shown.constData(), 1, size_t(shown.size()), m_options.out);
        } else {
            std::fwrite(line.constData(), 1, size_t(line.size()), m_options.out);
            std::fputc('\n', m_options.out);
        }
    }
    writeLog(line + '\n');
}

void ConsoleOut::writeLog(const QByteArray& line) {
    if (!m_log.isOpen())
        return;
    // With a limit of 1000, a file of 990 and a line of 20 rotate first. An empty file never
    // rotates, so a line longer than the limit is still written.
    if (m_logSize > 0 && m_logSize + line.size() > m_options.logMaxBytes)
        rotate();
    // Asked again because rotate closes the file and may fail to open the new one.
    if (!m_log.isOpen())
        return;
    m_log.write(line);
    m_logSize += line.size();
    if (!m_flush.isActive())
        m_flush.start();
}

void ConsoleOut::rotate() {
    m_log.close();
    const QString base = m_options.logPath;
    auto numbered = [&base](int n) { return base + QLatin1Char('.') + QString::number(n); };
    QFile::remove(numbered(m_options.logKeep));
    // From the highest number down, since QFile::rename does not overwrite. Keeping 3 removes .3,
    // then moves .2 to .3, .1 to .2 and the log itself to .1.
    for (int n = m_options.logKeep - 1; n >= 1; --n)
        if (QFileInfo::exists(numbered(n)))
            QFile::rename(numbered(n), numbered(n + 1));
    if (m_options.logKeep >= 1)
        QFile::rename(base, numbered(1));
    else
        QFile::remove(base);
    m_logSize = 0;
    if (m_log.open(QIODevice::WriteOnly | QIODevice::Append))
        m_log.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

void ConsoleOut::flush() {
    if (m_log.isOpen())
        m_log.flush();
    if (m_options.out)
        std::fflush(m_options.out);
}
