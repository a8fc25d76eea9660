// The whole incoming handler: framing, the registration phase, names and the line loop, on a session whose
// window is a fake one. Its socket is never connected, so whatever the session sends fails harmlessly.

#include "fuzzinput.h"

#include "fakeview.h"

#include "irc/ircformat.h"
#include "session/chatsession.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

namespace {

// The member list's index agrees with its rows: every entry's nick finds that entry, or an earlier one for
// the same nick (a server's duplicate).
bool indexAgrees(const MemberList& members)
{
    for (int row = 0; row < members.count(); ++row) {
        const int found = members.find(members.nickAt(row));
        if (found < 0 || found > row || irc::foldCase(members.nickAt(found)) != irc::foldCase(members.nickAt(row)))
            return false;
    }
    return true;
}

// Counts the words of the input as it comes (runs of bytes other than blank and LF): no reply or join can
// list more names than that.
struct WordCount {
    qsizetype words = 0;
    bool inWord = false;

    void add(QByteArrayView bytes)
    {
        for (char c : bytes) {
            const bool separator = c == ' ' || c == '\n';
            words += !separator && !inWord;
            inWord = !separator;
        }
    }
};

bool isShownCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\t' || u == u'\r' || u == u'\n' || irc::isFormattingCode(c) ||
           (u >= 0x20 && u != 0x7f && (u < 0x80 || u >= 0xa0));
}

// A login to offer the server's CAP and AUTHENTICATE lines: an account with a password file of its own.
LoginOptions fuzzLogin()
{
    static QTemporaryDir dir;
    LoginOptions login;
    login.account = QStringLiteral("fuzz");
    login.passwordFile = dir.filePath(QStringLiteral("password"));
    QFile file(login.passwordFile);
    if (!file.exists() && file.open(QIODevice::WriteOnly)) {
        file.write("sesame\n");
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    return login;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication* app = new QCoreApplication(*argc, *argv);
    (void)app;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One long arrival an input is enough here: the framing target takes the cuts apart.
    FuzzInput input(data, size, 1);
    FakeView view;
    SessionOptions options;
    // Every other input logs in, so the server's lines reach the SASL login as well as the negotiation.
    if (input.choice() & 1)
        options.login = fuzzLogin();
    ChatSession session(view, options);
    view.session = &session;
    MemberList& members = session.members();
    // The rows the view was told of: a layout change may take rows away, never add one, and after a reset the
    // view reads the count anew. The list tells its changes in batches, so its count() may run ahead of them.
    int viewRows = 0;
    QObject::connect(&members, &MemberList::rowsInserted,
                     [&](const QModelIndex&, int first, int last) { viewRows += last - first + 1; });
    QObject::connect(&members, &MemberList::rowsRemoved,
                     [&](const QModelIndex&, int first, int last) { viewRows -= last - first + 1; });
    QObject::connect(&members, &MemberList::modelReset, [&] { viewRows = members.rowCount(); });
    QObject::connect(&members, &MemberList::layoutChanged, [&] {
        FUZZ_CHECK(members.rowCount() <= viewRows);
        viewRows = members.rowCount();
    });
    int linesSent = 0;
    QObject::connect(&session, &ChatSession::lineSent, [&] { ++linesSent; });

    WordCount words;
    qsizetype total = 0;
    bool registered = false;
    bool namesDone = false;
    while (!input.atEnd()) {
        // Now and then the user picks a channel between two arrivals: the list is cleared.
        if (input.choice() == 0xFD) {
            view.pickChannel();
            FUZZ_CHECK(members.count() == 0);
            FUZZ_CHECK(session.memberIndex() == 0);
        }
        const QByteArray arrival = input.arrival();
        words.add(arrival);
        total += arrival.size();
        const qsizetype shownBefore = view.transcript.size();
        session.handleArrival(arrival);

        // What the transcript shows carries no control characters but tabs, line ends and formatting codes.
        FUZZ_CHECK(view.transcript.size() >= shownBefore);
        // Each line shows at most once raw and once in a form of a bounded size around the line's own text (the
        // refusal of a nick names two nicks): the transcript grows with the input, never more.
        const qsizetype lineEnds = arrival.count('\n');
        FUZZ_CHECK(view.transcript.size() - shownBefore <=
                   3 * (arrival.size() + LineFramer::kMaxLineBytes) + 160 * (lineEnds + 1));
        FUZZ_CHECK(std::all_of(view.transcript.cbegin() + shownBefore, view.transcript.cend(), isShownCharacter));

        FUZZ_CHECK(session.memberIndex() >= 0 && session.memberIndex() <= members.count());
        FUZZ_CHECK(members.rowCount() == viewRows);
        FUZZ_CHECK(members.count() <= words.words + total / (LineFramer::kMaxLineBytes - 3) + 1);
        FUZZ_CHECK(indexAgrees(members));
        // The flags only ever go one way within a connection.
        FUZZ_CHECK(!registered || session.registered());
        FUZZ_CHECK(!namesDone || session.namesDone());
        registered = session.registered();
        namesDone = session.namesDone();
    }

    // Once the list settles, as the event loop has it do after a burst, the view holds every member.
    members.settle();
    FUZZ_CHECK(members.rowCount() == viewRows);
    FUZZ_CHECK(members.rowCount() == members.count());
    FUZZ_CHECK(indexAgrees(members));

    // The password, or the PLAIN payload that carries it, shows nowhere.
    FUZZ_CHECK(!view.transcript.contains(QStringLiteral("sesame")));
    FUZZ_CHECK(!view.transcript.contains(QStringLiteral("ZnV6egBmdXp6AHNlc2FtZQ")));

    // No connection: nothing went out, nothing was reported as lost, no box and no layout change.
    FUZZ_CHECK(linesSent == 0);
    FUZZ_CHECK(view.boxes.isEmpty());
    FUZZ_CHECK(view.layoutChanges == 0);
    FUZZ_CHECK(!view.transcript.contains(QStringLiteral("*** Disconnected")));
    return 0;
}
