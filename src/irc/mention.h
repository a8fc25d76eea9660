#pragma once

#include "irc/isupport.h"

#include <QStringView>

namespace irc {

/*!
    True when \a text names \a nick as a word: the same letters under \a mapping (case aside, as the server
    compares nicks), with no word character right before or after them. Word characters are letters, digits and
    "_-\\|^~`", which go on a nick; blanks and other punctuation ("bob:", "@bob", "(bob)", "[bob]") end it.
    So "bobby" and "abob" do not name "bob". \a text is plain, without formatting codes; an empty nick is named
    nowhere.
*/
bool namesNick(QStringView text, QStringView nick, CaseMapping mapping = CaseMapping::Rfc1459);

} // namespace irc
