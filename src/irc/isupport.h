#pragma once

#include <QString>
#include <QStringView>

namespace irc {

struct Message;

/*! How a server folds case in nicks and channel names (ISUPPORT CASEMAPPING). */
enum class CaseMapping {
    Rfc1459,       // A-Z and "[\]^" fold to a-z and "{|}~"  (the default)
    StrictRfc1459, // A-Z and "[\]" fold to a-z and "{|}"
    Ascii,         // A-Z only
};

/*! \a name with its case folded by \a mapping: the key under which two names that a server takes for
    the same compare equal. Characters beyond ASCII are lower-cased as today's sameNick() does. */
QString foldCase(QStringView name, CaseMapping mapping = CaseMapping::Rfc1459);

/*! True when \a a and \a b are the same nick (or channel name) under \a mapping. */
bool sameNick(QStringView a, QStringView b, CaseMapping mapping = CaseMapping::Rfc1459);

/*!
    What a server says of itself in its 005 lines, with the values it has until it says otherwise. Each
    005 line changes only the tokens it carries; an unknown CASEMAPPING value leaves the mapping as it was.
*/
struct ISupport {
    QString memberPrefixes = QStringLiteral("~&@%+"); // PREFIX=(qaohv)~&@%+
    QString memberModes = QStringLiteral("qaohv");
    QString channelModes = QStringLiteral("beI,k,l,imnpst"); // CHANMODES
    QString channelTypes = QStringLiteral("#&");             // CHANTYPES
    CaseMapping caseMapping = CaseMapping::Rfc1459;           // CASEMAPPING

    /*! Takes the tokens of one 005 line, read as memberPrefixesOf(), channelModesOf() and channelTypesOf() read them today. */
    void apply(const Message& isupportLine);

    QString fold(QStringView name) const { return foldCase(name, caseMapping); }
    bool same(QStringView a, QStringView b) const { return sameNick(a, b, caseMapping); }
};

} // namespace irc
