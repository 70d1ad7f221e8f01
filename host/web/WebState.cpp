/*
 * Turns the program's chat events, bot list changes and console lines into JSON messages for web
 * pages. Handlers only note what changed, in per-bot records and sets of bot ids, and call
 * schedule(); the timer then runs send(), which emits one batch and empties the notes. hello() and
 * channelOf() give whole snapshots, and the batches carry the differences after them. User names
 * are interned: channel lists, pending changes and kept lines all hold numbers into m_users, so a
 * number is good only while some bot's record refers to it.
 */
#include "WebState.h"

#include "events/BnetBot.h"
#include "program/Commands.h"
#include "program/Core.h"

#include <platform/Text.h>

#include <QJsonValue>

#include <algorithm>

namespace {

QString text(const QByteArray& bytes) {
    return platform::DecodeLine(bytes);
}

// The client's four letters as people read them: the wire has them backwards.
QByteArray productOf(const QByteArray& statstring) {
    if (statstring.size() < 4)
        return {};
    // The statstring "RATS" followed by more data gives "STAR"; whatever follows the first four
    // bytes is ignored.
    QByteArray p = statstring.left(4);
    std::reverse(p.begin(), p.end());
    // One character outside A-Z and 0-9 makes the whole result empty, which userEvent() takes as
    // "nothing learned" and keeps the product it had.
    for (char c : p)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return {};
    return p;
}

// Returns string literals, so a ConsoleLine can keep the bare pointer for as long as it likes.
const char* levelOf(quint32 color) {
    switch (color) {
    case Colors::Red:
        return "error";
    case Colors::Yellow:
        return "warn";
    case Colors::Blue:
        return "plugin";
    case Colors::Green:
        return "ok";
    default:
        return "info";
    }
}

constexpr qint32 kShowUser = 1, kJoin = 2, kLeave = 3, kChannel = 7, kFlags = 9;

} // namespace

WebState::WebState(Core& core, QObject* parent) : QObject(parent), m_core(core) {
    m_timer.setSingleShot(true);
    // Never early, as a coarse timer may be: at most BatchesPerSecond a second.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &WebState::send);
    // This is a plain callback and not a Qt connection, so it does not end by itself with this
    // object; the destructor clears it.
    m_core.chat.watcher = [this](qint16 botId, const ChatEventFields& e) { chatEvent(botId, e); };
    connect(&m_core.console, &Console::linePrinted, this, &WebState::consoleLine);
    BotListModel& list = core.botList;
    connect(&list, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& tl, const QModelIndex& br) {
                // The model counts rows from 0, Core from 1, hence the + 1 here and in the
                // handlers below.
                rowsChanged(tl.row() + 1, br.row() + 1);
            });
    connect(&list, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { rowsChanged(first + 1, last + 1); });
    connect(&list, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) {
                // This has to run before the rows go: afterwards botAt() would give the ids of the
                // bots that moved up into their place.
                for (int row = first + 1; row <= last + 1; ++row)
                    if (const int id = m_core.botAt(row)) {
                        m_removed.insert(id);
                        m_dirty.remove(id);
                        // The record is emptied in place and not erased, because m_bots is indexed
                        // by bot id and erasing would shift the records of other bots.
                        if (id < int(m_bots.size()))
                            m_bots[id] = Bot{};
                        m_watched.remove(id);
                        if (size_t(id) < m_shown.size())
                            m_shown[size_t(id)] = false;
                    }
                schedule();
            });
    // Rows below a removed one move up: their row numbers change.
    connect(
        &list, &QAbstractItemModel::rowsRemoved, this,
        [this](const QModelIndex&, int first, int) { rowsChanged(first + 1, m_core.rowCount()); });
    connect(&list, &QAbstractItemModel::modelReset, this, &WebState::everythingChanged);
}

WebState::~WebState() {
    // The callback holds this object's pointer, and a chat event after destruction would otherwise
    // call into freed memory.
    m_core.chat.watcher = nullptr;
}

