#pragma once

#include "session/chatsession.h"

#include <QWidget>

class DesktopNotifier;
class DocChat;
class QCloseEvent;
class QResizeEvent;

/*!
    HostWindow is the frame that holds the chat window: titled "Brevlo", it shows the DocChat over the whole of
    it and does nothing else. It opens at the chat window's first size and cannot be made smaller; made larger,
    the chat window grows with it. Closing it ends the session at once and sends nothing.

    When the chat wants the user's attention (a line that names the user, a private message, while the frame is
    not the active window), the frame asks the desktop for it (QApplication::alert(), the urgency hint) and has
    the notifier show the line, when it has one.
*/
class HostWindow : public QWidget {
    Q_OBJECT
public:
    explicit HostWindow(SessionOptions options = {}, QWidget* parent = nullptr);
    ~HostWindow() override;

    DocChat& docChat() const { return *m_docChat; }
    /*! Where the lines that want the user's attention are shown as notifications; none (null) by default. */
    void setNotifier(DesktopNotifier* notifier) { m_notifier = notifier; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    DocChat* m_docChat = nullptr;
    DesktopNotifier* m_notifier = nullptr;
};
