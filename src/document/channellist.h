#pragma once

#include <QString>
#include <QStringList>

/*!
    The channels the channel picker offers, in the order it shows them. Each is a channel name without its
    leading "#", which the session adds when it joins or parts.
*/
QStringList channelList();

/*! The channel the picker shows at start: the first of channelList(). */
QString defaultChannel();