// Gives the bot's record, growing the table when the id is new. Growth moves the records, so a
// reference from an earlier call must not be used after a call with a higher id.
WebState::Bot& WebState::botAt(int botId) {
    if (botId >= int(m_bots.size()))
        m_bots.resize(botId + 1);
    return m_bots[botId];
}

// Gives the number of a name, making one when it is new. The caller has to store the number in a
// bot's record before the next intern(), since a sweep there frees numbers no record holds. Adding
// to m_users can also move its entries, so references to them do not outlast a call.
quint32 WebState::intern(const QByteArray& name) {
    const auto it = m_ids.constFind(name);
    if (it != m_ids.cend())
        return *it;
    // Sweeping walks all bots, so it waits until the free numbers are used up and the table has
    // reached its limit. If the sweep frees nothing, the table simply grows below.
    if (m_freeIds.empty() && m_users.size() >= m_sweepAt)
        sweepNames();
    quint32 id;
    if (!m_freeIds.empty()) {
        id = m_freeIds.back();
        m_freeIds.pop_back();
        // A number used again starts with no product and flags 0, so nothing of the former name
        // shows under the new one.
        m_users[id] = {name, {}, 0};
    } else {
        id = quint32(m_users.size());
        m_users.push_back({name, {}, 0});
    }
    m_ids.insert(name, id);
    return id;
}

// Runs when no number is free: every number not in use is then a name to drop.
void WebState::sweepNames() {
    std::vector<bool> used(m_users.size());
    for (const Bot& b : m_bots) {
        // Pending joins and leaves count as use too: someone who has left is no longer in users,
        // but send() still needs the name.
        for (const std::vector<quint32>* ids : {&b.users, &b.joined, &b.left})
            for (quint32 id : *ids)
                used[id] = true;
        for (const Line& line : b.lines)
            used[line.user] = true;
        for (const Line& line : b.newLines)
            used[line.user] = true;
    }
    size_t alive = 0;
    for (quint32 id = 0; id < used.size(); ++id) {
        if (used[id]) {
            ++alive;
        } else {
            // The name is the key in m_ids, so it has to be taken out there before the entry is
            // cleared.
            m_ids.remove(m_users[id].name);
            m_users[id] = User{};
            m_freeIds.push_back(id);
        }
    }
    // With 3000 names alive the next sweep waits for a table of 6000; with 1000 it waits for
    // SweepFrom, 4096. Doubling keeps the cost of sweeps small against the names added between
    // them.
    m_sweepAt = std::max(size_t(SweepFrom), 2 * alive);
}

void WebState::setWatched(const QSet<int>& botIds) {
    // The old marks are cleared through the old set, so this must come before m_watched is
    // replaced.
    for (int id : std::as_const(m_watched))
        if (id < int(m_bots.size()))
            m_bots[id].watched = false;
    m_watched = botIds;
    m_shown.assign(m_bots.size(), false);
    for (int id : botIds) {
        botAt(id).watched = true;
        // botAt() may just have grown m_bots past the size m_shown was given above.
        if (size_t(id) >= m_shown.size())
            m_shown.resize(size_t(id) + 1);
        m_shown[size_t(id)] = true;
    }
}

int WebState::usersOf(int botId) const {
    return botId >= 0 && botId < int(m_bots.size()) ? int(m_bots[botId].users.size()) : 0;
}

