#pragma once

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTemporaryDir>

/*!
    The throw-away authority and server certificates of the TLS tests, made once per test program by
    tests/support/make-test-certs.sh (openssl) in a temporary folder: "server" (issued for 127.0.0.1, ::1 and
    localhost by the authority "ca"), "wrongname" (for other.test), "expired", "selfsigned", "stranger" (by
    another authority). error() says why they could not be made.
*/
class TestCertificates {
public:
    static TestCertificates& instance()
    {
        static TestCertificates certificates;
        return certificates;
    }

    bool ok() const { return m_error.isEmpty(); }
    const QString& error() const { return m_error; }
    QString path(const QString& name) const { return m_dir.filePath(name + QStringLiteral(".pem")); }
    QSslCertificate certificate(const QString& name) const { return QSslCertificate::fromPath(path(name)).value(0); }
    /*! As openssl prints it: "AB:CD:...". */
    QString fingerprint(const QString& name) const
    {
        QFile file(m_dir.filePath(name + QStringLiteral(".sha256")));
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed() : QString();
    }
    QSslKey key() const
    {
        QFile file(m_dir.filePath(QStringLiteral("server.key")));
        return file.open(QIODevice::ReadOnly) ? QSslKey(&file, QSsl::Rsa) : QSslKey();
    }

private:
    TestCertificates()
    {
        QProcess make;
        make.start(QStringLiteral(BREVLO_MAKE_TEST_CERTS), {m_dir.path()});
        if (!make.waitForFinished(60000) || make.exitStatus() != QProcess::NormalExit || make.exitCode() != 0)
            m_error = QStringLiteral("make-test-certs.sh failed: %1 %2")
                          .arg(make.errorString(), QString::fromLocal8Bit(make.readAllStandardError()));
    }

    QTemporaryDir m_dir;
    QString m_error;
};
