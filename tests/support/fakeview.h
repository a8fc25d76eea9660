#pragma once

#include "document/channellist.h"
#include "session/chatsession.h"
#include "session/chatview.h"
#include "transcript/shownlines.h"

#include <QList>
#include <QPair>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <variant>

/*!
    The events in a form a test compares and prints: each event's kind and fields, in the order the kind
    declares them ("Kicked{op, bob, #c, flood, false}"), its stamp after it when it has one. A table of
    expected events holds ChatEvents as the session makes them, and the check compares described(...) of both.
*/
namespace eventtext {
// Converts to any field's type: how many of these an event's braces take is how many fields it has.
struct AnyField {
    template <class T> operator T() const;
};

template <class Kind, class... Fields> constexpr int fieldCount()
{
    if constexpr (requires { Kind{Fields{}..., AnyField{}}; })
        return fieldCount<Kind, Fields..., AnyField>();
    else
        return int(sizeof...(Fields));
}

template <class Kind> auto fieldsOf(const Kind& kind)
{
    constexpr int count = fieldCount<Kind>();
    static_assert(count <= 6, "an event of more fields than fieldsOf() names");
    if constexpr (count == 0) {
        return std::tie();
    } else if constexpr (count == 1) {
        const auto& [a] = kind;
        return std::tie(a);
    } else if constexpr (count == 2) {
        const auto& [a, b] = kind;
        return std::tie(a, b);
    } else if constexpr (count == 3) {
        const auto& [a, b, c] = kind;
        return std::tie(a, b, c);
    } else if constexpr (count == 4) {
        const auto& [a, b, c, d] = kind;
        return std::tie(a, b, c, d);
    } else if constexpr (count == 5) {
        const auto& [a, b, c, d, e] = kind;
        return std::tie(a, b, c, d, e);
    } else {
        const auto& [a, b, c, d, e, f] = kind;
        return std::tie(a, b, c, d, e, f);
    }
}

template <class Field> QString fieldText(const Field& field)
{
    if constexpr (std::is_same_v<Field, QString>)
        return field;
    else if constexpr (std::is_same_v<Field, bool>)
        return field ? QStringLiteral("true") : QStringLiteral("false");
    else if constexpr (std::is_enum_v<Field>)
        return QString::number(qint64(field));
    else
        return QString::number(field);
}

/*! The kind's name without its namespace: "Kicked". */
template <class Kind> QString kindName()
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(Kind).name(), nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 ? demangled : typeid(Kind).name());
    std::free(demangled);
    return name.mid(name.lastIndexOf(u':') + 1);
}
} // namespace eventtext

/*! The kind of \a event by name: "Joined". */
inline QString kindOf(const ChatEvent& event)
{
    return std::visit([](const auto& kind) { return eventtext::kindName<std::decay_t<decltype(kind)>>(); }, event.body);
}

/*! \a event's kind and every field of it, and its stamp when it has one. */
inline QString describe(const ChatEvent& event)
{
    QString text = std::visit(
        [](const auto& kind) {
            QStringList fields;
            std::apply([&](const auto&... field) { ((fields << eventtext::fieldText(field)), ...); },
                       eventtext::fieldsOf(kind));
            return eventtext::kindName<std::decay_t<decltype(kind)>>() + u'{' + fields.join(QStringLiteral(", ")) +
                   u'}';
        },
        event.body);
    if (!event.stamp.isEmpty())
        text += QStringLiteral(" at ") + event.stamp;
    return text;
}

inline QStringList described(const QList<ChatEvent>& events)
{
    QStringList texts;
    for (const ChatEvent& event : events)
        texts << describe(event);
    return texts;
}

/*!
    A ChatView without widgets: the boxes are plain strings, the transcript one text. It plays the window's
    part too: connectClicked(), enter() and pickChannel() hand the session what the boxes hold, as the window
    does; the member list is the session's own (members()).
*/
class FakeView : public ChatView {
public:
    QString nick = QStringLiteral("tester");
    QString name = QStringLiteral("Real Name");
    QString login = QStringLiteral("john@example.org");
    QString server;
    QString channel = QStringLiteral("Pakistan");
    QString outgoing;
    QStringList channels = channelList(); // the picker's entries
    QString transcript;
    QList<ChatEvent> events; // every event shown, in order
    bool connectedLayout = false;
    bool waitingLayout = false; // the connected layout with Connect enabled: waiting to try again
    int layoutChanges = 0;
    QList<QPair<QString, QString>> boxes; // prompt, title
    QStringList nicksShown;               // what the Nick box was told, in turn
    ChatSession* session = nullptr;

    void show(const ChatEvent& event) override
    {
        events << event;
        transcript += transcript::shownLine(event);
    }
    /*! The last event of the kind shown, or null when none was. */
    template <class Kind> const Kind* lastEvent() const
    {
        for (auto event = events.crbegin(); event != events.crend(); ++event) {
            if (const Kind* found = event->as<Kind>())
                return found;
        }
        return nullptr;
    }
    /*! The kinds of the events shown from the \a from th on, in order. */
    QStringList kinds(qsizetype from = 0) const
    {
        QStringList names;
        for (const ChatEvent& event : events.mid(from))
            names << kindOf(event);
        return names;
    }
    /*! The events shown from the \a from th on, described (describe()). */
    QStringList eventsFrom(qsizetype from) const { return described(events.mid(from)); }
    /*! The last \a count events shown, described. */
    QStringList latest(qsizetype count) const { return eventsFrom(events.size() - count); }
    /*! The fields of every event of the kind shown, in order. */
    template <class Kind> QList<Kind> eventsOf() const
    {
        QList<Kind> found;
        for (const ChatEvent& event : events) {
            if (const Kind* kind = event.as<Kind>())
                found << *kind;
        }
        return found;
    }
    void clearOutgoing() override { outgoing.clear(); }
    // As the picker does: the entry that names the channel without regard to case, or a new one.
    void showChannelPick(const QString& picked) override
    {
        const auto same = [&](const QString& entry) { return entry.compare(picked, Qt::CaseInsensitive) == 0; };
        const auto found = std::find_if(channels.cbegin(), channels.cend(), same);
        channel = found == channels.cend() ? picked : *found;
        if (found == channels.cend())
            channels << picked;
        session->setPickedChannel(channel);
    }
    void showConnectedState() override
    {
        connectedLayout = true;
        waitingLayout = false;
        ++layoutChanges;
    }
    void showDisconnectedState() override
    {
        connectedLayout = false;
        waitingLayout = false;
        ++layoutChanges;
    }
    void showWaitingState() override
    {
        connectedLayout = true;
        waitingLayout = true;
        ++layoutChanges;
    }
    void showMessageBox(const QString& prompt, const QString& title) override { boxes << qMakePair(prompt, title); }
    void showNickInUse(const QString& nick) override { nicksShown << nick; }

    // The window's part.
    void connectClicked()
    {
        session->setPickedChannel(channel);
        session->connectClicked({nick, name, login, server});
    }
    void enter()
    {
        session->setPickedChannel(channel);
        session->enterPressed(outgoing);
    }
    void pickChannel()
    {
        session->setPickedChannel(channel);
        session->channelPicked();
    }
    QStringList members() const { return session->members().entries(); }
};