void WebState::chatEvent(qint16 botId, const ChatEventFields& e) {
    if (botId <= 0)
        return;
    // These events are followed for every bot, shown or not: the user count is part of each bot's
    // row, and a page opening a channel later needs its full list.
    const bool userOrChannel =
        e.id == kChannel || e.id == kShowUser || e.id == kJoin || e.id == kLeave || e.id == kFlags;
    // Most of a busy channel is lines for bots no page shows: they are
    // passed over before the bot's record is looked at.
    if (!userOrChannel && (size_t(botId) >= m_shown.size() || !m_shown[size_t(botId)]))
        return;
    Bot& b = botAt(botId);
    switch (e.id) {
    case kChannel:
        b.channel = e.text;
        b.users.clear();
        b.lines.clear();
        // The reset makes send() pass on the whole channel through channelOf(), so differences
        // gathered for the former channel are dropped.
        if (b.watched) {
            b.reset = true;
            b.joined.clear();
            b.left.clear();
            b.newLines.clear();
        }
        break;
    case kShowUser:
    case kJoin:
    case kFlags:
        if (!userEvent(b, e))
            return;
        break;
    case kLeave:
        if (!leaveEvent(b, e.username))
            return;
        break;
    default:
        // Talk, emotes, whispers, notices and errors: lines of the channel
        // view, kept for the bots a page shows only. In a busy channel every
        // bot hears every line; keeping them all would cost the program a
        // good share of its time in memory traffic for lines nobody reads.
        // A line leaves the bot's row as it was.
        lineEvent(b, e);
        schedule();
        return;
    }
    m_dirty.insert(botId); // its users count
    schedule();
}

// A user shown, joining or changing flags; false when the bot's row stays as it was.
bool WebState::userEvent(Bot& b, const ChatEventFields& e) {
    const quint32 id = intern(e.username);
    User& u = m_users[id];
    // A flags event's text is not read as a statstring; the product learned earlier stays. The
    // entry is shared by all bots that see this name.
    if (e.id != kFlags) {
        if (const QByteArray p = productOf(e.text); !p.isEmpty())
            u.product = p;
    }
    u.flags = e.flags;
    // The list is sorted by number, not by name. With {3, 7, 9} and id 8, the search stops at 9
    // and inserting there gives {3, 7, 8, 9}.
    const auto at = std::lower_bound(b.users.begin(), b.users.end(), id);
    const bool known = at != b.users.end() && *at == id;
    if (!known && e.id != kFlags)
        b.users.insert(at, id);
    // While a reset is pending the whole list goes out anyway. A flags change travels in joined as
    // well, because userJson() carries the flags.
    if (b.watched && !b.reset && (!known || e.id == kFlags)) {
        b.joined.push_back(id);
        // A flags change returns false and chatEvent() then leaves before its own schedule(), so
        // the timer has to be started here.
        schedule();
    }
    return !known && e.id != kFlags; // a flags change neither counts nor speaks
}

bool WebState::leaveEvent(Bot& b, const QByteArray& name) {
    // Looks the name up without intern(), so a leave by someone never seen takes no number.
    const auto found = m_ids.constFind(name);
    if (found == m_ids.cend())
        return false;
    const auto at = std::lower_bound(b.users.begin(), b.users.end(), *found);
    if (at == b.users.end() || *at != *found)
        return false;
    b.users.erase(at);
    if (b.watched && !b.reset)
        b.left.push_back(*found);
    return true;
}

void WebState::lineEvent(Bot& b, const ChatEventFields& e) {
    Line line{e.id, intern(e.username), e.text};
    b.lines.push_back(line);
    // The two lists have separate limits: lines holds what a page gets on opening the channel,
    // newLines what the next batch adds. In both the oldest line goes first.
    if (b.lines.size() > size_t(LinesKept))
        b.lines.erase(b.lines.begin());
    if (!b.reset) {
        b.newLines.push_back(std::move(line));
        if (b.newLines.size() > size_t(LinesPerBatch))
            b.newLines.erase(b.newLines.begin());
    }
}

void WebState::ownLine(int botId, const QByteArray& said) {
    QByteArray name = m_core.nameOf(botId);
    ChatEventFields e;
    // An id that matches no case in chatEvent() falls to its default, so our own line is filtered
    // and kept like any line heard.
    e.id = -1; // our own line
    e.username = name;
    e.text = said;
    chatEvent(qint16(botId), e);
}

