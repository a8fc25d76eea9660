#pragma once

#include <QList>
#include <QString>
#include <QStringView>

/*!
    The web and IRC addresses in a line of the transcript, which it shows as links: http, https, irc and ircs
    URLs, their scheme in any case. Other schemes (ftp, mailto, file, javascript, ...) are left as text.
*/
namespace transcript {

struct Link {
    qsizetype start = 0; // in the plain text
    qsizetype length = 0;
    QString url;
    bool operator==(const Link&) const = default;
};

/*!
    The links in \a text, a line's plain text (without formatting codes), in order. A link starts with its
    scheme and "://" where no letter or digit stands before it, and runs to a blank, a control character or one
    of <>"; punctuation at its end that closes a sentence ('.', ',', ':', ';', '!', '?', quotes) is not part of it,
    nor a closing bracket that closes no opening one within it: "(see https://x.org/a_(b))." links
    "https://x.org/a_(b)". A scheme with nothing but such punctuation after it is no link.
*/
QList<Link> findLinks(QStringView text);

/*!
    Where a click on the link \a url goes, to be shown before it is opened: the address as QUrl reads it, the
    host in its ASCII (punycode) form, so that a host with letters from outside ASCII that look like others
    ("good.example\u2215login.evil.example", with a division slash) shows as the host it is. Empty when QUrl
    finds no valid address in it: then nothing opens.
*/
QString linkTarget(const QString& url);

} // namespace transcript
