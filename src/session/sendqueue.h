#pragma once

#include "session/chatevent.h"
#include "session/sendpacing.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

/*!
    SendQueue holds the lines the user starts until their turn comes, by the pace of SendPacing: a burst
    leaves at once, then one line at each interval. A line is shown (its echo) as it leaves, not before.
    Lines that answer the server (registration, PONG) and the QUIT of Close do not wait here.

    The connection is asked before each line; once it has gone, nothing queued leaves any more, and the
    lines wait for the session to take them (takeAll()) and say that they were not sent.
*/
class SendQueue : public QObject {
    Q_OBJECT
public:
    struct Queued {
        QString line;
        std::optional<ChatEvent> echo;
    };
    struct Sink {
        std::function<bool()> connected;
        /*! Sends one line; false when it could not go. */
        std::function<bool(const QString& line)> send;
        std::function<void(const ChatEvent& echo)> show;
    };

    SendQueue(SendPacing pacing, std::function<double()> clock, Sink sink, QObject* parent = nullptr);

    void enqueue(const QString& line, std::optional<ChatEvent> echo = std::nullopt);
    /*! Drops every line still waiting, and forgets the pace: the next connection starts with a full burst. */
    void clear();
    /*! Takes every line still waiting, in their order, and forgets the pace as clear() does. */
    QList<Queued> takeAll();
    bool isEmpty() const { return m_lines.isEmpty(); }

private:
    void sendDue();

    SendPacing m_pacing;
    std::function<double()> m_clock;
    Sink m_sink;
    QList<Queued> m_lines;
    QTimer m_timer;
};