void WebState::rowsChanged(int firstRow, int lastRow) {
    for (int row = firstRow; row <= lastRow && row <= m_core.rowCount(); ++row)
        if (const int id = m_core.botAt(row)) {
            m_dirty.insert(id);
            // A bot back in the list before the batch goes out must not be reported as removed.
            m_removed.remove(id);
            // A bot that left the server sees nobody any more.
            const Commands::BotState state =
                Commands::StateOf(m_core.botList.text(row, BotListModel::Status));
            if (id < int(m_bots.size()) && !m_bots[id].users.empty() &&
                state != Commands::BotState::InChannel && state != Commands::BotState::Connecting) {
                m_bots[id].users.clear();
                // For a watched bot the reset sends the emptied list to the page; other bots have
                // only their row updated.
                m_bots[id].reset = m_watched.contains(id);
            }
        }
    schedule();
}

void WebState::everythingChanged() {
    rowsChanged(1, m_core.rowCount());
}

void WebState::consoleLine(const QString& stamp, const QString& text1, quint32 color,
                           const QString& text2, quint32 color2) {
    QString whole = text1 + text2;
    while (whole.endsWith(QLatin1Char('\n')) || whole.endsWith(QLatin1Char('\r')))
        whole.chop(1);
    // A line of one part takes its level from that part. Of two parts the second decides, unless
    // the first is cyan: yellow then red gives "error", cyan then red gives "info".
    const quint32 tells = text2.isEmpty() || color == Colors::Cyan ? color : color2;
    m_console.push_back({stamp, levelOf(tells), std::move(whole)});
    if (m_console.size() > size_t(ConsoleKept))
        m_console.pop_front();
    ++m_newConsole;
    schedule();
}

// The first change after a batch starts the timer; the changes after it
// find it running. A batch goes out no sooner than 1000 / BatchesPerSecond
// ms after the last one.
void WebState::schedule() {
    if (m_timer.isActive())
        return;
    constexpr qint64 every = 1000 / BatchesPerSecond;
    // With 100 ms between batches, a change 30 ms after the last one waits 70 ms, and one after
    // 250 ms waits 0. Before the first batch the clock is not valid, and the wait is 0 too.
    const qint64 since = m_sinceBatch.isValid() ? m_sinceBatch.elapsed() : every;
    m_timer.start(int(std::max<qint64>(0, every - since)));
}

QJsonArray WebState::botRow(int botId) {
    const Commands::BotStatus s = Commands::StatusOf(m_core, botId);
    // The values go by position, without keys, so the order is part of the format and a value put
    // in the middle shifts those after it.
    return QJsonArray{botId,
                      s.row,
                      text(s.name),
                      text(productOf(s.product)),
                      text(s.server),
                      text(s.channel),
                      text(s.statusText),
                      QString::fromLatin1(Commands::StateName(s.state)),
                      usersOf(botId),
                      text(s.plugin)};
}

QJsonArray WebState::userJson(quint32 id) const {
    const User& u = m_users[id];
    return QJsonArray{text(u.name), QString::fromLatin1(u.product), u.flags};
}

QJsonArray WebState::lineJson(const Line& line) const {
    return QJsonArray{line.kind, text(m_users[line.user].name), text(line.text)};
}

QJsonArray WebState::consoleJson(const ConsoleLine& line) {
    return QJsonArray{line.stamp, QString::fromLatin1(line.level), line.text};
}

QJsonObject WebState::hello() {
    QJsonArray bots;
    for (int row = 1; row <= m_core.rowCount(); ++row)
        if (const int id = m_core.botAt(row))
            bots.append(botRow(id));
    // Lines not yet in a batch come in the next one, to this page too.
    QJsonArray console;
    // With 500 lines kept and 20 of them new, the first 480 are sent. The new count can exceed the
    // lines kept; min() then stops at the beginning and none are sent.
    const auto batched = m_console.end() - std::min(size_t(m_newConsole), m_console.size());
    for (auto it = m_console.begin(); it != batched; ++it)
        console.append(consoleJson(*it));
    return QJsonObject{{QStringLiteral("t"), QStringLiteral("hello")},
                       {QStringLiteral("bots"), bots},
                       {QStringLiteral("console"), console}};
}

