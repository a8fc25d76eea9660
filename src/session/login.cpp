#include "session/login.h"

#include <QFile>
#include <QFileInfo>

std::optional<QByteArray> readSecretFile(const QString& path, QString* error)
{
    const auto fail = [error](const QString& why) -> std::optional<QByteArray> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    // A password that others can read is no secret: the file must be its owner's alone.
    if (file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
        return fail(QStringLiteral("others can read it; make it the owner's alone with chmod 600"));
    QByteArray line = file.readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty())
        return fail(QStringLiteral("its first line is empty"));
    return line;
}
