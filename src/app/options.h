#pragma once

#include "session/chatsession.h"
#include "session/servertable.h"

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <optional>

/*! What the command line asks of a run, settled before any window exists. */
struct StartOptions {
    /*! The server table (a --server row on top of the built-in ones) and the ident port. */
    SessionOptions session;
    /*! Texts for the Nick, Name and Email boxes, already cut to the boxes' maximum lengths. */
    QString nick;
    QString name;
    QString email;
    /*! Press Connect once the window shows. */
    bool connect = false;
    /*! Show the desktop's notifications for lines that name the user and private messages (--no-notify: not). */
    bool notify = true;
    /*! The --tls-ca file; its certificates go into session.tls by loadTlsAuthorities(). */
    QString tlsAuthorityFile;
    /*! The --tls-cert file (certificate and key, PEM); read into session.tls by loadTlsAuthorities(). */
    QString tlsCertificateFile;
};

struct ParsedCommandLine {
    enum class Outcome {
        Start,    ///< start the window with options
        ShowHelp, ///< print text to stdout, exit 0 (the help, or the version line)
        Error,    ///< print text to stderr, exit 2
    };
    static constexpr int kErrorExitCode = 2;

    Outcome outcome = Outcome::Start;
    StartOptions options;
    /*! The help text, the version line, or the one-line error message that points to --help. */
    QString text;

    int exitCode() const { return outcome == Outcome::Error ? kErrorExitCode : 0; }
};

/*! Parses \a arguments, the program's name first. Touches nothing: no window, no output. */
ParsedCommandLine parseCommandLine(const QStringList& arguments);

/*!
    Reads a --server value: HOST, HOST:PORT, [IPV6] or [IPV6]:PORT, the port 6667 unless given. The row's label
    is HOST:PORT as the picker shows it ("[::1]:6667" for an IPv6 address). "ircs://" in front makes the row
    encrypted (TLS), its port 6697 unless given and its label "ircs://HOST:PORT"; "irc://" in front changes
    nothing. Returns nothing and sets \a error for another scheme, an empty host, blanks or control characters
    in the host, an IPv6 address without brackets, or a port that is not a number from 1 to 65535; and for a URL
    that holds more than the server and a "/" after it (a channel, its key, a user): the channel is the picker's.
*/
std::optional<ServerRow> parseServerAddress(const QString& value, QString* error = nullptr);

/*!
    Reads the --tls-ca and --tls-cert files of a parsed command line into its TLS policy; an Error outcome when
    the first holds no certificate, or the second no certificate and key. Needs the application object (Qt's TLS backend), so it runs after parseCommandLine().
*/
ParsedCommandLine loadTlsAuthorities(ParsedCommandLine parsed, const QStringList& arguments);

/*!
    Reads a --tls-cert file: a PEM client certificate with its private key (not encrypted), into \a policy.
*/
bool readClientCertificate(const QString& path, TlsPolicy& policy, QString* error = nullptr);

/*! Reads the authorities' certificates of a --tls-ca file (PEM, or one DER certificate). */
std::optional<QList<QSslCertificate>> readAuthorities(const QString& path, QString* error = nullptr);

/*! Reads a port number from 1 to 65535, decimal digits only. */
std::optional<int> parsePort(const QString& value);

/*! The --help text, naming the program \a program. */
QString usageText(const QString& program);

/*! The build's version, as in "0.1.0". */
QString brevloVersion();

/*! For a run that starts no window: prints the help or the error and returns the exit code. */
int finishWithoutWindow(const ParsedCommandLine& parsed);
