#pragma once

#include <QRect>
#include <QSize>

/*!
    How a control of the page follows the window as the user makes it larger than the page's first size:
    the extra width and height go to the transcript, the member list's height and the outgoing box's width;
    the controls on the right keep their size and stay at the right edge; the outgoing line stays at the
    bottom. At the first size every control stands at its first place.
*/
struct PageGrowth {
    bool right = false;  // moves with the right edge
    bool down = false;   // moves with the bottom edge
    bool wider = false;  // takes the extra width
    bool taller = false; // takes the extra height

    /*! Where a control first at \a first stands when the page is \a extra larger than its first size. */
    QRect place(const QRect& first, const QSize& extra) const
    {
        const int dx = extra.width() > 0 ? extra.width() : 0;
        const int dy = extra.height() > 0 ? extra.height() : 0;
        return {first.x() + (right ? dx : 0), first.y() + (down ? dy : 0), first.width() + (wider ? dx : 0),
                first.height() + (taller ? dy : 0)};
    }

    static constexpr PageGrowth stays() { return {}; }
    static constexpr PageGrowth grows() { return {false, false, true, true}; }
    static constexpr PageGrowth rightEdge() { return {true, false, false, false}; }
    static constexpr PageGrowth rightEdgeTaller() { return {true, false, false, true}; }
    static constexpr PageGrowth bottom() { return {false, true, false, false}; }
    static constexpr PageGrowth bottomWider() { return {false, true, true, false}; }
};
