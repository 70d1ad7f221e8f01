#include "BotSocket.h"

QAbstractSocket::SocketState BotSocket::state() const {
    switch (m_stream.state()) {
    case transport::Stream::State::Connected:
        return QAbstractSocket::ConnectedState;
    case transport::Stream::State::Connecting:
        return QAbstractSocket::ConnectingState;
    case transport::Stream::State::Unconnected:
        break;
    }
    return QAbstractSocket::UnconnectedState;
}
