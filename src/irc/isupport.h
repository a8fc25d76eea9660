#pragma once

#include "irc/message.h"

#include <QString>
#include <QStringView>

/*! What a server says of itself in its 005 (ISUPPORT) lines, and how it compares nicks and channel names. */
namespace irc {

/*! The prefixes to use when the server named none, and their modes, channel modes and channel types. */
inline constexpr QStringView kDefaultMemberPrefixes = u"~&@%+";
inline constexpr QStringView kDefaultMemberModes = u"qaohv";
inline constexpr QStringView kDefaultChannelModes = u"beI,k,l,imnpst";
inline constexpr QStringView kDefaultChannelTypes = u"#&";

/*!
    Which characters a server takes for the same but for case (CASEMAPPING). rfc1459: A-Z and "[\\]^" are the
    capitals of a-z and "{|}~"; strict-rfc1459: A-Z and "[\\]" of a-z and "{|}"; ascii: A-Z only.
*/
enum class CaseMapping { Rfc1459, StrictRfc1459, Ascii };

/*! \a name with its capitals made small under \a mapping; beyond ASCII each character is lower-cased. */
QString foldCase(QStringView name, CaseMapping mapping = CaseMapping::Rfc1459);
/*! One character of a name folded as foldCase() folds it. */
char16_t foldedChar(QChar c, CaseMapping mapping);
/*! The same into \a out, whose storage is used again when it is large enough: a lookup needs no allocation. */
void foldCaseInto(QStringView name, CaseMapping mapping, QString& out);

/*! True when \a a and \a b are the same nick (or channel name) to a server: equal once folded (foldCase). */
bool sameNick(QStringView a, QStringView b, CaseMapping mapping = CaseMapping::Rfc1459);

struct ISupport {
    QString memberPrefixes = kDefaultMemberPrefixes.toString(); // PREFIX=(qaohv)~&@%+
    QString memberModes = kDefaultMemberModes.toString();
    QString channelModes = kDefaultChannelModes.toString(); // CHANMODES
    QString channelTypes = kDefaultChannelTypes.toString(); // CHANTYPES
    CaseMapping caseMapping = CaseMapping::Rfc1459;         // CASEMAPPING

    /*!
        Takes what one 005 line says: only the tokens it carries change anything. The tokens are the words of
        its parameters, the trailing one's included but for its first word; of two equal names the first
        counts. "PREFIX=(modes)prefixes" sets both halves, and makes both empty when it is empty or lacks its
        "(" and ")"; "CHANMODES=" and "CHANTYPES=" make theirs empty. A CASEMAPPING other than rfc1459,
        strict-rfc1459 (or rfc1459-strict) and ascii changes nothing.
    */
    void apply(const Message& isupportLine);

    QString fold(QStringView name) const { return foldCase(name, caseMapping); }
    bool same(QStringView a, QStringView b) const { return sameNick(a, b, caseMapping); }
};

} // namespace irc