QJsonObject WebState::channelOf(int botId) {
    Bot& b = botAt(botId);
    QJsonArray users, lines;
    for (quint32 id : b.users)
        users.append(userJson(id));
    for (const Line& line : b.lines)
        lines.append(lineJson(line));
    // The snapshot already contains the pending changes, so they are dropped here and not repeated
    // in the next batch.
    b.reset = false;
    b.joined.clear();
    b.left.clear();
    b.newLines.clear();
    return QJsonObject{{QStringLiteral("bot"), botId},
                       {QStringLiteral("reset"), true},
                       {QStringLiteral("channel"), text(b.channel)},
                       {QStringLiteral("users"), users},
                       {QStringLiteral("lines"), lines}};
}

// The console lines since the last batch: the newest ones, which the
// console keeps, as it keeps more than a batch holds; the others counted.
void WebState::addNewConsole(QJsonObject& message) {
    static_assert(ConsolePerBatch <= ConsoleKept);
    // With 250 new lines, the last 200 are sent and consoleSkipped is 50.
    const int shown = std::min(m_newConsole, ConsolePerBatch);
    QJsonArray console;
    for (auto it = m_console.end() - shown; it != m_console.end(); ++it)
        console.append(consoleJson(*it));
    message.insert(QStringLiteral("console"), console);
    if (m_newConsole > shown)
        message.insert(QStringLiteral("consoleSkipped"), m_newConsole - shown);
    m_newConsole = 0;
}

void WebState::send() {
    m_timer.stop();
    // Started before the work below, so the time spent building the batch counts towards the
    // interval.
    m_sinceBatch.start();
    QJsonObject message{{QStringLiteral("t"), QStringLiteral("batch")}};
    QJsonArray bots;
    for (int id : std::as_const(m_dirty))
        if (m_core.rowOf(id))
            bots.append(botRow(id));
    m_dirty.clear();
    if (!bots.isEmpty())
        message.insert(QStringLiteral("bots"), bots);
    if (!m_removed.isEmpty()) {
        QJsonArray removed;
        for (int id : std::as_const(m_removed))
            removed.append(id);
        message.insert(QStringLiteral("removed"), removed);
        m_removed.clear();
    }
    if (m_newConsole > 0)
        addNewConsole(message);
    QJsonArray channels;
    for (int id : std::as_const(m_watched)) {
        if (id >= int(m_bots.size()))
            continue;
        Bot& b = m_bots[id];
        if (b.reset) {
            // channelOf() also clears the reset and the pending lists, so the next batch goes back
            // to differences.
            channels.append(channelOf(id));
            continue;
        }
        if (b.joined.empty() && b.left.empty() && b.newLines.empty())
            continue;
        QJsonArray joined, left, lines;
        for (quint32 u : b.joined)
            joined.append(userJson(u));
        for (quint32 u : b.left)
            left.append(text(m_users[u].name));
        for (const Line& line : b.newLines)
            lines.append(lineJson(line));
        b.joined.clear();
        b.left.clear();
        b.newLines.clear();
        channels.append(QJsonObject{{QStringLiteral("bot"), id},
                                    {QStringLiteral("channel"), text(b.channel)},
                                    {QStringLiteral("joined"), joined},
                                    {QStringLiteral("left"), left},
                                    {QStringLiteral("lines"), lines}});
    }
    if (!channels.isEmpty())
        message.insert(QStringLiteral("channels"), channels);
    // The "t" entry is always there, so a size of 1 means nothing changed and no message goes out.
    if (message.size() > 1)
        emit batch(message);
}
