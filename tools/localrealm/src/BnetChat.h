#pragma once

#include "ChannelModel.h"

#include <QByteArray>
#include <QHash>
#include <QObject>

#include <functional>

namespace localrealm {

struct ChatCommand;

// Where the chat's bytes go: to one client, or to every client reading a channel (all but
// `except`, 0 none), and who reads which channel (a lower-case name).
struct ChatOutput {
    std::function<void(int clientId, const QByteArray& bytes)> send;
    std::function<void(const QByteArray& channel, const QByteArray& bytes, int except)> share;
    std::function<void(int clientId, const QByteArray& channel)> enter;
    std::function<void(int clientId)> leave;
};

// The chat phase of the Battle.net side: channels, talk, whispers, emotes and the few slash
// commands the realm knows, for clients and simulated users alike. It writes through the
// output it is given and never touches a socket itself.
class BnetChat : public QObject {
    Q_OBJECT

  public:
    BnetChat(QByteArray firstChannel, ChatOutput output, QObject* parent = nullptr);

    struct Entry {
        QByteArray uniqueName;
        QByteArray statstring;
    };
    // Puts a logged-on client into chat (not yet into a channel).
    Entry enterChat(int clientId, const QByteArray& account, const QByteArray& product,
                    qint32 ping);
    void leaveChat(int clientId);
    void setPing(int clientId, qint32 ping);

    // SID_GETCHANNELLIST, SID_JOINCHANNEL and SID_CHATCOMMAND of a client in chat.
    void handle(int clientId, quint8 id, const QByteArray& packet);

    // A simulated user sits in the first channel; returns its (negative) id.
    int addSimulatedUser(const QByteArray& name, const QByteArray& statstring, qint32 ping);
    void say(int memberId, const QByteArray& text);

    int broadcastChat(int lines, const QByteArray& channel);
    int broadcastInfo(const QByteArray& text);

    const ChannelModel& model() const { return model_; }
    const QByteArray& firstChannel() const { return firstChannel_; }

  signals:
    void logLine(const QString& line);
    void joinedChannel(const QByteArray& uniqueName, const QByteArray& channel);
    void chatRelayed(const QByteArray& channel, const QByteArray& speaker, const QByteArray& text);
    void emoteRelayed(const QByteArray& channel, const QByteArray& speaker, const QByteArray& text);
    void whisperRelayed(const QByteArray& from, const QByteArray& to, const QByteArray& text);

  private:
    void deliver(const Deliveries& deliveries);
    // The ShowUser events of everyone in the channel but its last joiner, in join order.
    const QByteArray& shownMembers(const QByteArray& key);
    void tell(int clientId, quint32 eventId, const QByteArray& text);
    void join(int memberId, const QByteArray& channel);
    void command(int clientId, const QByteArray& line);
    // A whisper from `name`, and the answer a simulated user gives.
    void whisper(int clientId, const QByteArray& name, const ChatCommand& cmd);
    void sendNews(int clientId);
    void sendChannelList(int clientId);

    QByteArray firstChannel_;
    ChatOutput out_;
    ChannelModel model_;
    // By channel: the ShowUser events of its first `count` members, made for the model's
    // stamp, so a joiner's list in a channel of thousands is not made anew each time.
    struct Roster {
        QByteArray shown;
        int count = 0;
        quint64 stamp = 0;
    };
    QHash<QByteArray, Roster> rosters_;
    int nextSimulatedId_ = -1;
};

// The SID_CHATEVENT packet of one event, made or added at the end of `out`.
QByteArray chatEventPacket(const ChatEvent& event);
void appendChatEventPacket(QByteArray& out, const ChatEvent& event);

} // namespace localrealm
