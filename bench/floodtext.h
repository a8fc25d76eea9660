/*
 * Random chatter and a starting member list are drawn here from one engine. Each draw moves that
 * engine on, so the seed and the order of calls together decide the text: an extra or moved call
 * shifts what is drawn after it. Nicks come from an index alone and draw nothing. makeChannel uses
 * up the first indices and leaves the next free one in nextNick, so nicks made from there on stay
 * distinct.
 */
#pragma once

// The flood's text, shared by the flood benchmark and the find benchmark: member nicks, ~80-character
// messages, the channel with its members. Seeded, so every run and every client sees the same bytes.

#include <QByteArray>

#include <iterator>
#include <random>
#include <vector>

class Lines {
public:
    explicit Lines(quint32 seed)
        : m_rng(seed)
    {
    }

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

    // The stem changes with each index, the tail after every 28: 0 gives Ali0, 28 gives Ali_28,
    // 280 gives Ali280. The trailing number keeps nicks unique once both tables wrap. index must
    // not be negative.
    QByteArray nick(int index)
    {
        static const char* const stems[] = {"Ali",    "Sana",  "Bilal",   "Ayesha", "Omar",  "Fatima", "Hamza",
                                            "Zara",   "Usman", "Hira",    "Imran",  "Maha",  "Faisal", "Noor",
                                            "Kamran", "Sadia", "Tariq",   "Amna",   "Yasir", "Rabia",  "Danish",
                                            "Iqra",   "Asad",  "Mehwish", "Saad",   "Komal", "Junaid", "Laiba"};
        static const char* const tails[] = {"", "_", "__", "^", "`", "|pk", "_khi", "_lhr", "_isb", "[m]"};
        QByteArray n = stems[index % std::size(stems)];
        n += tails[(index / std::size(stems)) % std::size(tails)];
        n += QByteArray::number(index);
        return n;
    }

    QByteArray text()
    {
        static const char* const words[] = {
            "hello",    "everyone", "kya",     "haal",    "hai",     "sab",     "theek",   "thanks",   "for",
            "the",      "link",     "did",     "you",     "see",     "match",   "last",    "night",    "what",
            "a",        "great",    "innings", "anyone",  "from",    "Karachi", "Lahore",  "here",     "good",
            "morning",  "evening",  "brb",     "lol",     "yes",     "no",      "maybe",   "tomorrow", "weather",
            "is",       "really",   "hot",     "today",   "rain",    "finally", "traffic", "on",       "Mall",
            "Road",     "was",      "crazy",   "who",     "wants",   "to",      "play",    "cricket",  "at",
            "six",      "chai",     "time",    "biryani", "tonight", "exam",    "results", "are",      "out",
            "congrats", "bhai",     "yaar",    "please",  "be",      "polite",  "and",     "friendly", "in",
            "channel",  "welcome",  "back",    ":)",      ";)",      "!!",      "?",       "ok",       "sure"};
        // The target is 72 to 88 and the longest word has 8 characters, so a text ends with 72 to
        // 96 bytes.
        const int target = 72 + below(17);
        QByteArray t;
        while (t.size() < target) {
            if (!t.isEmpty())
                t += ' ';
            t += words[below(int(std::size(words)))];
        }
        return t;
    }

private:
    std::mt19937 m_rng;
};

struct Channel {
    QByteArray name;                 // "#Pakistan"
    std::vector<QByteArray> listed;  // as the names reply shows them ("@Ali0")
    std::vector<QByteArray> present; // nicks of the members other than the client, without prefixes
    std::vector<QByteArray> joined;  // the flood's joins, in their order
    int nextNick = 0;
};

// ownNick stands first and counts as a member: with members at 5, four nicks are made, Ali0 to
// Ayesha3. joined stays empty.
inline Channel makeChannel(Lines& gen, const QByteArray& name, const QByteArray& ownNick, int members)
{
    Channel ch;
    ch.name = name;
    ch.listed.push_back(ownNick);
    for (int i = 1; i < members; ++i) {
        QByteArray nick = gen.nick(ch.nextNick++);
        ch.present.push_back(nick);
        // Of the values 0 to 99, 0 to 2 give @, 3 to 9 give + and the rest no prefix; present
        // already holds the bare nick.
        const int pick = gen.below(100);
        if (pick < 3)
            nick.prepend('@');
        else if (pick < 10)
            nick.prepend('+');
        ch.listed.push_back(nick);
    }
    return ch;
}
