/*
 * Builds the fixed channel names afresh on each call and takes the default from their head, so
 * putting another name first changes the default too.
 */
#include "document/channellist.h"

QStringList channelList()
{
    return {
        QStringLiteral("Pakistan"),       QStringLiteral("Muslims"),    QStringLiteral("G.C."),
        QStringLiteral("ChatWorld"),      QStringLiteral("Help"),       QStringLiteral("FlipFlop"),
        QStringLiteral("U.E.T"),          QStringLiteral("HotTub"),     QStringLiteral("Penpals"),
        QStringLiteral("Khawarzimic"),    QStringLiteral("LollyWood"),  QStringLiteral("FunChat"),
        QStringLiteral("ProgrammersInn"), QStringLiteral("Morrowgate"),
    };
}

QString defaultChannel()
{
    // The list must not be empty; the name is copied out before the temporary list dies.
    return channelList().constFirst();
}
